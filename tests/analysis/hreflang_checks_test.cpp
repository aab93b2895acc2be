// Hreflang entries and the rows they produce.

#include <gtest/gtest.h>

#include "analysis/checks.h"
#include "analysis/crawl_builders.h"
#include "analysis/enrich.h"
#include "base/strfmt.h"

namespace zv {
namespace {

using testing::page;
using testing::withHreflang;

// Being std::string objects, these can be joined with literals by + in the case texts below.
const std::string EN = "https://s.test/en";
const std::string DE = "https://s.test/de";

// Flattens the rows of one page into text, in the order the checks made them. A row without a
// target URL shows two spaces after its code, as in "missing_x_default  [x-default] ts=0", and the
// wanted texts must keep both.
std::vector<std::string> rowsOf(const EnrichedCrawl& e, const std::string& url) {
  std::vector<std::string> out;
  for (const HreflangIssue& r : e.HreflangIssues) {
    if (r.URL != url) continue;
    out.push_back(strf("%s %s [%s] ts=%lld", r.Issue.c_str(), r.HreflangURL.c_str(), r.Lang.c_str(),
                       static_cast<long long>(r.TargetStatus)));
  }
  return out;
}

TEST(Hreflang, ParseEntries) {
  struct Case {
    const char* text;
    std::vector<std::string> want;  // "lang=url"
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"en", {}},
      {"en https://s.test/en | x-default https://s.test/", {"en=https://s.test/en", "x-default=https://s.test/"}},
      {" | de\t https://s.test/de  extra https://s.test/last ||", {"de=https://s.test/last"}},
      {"fr https://s.test/fr|en", {"fr=https://s.test/fr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> got;
    for (const HreflangEntry& e : parseHreflangEntries(c.text)) got.push_back(e.Lang + "=" + e.URL);
    EXPECT_EQ(got, c.want);
  }
}

// EN must be the first internal page of each case, because the test reads the codes of
// e.Internal[0].
struct HreflangCase {
  const char* name;
  std::vector<PageResult> internal;
  std::vector<PageResult> external;
  std::vector<std::string> want;  // rows of EN
};

TEST(HreflangChecks, Table) {
  // Put on EN, this text holds a self reference, an x-default and a link to DE; put on DE, it also
  // supplies the return tag to EN. A case that spoils one of these therefore gets just the row for
  // that fault. The case "no entries" uses the text "en", which parses to nothing, and then even
  // the x-default advice is not given.
  const std::string cluster = "en " + EN + " | de " + DE + " | x-default " + EN;
  const std::vector<HreflangCase> cases = {
      {"no entries", {withHreflang(page(EN), "en")}, {}, {}},
      {"complete cluster with return tags", {withHreflang(page(EN), cluster), withHreflang(page(DE), cluster)}, {}, {}},
      {"x-default in capitals is a bad language and no x-default",
       {withHreflang(page(EN), "en " + EN + " | X-Default " + EN)},
       {},
       {"invalid_language https://s.test/en [X-Default] ts=200", "missing_x_default  [x-default] ts=0"}},
      {"bad language codes",
       {withHreflang(page(EN), "english " + EN + " | en-US-x " + EN + " | zh-Hant " + EN + " | x-default " + EN)},
       {},
       {"invalid_language https://s.test/en [english] ts=200", "invalid_language https://s.test/en [en-US-x] ts=200"}},
      {"target missing its return tag",
       {withHreflang(page(EN), cluster), page(DE)},
       {},
       {"missing_return_tag https://s.test/de [de] ts=200"}},
      {"return tag matched by comparison form",
       {withHreflang(page(EN), cluster), withHreflang(page(DE), "en HTTPS://S.TEST/en/")},
       {},
       {}},
      {"target with an error",
       {withHreflang(page(EN), cluster), withHreflang(page(DE, 404), cluster)},
       {},
       {"hreflang_to_non_200 https://s.test/de [de] ts=404"}},
      {"uncrawled outside target with an error; no return tag test for it",
       {withHreflang(page(EN), "en " + EN + " | fr https://fr.test/ | x-default " + EN)},
       {page("https://fr.test/", 500)},
       {"hreflang_to_non_200 https://fr.test/ [fr] ts=500"}},
      {"uncrawled target without status is not a no-response",
       {withHreflang(page(EN), "en " + EN + " | fr https://fr.test/ | x-default " + EN)},
       {},
       {}},
      {"crawled target without an answer",
       {withHreflang(page(EN), cluster), withHreflang(page(DE, 0), cluster)},
       {},
       {"hreflang_to_no_response https://s.test/de [de] ts=0"}},
      {"redirected target",
       {withHreflang(page(EN), cluster), withHreflang(page(DE, 301, "https://s.test/de/"), cluster)},
       {},
       {"hreflang_to_redirected_url https://s.test/de [de] ts=301"}},
      {"no self reference and no x-default",
       {withHreflang(page(EN), "de " + DE), withHreflang(page(DE), "en " + EN)},
       {},
       {"missing_self_reference https://s.test/en [] ts=200", "missing_x_default  [x-default] ts=0"}},
  };
  for (const HreflangCase& c : cases) {
    SCOPED_TRACE(c.name);
    EnrichedCrawl e = enrichCrawlData(c.internal, c.external, {}, {});
    EXPECT_EQ(rowsOf(e, EN), c.want);
    std::vector<std::string> codes;
    // The code is the text up to the first space. The page's own list must hold the same codes in
    // the same order, repeats included: the case with two bad languages expects invalid_language
    // twice.
    for (const std::string& r : c.want) codes.push_back(r.substr(0, r.find(' ')));
    EXPECT_EQ(e.Internal[0].HreflangIssues, codes);
  }
}

TEST(HreflangChecks, DetailTexts) {
  EnrichedCrawl e = enrichCrawlData(
      {withHreflang(page(EN), "e " + DE + " | de https://s.test/x | de https://s.test/r | de https://s.test/n | de https://s.test/z"),
       page(DE), page("https://s.test/x", 0), page("https://s.test/r", 301, "https://s.test/"), page("https://s.test/n", 404)},
      {}, {}, {});
  std::vector<std::string> got;
  for (const HreflangIssue& r : e.HreflangIssues) {
    if (r.URL == EN) got.push_back(r.Issue + ": " + r.Detail);
  }
  // Rows follow the entries in text order, with the entry's own fault before its missing return
  // tag. The two rows about the page as a whole come last, which makes 4 * 2 + 2 = 10.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "invalid_language: Invalid hreflang language or region code",
                     "missing_return_tag: Target page does not link back with hreflang",
                     "hreflang_to_no_response: Hreflang target did not return a valid HTTP response",
                     "missing_return_tag: Target page does not link back with hreflang",
                     "hreflang_to_redirected_url: Hreflang target redirects",
                     "missing_return_tag: Target page does not link back with hreflang",
                     "hreflang_to_non_200: Hreflang target returns an error status",
                     "missing_return_tag: Target page does not link back with hreflang",
                     "missing_self_reference: Hreflang cluster does not include the current URL",
                     "missing_x_default: Advisory: an x-default URL is recommended for fallback targeting",
                 }));
}

}  // namespace
}  // namespace zv
