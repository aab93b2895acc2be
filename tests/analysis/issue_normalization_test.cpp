/*
 * Checks that normalizeIssueGroups turns a list of issue records into one record per trimmed code,
 * with merged URLs and texts taken from issueMeta. The record helper builds inputs whose count and
 * texts already agree with the catalogue, so a difference in the output comes from the
 * normalization. The tests pass in repeated, blank and stale records, then a list in normal form
 * that must come back equal.
 */
#include "analysis/issue_normalization.h"

#include <gtest/gtest.h>

#include "analysis/issue_catalog.h"
#include "base/utf8.h"

namespace zv {
namespace {

IssueRecord record(const std::string& code, std::vector<std::string> urls) {
  IssueRecord r;
  r.Code = code;
  r.URLs = std::move(urls);
  r.Count = static_cast<int64_t>(r.URLs.size());
  // The lookup uses the trimmed code while r.Code keeps its blanks, so " missing_title " carries
  // the same texts as "missing_title".
  IssueMeta m = issueMeta(utf8::trim(code));
  r.Severity = m.Severity;
  r.Title = m.Title;
  r.Description = m.Description;
  r.HowToFix = m.HowToFix;
  r.Source = m.Source;
  return r;
}

TEST(IssueNormalization, MergesByCodeInFirstAppearanceOrder) {
  IssueRecord first = record("missing_title", {"a", "b"});
  first.Evidence = {{"pages", 2}};
  first.ReportText = "first";
  IssueRecord second = record(" missing_title ", {"b", "c"});
  second.Evidence = {{"pages", 9}};
  second.ReportText = "second";
  // Eight records leave three: the missing_title pair merges, both blank codes go, duplicate_title
  // has one URL left once " only-one " is trimmed, and missing_alt has only blank URLs.
  std::vector<IssueRecord> out = normalizeIssueGroups({
      record("robots", {"https://a.test/robots.txt"}),
      first,
      record("", {"x"}),
      record("  ", {"y"}),
      second,
      record("duplicate_title", {"only-one", " only-one "}),
      record("duplicate_description", {"p", "q"}),
      record("missing_alt", {" ", ""}),
  });
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].Code, "robots");  // one URL is enough for most codes
  EXPECT_EQ(out[1].Code, "missing_title");
  EXPECT_EQ(out[1].URLs, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(out[1].Count, 3);
  EXPECT_EQ(out[1].Evidence, first.Evidence);  // the first record's evidence and text stay
  EXPECT_EQ(out[1].ReportText, "first");
  EXPECT_EQ(out[2].Code, "duplicate_description");
  EXPECT_TRUE(normalizeIssueGroups({}).empty());
}

TEST(IssueNormalization, TakesTheCurrentCatalogueTexts) {
  IssueRecord stale;
  stale.Code = "http_5xx";
  stale.Severity = "low";
  stale.Title = "Old title";
  stale.Description = "old";
  stale.HowToFix = "old";
  stale.Source = "content";
  stale.URLs = {"u"};
  // One URL against a count of 7: the count must be worked out again from the list and become 1.
  stale.Count = 7;
  stale.Data = {{"kept", true}};
  IssueRecord unknown;
  unknown.Code = "retired_check";
  unknown.URLs = {"u"};
  std::vector<IssueRecord> out = normalizeIssueGroups({stale, unknown});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Severity, "critical");
  EXPECT_EQ(out[0].Title, "На сервере возникают ошибки 5xx");
  EXPECT_EQ(out[0].Source, "crawl");
  EXPECT_EQ(out[0].Description, issueMeta("http_5xx").Description);
  EXPECT_EQ(out[0].HowToFix, issueMeta("http_5xx").HowToFix);
  EXPECT_EQ(out[0].Count, 1);
  EXPECT_EQ(out[0].Data, stale.Data);
  // A code outside the catalogue is kept, with fallback values and the code itself as title.
  EXPECT_EQ(out[1].Severity, "info");
  EXPECT_EQ(out[1].Source, "crawl");
  EXPECT_EQ(out[1].Title, "retired_check");
}

TEST(IssueNormalization, CleanLibraryPassesUnchanged) {
  std::vector<IssueRecord> library = {
      record("http_not_found", {"https://a.test/x", "https://a.test/y"}),
      record("duplicate_title", {"https://a.test/1", "https://a.test/2"}),
      record("redirect_redirect_chain", {"https://a.test/r"}),
  };
  library[0].Evidence = {{"statuses", {{"404", 2}}}};
  EXPECT_EQ(normalizeIssueGroups(library), library);
}

}  // namespace
}  // namespace zv
