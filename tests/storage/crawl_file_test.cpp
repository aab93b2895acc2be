/*
 * Checks four parts of crawl storage: the JSON text of a crawl file, the names given to saved
 * files, the search for the newest file in a folder, and the rule that keeps a requested path
 * inside the audits folder. The format tests build a CrawlFile by hand, encode it and either
 * inspect the text or decode it again. The folder tests create real files, folders and symbolic
 * links in a TestFolder, because their results depend on what is on disk and on modification times
 * that the tests set themselves.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "state/types_json.h"
#include "storage/crawl_file.h"
#include "storage/test_folder.h"

using namespace zv;
using zv::testing_support::readFile;
using zv::testing_support::setModTime;
using zv::testing_support::TestFolder;
using zv::testing_support::writeFile;

namespace {

std::string nameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Returns the top-level keys in written order. It relies on the indentation: a top-level key
// follows a line feed and exactly two spaces, while nested keys and array strings sit deeper, so
// their third character is another space and not a quote.
std::vector<std::string> topLevelKeys(const std::string& text) {
  std::vector<std::string> keys;
  nlohmann::json doc = nlohmann::json::parse(text);
  // nlohmann's object sorts its keys, so read them in file order from the indented text.
  size_t at = 0;
  while ((at = text.find("\n  \"", at)) != std::string::npos) {
    // The pattern is four characters long (line feed, two spaces, quote), so the key begins at at
    // + 4. The next search resumes at the closing quote.
    size_t start = at + 4;
    size_t end = text.find('"', start);
    keys.push_back(text.substr(start, end - start));
    at = end;
  }
  // The parsed object holds distinct keys, so a key the scan missed or one written twice makes the
  // two sizes differ.
  EXPECT_EQ(keys.size(), doc.size());
  return keys;
}

}  // namespace

TEST(CrawlFileFormat, KeyOrderOmissionsAndNoFinalLineFeed) {
  CrawlFile f;
  f.Version = "5.1.2";
  f.CreatedAt = "2026-03-14T09:05:07+03:00";
  f.BaseURL = "https://example.com";
  PageResult p;
  p.URL = "https://example.com/";
  p.Status = 200;
  f.Internal = {p};
  std::string text = encodeCrawlFile(f);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '}');
  // The 25 characters run from the opening brace through the version line's comma and line feed to
  // the first space of the next line, which fixes both the two-space indent and the single space
  // after the colon.
  EXPECT_EQ(text.substr(0, 25), "{\n  \"version\": \"5.1.2\",\n ");
  // The empty redirect, sitemap and general issue lists leave out their keys, while external,
  // links and logs keep theirs although they are empty too.
  EXPECT_EQ(topLevelKeys(text), (std::vector<std::string>{"version", "created_at", "base_url", "site_info", "internal",
                                                          "external", "title_dupes", "desc_dupes", "links", "logs",
                                                          "settings", "sitemap_urls"}));
  // Empty lists have two written forms: external and logs become [], but sitemap_urls becomes
  // null. As the last member it is followed directly by the closing brace.
  EXPECT_NE(text.find("\n  \"external\": [],\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"logs\": [],\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"sitemap_urls\": null\n}"), std::string::npos);

  f.RedirectIssues = {RedirectIssue{"u", "", "redirect_chain", "", {}, 0, 0, 0}};
  f.SitemapIssues = {SitemapIssue{"u", "not_in_crawl", "", 0, 0, false, true}};
  IssueRecord issue;
  issue.Code = "missing_title";
  f.Issues = {issue};
  f.SitemapURLs = {"https://example.com/"};
  f.Logs = {"12:00:00  Старт"};
  text = encodeCrawlFile(f);
  // Once filled, the three optional lists appear between links and logs, so the position of the
  // other keys relative to each other stays the same.
  EXPECT_EQ(topLevelKeys(text),
            (std::vector<std::string>{"version", "created_at", "base_url", "site_info", "internal", "external",
                                      "title_dupes", "desc_dupes", "links", "redirect_issues", "sitemap_issues",
                                      "issues", "logs", "settings", "sitemap_urls"}));
}

TEST(CrawlFileFormat, RoundTripAndTolerantReading) {
  CrawlFile f;
  f.Version = "5.1.2";
  f.CreatedAt = "2026-03-14T09:05:07+03:00";
  f.BaseURL = "https://example.com";
  f.SiteInfo.BaseURL = "https://example.com";
  f.SiteInfo.RobotsIssues = {"Нет Sitemap"};
  PageResult p;
  p.URL = "https://example.com/<a>";
  p.Status = 404;
  p.Title = "Title & more";
  p.Outlinks = {"https://example.com/b"};
  // 42.25 has an exact binary form, so the whole-struct comparison below cannot fail through
  // rounding in the number itself.
  p.Readability = 42.25;
  f.Internal = {p};
  LinkRecord l;
  l.Source = p.URL;
  l.Target = "https://example.com/b";
  l.IsInternal = true;
  f.Links = {l};
  f.Logs = {"a", "b"};
  f.Settings.URL = "https://example.com";
  f.Settings.MaxPages = 10;
  f.SitemapURLs = {"https://example.com/"};
  Result<CrawlFile> back = decodeCrawlFile(encodeCrawlFile(f));
  ASSERT_FALSE(back.err) << back.err.text();
  // Compares the whole struct, so a field lost by either the encoder or the decoder shows up,
  // provided it was set above to something other than its default. A new field needs a value here
  // to be covered.
  EXPECT_EQ(back.value, f);

  // Missing keys, nulls, wrong types and unknown keys read as zero values.
  back = decodeCrawlFile(
      "{\"base_url\": 5, \"internal\": null, \"links\": {\"x\": 1}, \"logs\": [\"x\", 7], \"history_summary\": {},"
      " \"surprise\": [1, 2]}");
  ASSERT_FALSE(back.err);
  EXPECT_EQ(back.value.BaseURL, "");
  EXPECT_TRUE(back.value.Internal.empty());
  EXPECT_TRUE(back.value.Links.empty());
  // An element of the wrong type keeps its place as an empty string: ["x", 7] still reads as two
  // entries.
  EXPECT_EQ(back.value.Logs, (std::vector<std::string>{"x", ""}));

  // Tolerance covers wrong content, not broken syntax: truncated text is an error. The deeply
  // nested arrays on the next line do balance, yet they must also come back as an error value and
  // not exhaust the stack.
  EXPECT_TRUE(decodeCrawlFile("{\"version\": ").err);
  EXPECT_TRUE(decodeCrawlFile(std::string(100000, '[') + std::string(100000, ']')).err);
}

TEST(AuditBaseName, HostDateTimeAndNanoseconds) {
  struct Case {
    std::string url, host;
  };
  // The port and the IPv6 brackets are dropped and the letter case is kept. Input from which no
  // host can be read falls back to "audit".
  const std::vector<Case> cases = {
      {"http://192.168.0.10:8080/x", "192.168.0.10"},
      {"https://Example.COM/", "Example.COM"},
      {"http://[2001:db8::1]:8443/", "2001:db8::1"},
      {"", "audit"},
      {"crawl", "audit"},
      {"http://", "audit"},
      {"::not a url", "audit"},
  };
  for (const auto& c : cases) {
    const std::string path = auditBaseNameIn("/data/audits", c.url);
    ASSERT_EQ(path.rfind("/data/audits/", 0), 0u) << path;
    const std::string name = nameOf(path);
    EXPECT_TRUE(RE2::FullMatch(name, RE2::QuoteMeta(c.host) + "_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}_(0|[1-9]\\d{0,8})"))
        << c.url << " -> " << name;
  }
  // Two names in a row differ in their nanosecond part.
  EXPECT_NE(auditBaseNameIn("/d", "https://a/"), auditBaseNameIn("/d", "https://a/"));
}

TEST(AuditBaseName, HostNeverBringsPathSeparatorsOrNul) {
  // %2F, %5C and %00 decode to a slash, a backslash and NUL, so a host used as decoded would
  // change the folder or cut the name short.
  const std::vector<std::string> urls = {"http://a%2Fb%5Cc/", "http://a%00b/", "http://..%2F..%2Fetc/", "http://a\\b/"};
  for (const std::string& url : urls) {
    const std::string path = auditBaseNameIn("/data/audits", url);
    // The known folder is cut off by its length. Taking the text after the last slash, as nameOf
    // does, would hide the very slash this test looks for.
    const std::string name = path.substr(std::string("/data/audits/").size());
    EXPECT_EQ(name.find('/'), std::string::npos) << url << " -> " << name;
    EXPECT_EQ(name.find('\\'), std::string::npos) << url << " -> " << name;
    EXPECT_EQ(name.find('\0'), std::string::npos) << url;
  }
}

TEST(LatestCrawlFiles, NewestByModificationTime) {
  TestFolder dir;
  const std::string d = dir.path();
  EXPECT_EQ(latestCrawlFileIn(d), "");
  EXPECT_EQ(latestCrawlFileIn(d + "/missing"), "");
  writeFile(d + "/b.kscrawl.json", "{}");
  writeFile(d + "/a.kscrawl.json", "{}");
  writeFile(d + "/c.kscrawl.json", "{}");
  writeFile(d + "/newest.KSCRAWL.JSON", "{}");  // never found as newest
  writeFile(d + "/other.json", "{}");
  ASSERT_EQ(::mkdir((d + "/dir.kscrawl.json").c_str(), 0755), 0);
  // a and b tie at 1000 and c is older. The entries that must be ignored get 9000, so counting any
  // one of them would change the answer.
  setModTime(d + "/a.kscrawl.json", 1000);
  setModTime(d + "/b.kscrawl.json", 1000);
  setModTime(d + "/c.kscrawl.json", 500);
  setModTime(d + "/newest.KSCRAWL.JSON", 9000);
  setModTime(d + "/other.json", 9000);
  setModTime(d + "/dir.kscrawl.json", 9000);
  // Equal times: the first name in ascending order wins.
  EXPECT_EQ(latestCrawlFileIn(d), d + "/a.kscrawl.json");

  ASSERT_EQ(::symlink((d + "/c.kscrawl.json").c_str(), (d + "/link.kscrawl.json").c_str()), 0);
  // A dangling link has no target to take a time from, and must be passed over without failing the
  // search.
  ASSERT_EQ(::symlink((d + "/gone").c_str(), (d + "/dangling.kscrawl.json").c_str()), 0);
  setModTime(d + "/c.kscrawl.json", 2000);  // the link is followed
  EXPECT_EQ(latestCrawlFileIn(d), d + "/c.kscrawl.json");

  std::vector<std::string> all = latestCrawlFilesIn(d, 0);
  // The four are a, b, c and link; the upper-case name, the other suffix, the folder and the
  // dangling link are left out.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_TRUE((all[0] == d + "/c.kscrawl.json" && all[1] == d + "/link.kscrawl.json") ||
              (all[1] == d + "/c.kscrawl.json" && all[0] == d + "/link.kscrawl.json"));
  // A positive limit cuts the list, one above the number of files changes nothing, and zero or a
  // negative value means no limit.
  EXPECT_EQ(latestCrawlFilesIn(d, 2).size(), 2u);
  EXPECT_EQ(latestCrawlFilesIn(d, 10).size(), 4u);
  EXPECT_EQ(latestCrawlFilesIn(d, -1).size(), 4u);
}

TEST(SafeCrawlFilePath, ConfinedByRealLocation) {
  TestFolder root;
  const std::string audits = root.path() + "/audits";
  ASSERT_EQ(::mkdir(audits.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((audits + "/sub").c_str(), 0755), 0);
  // This sibling's name begins with "audits", so comparing paths as plain text prefixes would
  // wrongly take it for the folder itself.
  ASSERT_EQ(::mkdir((root.path() + "/audits-evil").c_str(), 0755), 0);
  writeFile(audits + "/a.kscrawl.json", "{}");
  writeFile(audits + "/sub/b.kscrawl.json", "{}");
  writeFile(audits + "/..dots.kscrawl.json", "{}");
  writeFile(audits + "/sub/..dots.kscrawl.json", "{}");
  writeFile(root.path() + "/outside.kscrawl.json", "{}");
  writeFile(root.path() + "/audits-evil/x.kscrawl.json", "{}");
  ASSERT_EQ(::symlink((root.path() + "/outside.kscrawl.json").c_str(), (audits + "/escape.kscrawl.json").c_str()), 0);
  ASSERT_EQ(::symlink(root.path().c_str(), (audits + "/up").c_str()), 0);
  ASSERT_EQ(::symlink((audits + "/a.kscrawl.json").c_str(), (root.path() + "/in-link.kscrawl.json").c_str()), 0);

  struct Case {
    std::string path, result, error;
  };
  // An accepted path comes back cleaned but with links unresolved, as in-link shows. /etc/passwd
  // fails both checks and reports its location, not its suffix. The length 16 counts the slash,
  // the a, the NUL and the 13 characters of the suffix; without it the string would end at the
  // NUL.
  const std::vector<Case> cases = {
      {audits + "/a.kscrawl.json", audits + "/a.kscrawl.json", ""},
      {audits + "/sub/../a.kscrawl.json", audits + "/a.kscrawl.json", ""},
      {audits + "//sub/./b.kscrawl.json", audits + "/sub/b.kscrawl.json", ""},
      {audits + "/A.KSCRAWL.JSON", audits + "/A.KSCRAWL.JSON", ""},  // suffix in any case; the read fails later
      // A name beginning with two dots counts as outside directly in the folder, not below it.
      {audits + "/..dots.kscrawl.json", "", "crawl file must be inside audits folder"},
      {audits + "/sub/..dots.kscrawl.json", audits + "/sub/..dots.kscrawl.json", ""},
      {audits + "/a.json", "", "unsupported crawl file"},
      {audits + "/../outside.kscrawl.json", "", "crawl file must be inside audits folder"},
      {root.path() + "/audits-evil/x.kscrawl.json", "", "crawl file must be inside audits folder"},
      {audits + "/escape.kscrawl.json", "", "crawl file must be inside audits folder"},
      {audits + "/up/outside.kscrawl.json", "", "crawl file must be inside audits folder"},
      {root.path() + "/in-link.kscrawl.json", root.path() + "/in-link.kscrawl.json", ""},
      {audits, "", "crawl file must be inside audits folder"},
      {"/etc/passwd", "", "crawl file must be inside audits folder"},
      {audits + std::string("/a\0.kscrawl.json", 16), "", "crawl file must be inside audits folder"},
  };
  for (const auto& c : cases) {
    Result<std::string> r = safeCrawlFilePathIn(audits, c.path);
    if (c.error.empty()) {
      ASSERT_FALSE(r.err) << c.path << ": " << r.err.text();
      EXPECT_EQ(r.value, c.result);
    } else {
      ASSERT_TRUE(r.err) << c.path << " -> " << r.value;
      EXPECT_EQ(r.err.text(), c.error) << c.path;
    }
  }

  // Relative paths are taken against the working folder.
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  // The working folder belongs to the whole process, so both results are collected first and the
  // folder is restored before an assertion on them can leave the test.
  ASSERT_EQ(::chdir(audits.c_str()), 0);
  Result<std::string> rel = safeCrawlFilePathIn(audits, "sub/b.kscrawl.json");
  Result<std::string> relOut = safeCrawlFilePathIn(".", "../outside.kscrawl.json");
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_FALSE(rel.err) << rel.err.text();
  EXPECT_EQ(rel.value, audits + "/sub/b.kscrawl.json");
  EXPECT_EQ(relOut.err.text(), "crawl file must be inside audits folder");
}

TEST(SafeCrawlFilePath, BlankMeansNewest) {
  TestFolder root;
  // Blanks alone count as no path, and with no crawl file to fall back on the call reports an
  // error instead of returning an empty path.
  EXPECT_EQ(safeCrawlFilePathIn(root.path(), "  ").err.text(), "crawl file not found");
  writeFile(root.file("old.kscrawl.json"), "{}");
  writeFile(root.file("new.kscrawl.json"), "{}");
  setModTime(root.file("old.kscrawl.json"), 1000);
  setModTime(root.file("new.kscrawl.json"), 2000);
  Result<std::string> r = safeCrawlFilePathIn(root.path(), "");
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value, root.file("new.kscrawl.json"));
}
