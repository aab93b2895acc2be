// A crawl file's long lists are written on several threads; the text must be byte for byte the
// one a single thread writes, for every kind of row, from copied records and from the state's
// shared rows alike.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/state.h"
#include "state/types_json.h"
#include "storage/crawl_file.h"

using namespace zv;

namespace {

using json::Emit;

// Equal texts, or where they first differ (the texts are megabytes long: no whole-text diff).
::testing::AssertionResult sameText(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  // The excerpt starts up to 60 bytes before the difference. If one text is a prefix of the other,
  // at stops at the shorter length, so both substr calls still start within their text.
  const size_t from = at > 60 ? at - 60 : 0;
  return ::testing::AssertionFailure() << "texts of " << got.size() << " and " << want.size()
                                       << " bytes differ at byte " << at << ":\n  got  ..." << got.substr(from, 120)
                                       << "\n  want ..." << want.substr(from, 120);
}

// The crawl file written by one thread, member after member, element after element.
std::string writtenByOneThread(const CrawlFile& f) {
  // This is the expected text, so the order of the members, the indentation and the treatment of
  // empty lists must change together with encodeCrawlFile.
  json::Writer w(/*indent=*/true);
  w.beginObject();
  w.field("version", f.Version);
  w.field("created_at", f.CreatedAt);
  w.field("base_url", f.BaseURL);
  w.field("site_info", f.SiteInfo);
  // The pairs hold pointers, so the page lists are not copied just to loop over them.
  for (const auto& [key, list] : {std::pair{"internal", &f.Internal}, std::pair{"external", &f.External},
                                  std::pair{"title_dupes", &f.TitleDupes}, std::pair{"desc_dupes", &f.DescDupes}}) {
    w.key(key);
    w.beginArray();
    for (const PageResult& p : *list) json::write(w, p);
    w.endArray();
  }
  w.key("links");
  w.beginArray();
  for (const LinkRecord& l : f.Links) json::write(w, l);
  w.endArray();
  // The emit modes differ between members on purpose: everyKindOfRow fills some of these lists and
  // leaves others empty, so both outcomes are compared.
  w.field("redirect_issues", f.RedirectIssues, Emit::OmitEmpty);
  w.field("canonical_issues", f.CanonicalIssues, Emit::OmitEmpty);
  w.field("hreflang_issues", f.HreflangIssues, Emit::OmitEmpty);
  w.field("sitemap_issues", f.SitemapIssues, Emit::OmitEmpty);
  w.field("issues", f.Issues, Emit::OmitEmpty);
  w.field("logs", f.Logs);
  w.field("settings", f.Settings);
  w.field("sitemap_urls", f.SitemapURLs, Emit::NullIfEmpty);
  w.endObject();
  return w.take();
}

// A page row with most of its fields filled, varying with i.
PageResult pageRow(size_t i, const std::string& kind) {
  PageResult p;
  // Every third row has a query with non-ASCII quotes and angle brackets, characters that a JSON
  // writer may treat specially.
  p.URL = "https://site.example/" + kind + "/" + std::to_string(i) + (i % 3 ? "" : "?q=«x»&y=<z>");
  // The 404 test comes first, so row 77, a multiple of both 7 and 11, is a 404 and gets no
  // redirect target below.
  p.Status = i % 7 == 0 ? 404 : (i % 11 == 0 ? 301 : 200);
  p.Title = i % 5 == 0 ? "" : "Страница " + std::to_string(i % 13);
  p.Desc = i % 4 == 0 ? "" : "Описание \"" + std::to_string(i) + "\"\n\t";
  p.H1 = "H1 " + std::to_string(i);
  p.Depth = static_cast<int64_t>(i % 9);
  p.Inlinks = static_cast<int64_t>(i);
  p.WordCount = static_cast<int64_t>(i * 17);
  p.IsExternal = kind == "ext";
  p.RedirectTo = p.Status == 301 ? "https://site.example/to/" + std::to_string(i) : "";
  p.HeaderText = "Content-Type: text/html\nX-Page: " + std::to_string(i);
  // The length is 200 + ((i * 31) % 3000), so row 100 gets 300 letters. Uneven rows make threads
  // finish their work at different times, and FF FE puts invalid UTF-8 through the escaping.
  p.SourceHTML = std::string(200 + i * 31 % 3000, 'h') + "<p>\xff\xfe текст</p>";
  p.TextSnippet = i % 2 ? "snippet " + std::to_string(i) : "";
  p.Outlinks = {"https://site.example/a", "https://site.example/" + std::to_string(i + 1)};
  p.CrawlPath = {"https://site.example/", p.URL};
  if (i % 6 == 0) p.Resources = {"https://site.example/s.css", "https://site.example/i.png"};
  return p;
}

LinkRecord linkRow(size_t i) {
  LinkRecord l;
  // Forty consecutive links share a source page, while the target changes from row to row.
  l.Source = "https://site.example/p/" + std::to_string(i / 40);
  l.Target = i % 9 == 0 ? "https://outside.example/" + std::to_string(i) : "https://site.example/p/" + std::to_string(i % 97);
  l.Anchor = i % 3 ? "ссылка " + std::to_string(i) : "";
  l.IsInternal = i % 9 != 0;
  l.Type = i % 5 == 0 ? "image" : "html";
  return l;
}

CrawlFile everyKindOfRow() {
  CrawlFile f;
  f.Version = "5.1.2";
  f.CreatedAt = "2026-12-16T06:00:00Z";
  f.BaseURL = "https://site.example";
  f.SiteInfo.BaseURL = f.BaseURL;
  f.SiteInfo.Title = "Сайт";
  // The page lists hold 83, 37, 33 and 17 rows, and none is a multiple of sixteen. The links come
  // to 6161, three times 2048 and 17 more. Splitting by those sizes leaves a short last piece,
  // where a lost or doubled row or comma would show.
  for (size_t i = 0; i < 16 * 5 + 3; ++i) f.Internal.push_back(pageRow(i, "p"));
  for (size_t i = 0; i < 37; ++i) f.External.push_back(pageRow(i, "ext"));
  for (size_t i = 0; i < 33; ++i) f.TitleDupes.push_back(pageRow(i, "t"));
  for (size_t i = 0; i < 17; ++i) f.DescDupes.push_back(pageRow(i, "d"));
  for (size_t i = 0; i < 2048 * 3 + 17; ++i) f.Links.push_back(linkRow(i));
  RedirectIssue r;
  r.URL = "https://site.example/r";
  f.RedirectIssues = {r};
  IssueRecord issue;
  issue.Code = "missing_title";
  issue.URLs = {"https://site.example/p/0", "https://site.example/p/5"};
  issue.Count = 2;
  f.Issues = {issue};
  f.Logs = {"Старт", "Готово"};
  f.Settings.URL = f.BaseURL;
  f.SitemapURLs = {"https://site.example/sitemap.xml"};
  return f;
}

}  // namespace

TEST(CrawlFileParallelWriting, CopiedRecordsAsOneThreadWritesThem) {
  const CrawlFile f = everyKindOfRow();
  EXPECT_TRUE(sameText(encodeCrawlFile(f), writtenByOneThread(f)));

  // Lists of one piece and empty lists take the same path.
  CrawlFile small = f;
  // Three pages and five links are too few to be worth splitting, and the external list has no
  // rows, so the joins between pieces are tested at their smallest.
  small.Internal.resize(3);
  small.External.clear();
  small.Links.resize(5);
  EXPECT_TRUE(sameText(encodeCrawlFile(small), writtenByOneThread(small)));
}

TEST(CrawlFileParallelWriting, SharedRowsAsOneThreadWritesTheirCopies) {
  const CrawlFile f = everyKindOfRow();
  AppState& st = appState();
  // The state is shared by the whole process, so rows left by another test would end up in this
  // file; the reset at the end does the same for tests that follow.
  st.reset();
  st.write([&](AppState::Fields& s) {
    s.baseURL = f.BaseURL;
    s.settings.URL = f.BaseURL;
    s.siteInfo = f.SiteInfo;
    s.report.SitemapURLs = f.SitemapURLs;
  });
  for (const PageResult& p : f.Internal) st.addInternal(p);
  for (const PageResult& p : f.External) st.addExternal(p);
  st.addLinks(f.Links);

  const CrawlFileRows rows = currentCrawlRows();
  // The expected text is built from a copy of these same rows, not from f, whose duplicate lists,
  // logs and issues were not put into the state.
  const CrawlFile copied = crawlFileOf(rows);
  // Without these checks, rows lost on the way into the state would be missing from both texts and
  // the comparison would still pass.
  ASSERT_EQ(copied.Internal.size(), f.Internal.size());
  ASSERT_EQ(copied.Links.size(), f.Links.size());
  EXPECT_TRUE(sameText(encodeCrawlFile(rows), writtenByOneThread(copied)));

  // Streamed in small pieces, as a snapshot is written.
  std::string streamed;
  // The callback appends each piece to a string of its own, so nothing depends on how long the
  // writer keeps the piece. At 4096 bytes a piece, rows and even single strings are spread over
  // several calls.
  json::Writer w([&](std::string_view piece) { streamed += piece; }, /*indent=*/true, /*chunkBytes=*/4096);
  w.beginObject();
  // writeMembers adds the members without the surrounding braces, so the object has to be opened
  // and closed here.
  json::writeMembers(w, rows);
  w.endObject();
  // The text must be flushed before it is compared, or a last piece below the chunk size could
  // still be in the writer.
  w.flush();
  EXPECT_TRUE(sameText(streamed, writtenByOneThread(copied)));
  st.reset();
}
