// The table pipeline over generated lists of all eight row kinds against the reference: the
// same filter words, searches and sorts applied to the objects that the program's writer and
// parser give for the rows (light page rows included). Pages and totals must be equal for every
// keyword on every tab, with sorts and searches going round, and for page rows also when the
// pipeline passes over the rows that their kept facts rule out.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/crawl_view.h"
#include "api/row_facts_cache.h"
#include "api/table_pipeline.h"
#include "api/table_row_facts.h"
#include "api/table_rows.h"
#include "state/record_fields.h"
#include "state/types_json.h"

using namespace zv;
using namespace zv::table;

namespace {

// Xorshift generator with a fixed seed, so a failing tab, filter and search come back the same on
// the next run. The state must stay non-zero: from 0 the shifts give 0 for ever. Every draw moves
// the one stream, so a draw added to or taken from a builder below changes all the rows that
// follow it.
struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ULL;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Takes the next draw modulo the size, so v must not be empty. The result refers into v; where a
  // temporary vector is passed, the value has to be copied within the same statement, as the
  // builders below do by assigning it to a field.
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[next() % v.size()];
  }
  // True about once in oneIn draws: coin(4) holds when the draw divides by 4. oneIn must be above
  // zero.
  bool coin(int oneIn = 2) { return next() % oneIn == 0; }
};

// Values that sit on the edges of the readers and filters: empty against blank, the same words in
// two cases, numbers as text beside near-numbers such as "1a", words that read as flags, and bytes
// that are not UTF-8. The runs of 75 and 160 letters lie above the 70 of "over70" and the 155 of
// "over155".
const std::vector<std::string> kTexts = {
    "",          " ",          "Home",        " home ",       "Главная страница", "ГЛАВНАЯ СТРАНИЦА",
    "Товар 12",  "10",         "9",           "1a",           "NaN",              "1e3",
    "true",      "Yes",        "no",          "redirect",     "https://a.test/x", "http://a.test/Y_z",
    "a\xff\xfe", "Sitemap",    "x-default",   "default-src 'self'; frame-ancestors 'none'",
    std::string(75, 'w'),      std::string(160, 'd'),        "Ёлка — ёж",        "  Привет  "};
// Mixes both schemes, a URL without a scheme, upper-case and missing extensions, a non-ASCII path
// and an empty URL, because both the scheme and the extension decide some keywords.
const std::vector<std::string> kURLs = {"https://site.test/",       "http://site.test/a",   "https://site.test/a.js",
                                        "https://site.test/b.json", "https://site.test/c.PNG", "site.test/rel",
                                        "https://site.test/страница", "https://site.test/f.woff2", ""};
// 200 stands twice, so it comes up in about a fifth of the rows; 0 gives the keyword "zero"
// something to pass.
const std::vector<int64_t> kStatuses = {0, 200, 200, 204, 301, 302, 404, 410, 500, 503};
const std::vector<std::string> kIssues = {"redirect_chain", "redirect_loop", "redirect_to_no_response",
                                          "redirect_to_non_indexable", "http_to_https", "https_to_http",
                                          "canonical_to_external", "multiple_canonicals", "canonical_to_redirected_url",
                                          "missing_return_tag", "invalid_language", "missing_x_default",
                                          "missing_self_reference", "hreflang_to_redirected_url",
                                          "sitemap_url_not_crawled", "crawled_url_not_in_sitemap",
                                          "duplicate_sitemap_url", "sitemap_url_non_indexable", ""};
// The empty type leaves the URL to settle the kind of resource, so it must stay in the list for
// that path to run.
const std::vector<std::string> kContentTypes = {"", "text/html; charset=utf-8", "application/javascript", "text/css",
                                                "image/png", "video/mp4", "font/woff2", "application/xml",
                                                "application/pdf", "application/zip", "application/json"};

// Gives 0 to most texts, both ends included, and the same text may come twice.
std::vector<std::string> someTexts(Rng& r, size_t most) {
  std::vector<std::string> out;
  const size_t n = r.next() % (most + 1);
  for (size_t i = 0; i < n; ++i) out.push_back(r.pick(kTexts));
  return out;
}

// Builds n page rows whose fields are drawn independently, so combinations that a real crawl would
// hardly give also reach the filters.
std::vector<PageResult> pages(Rng& r, size_t n) {
  std::vector<PageResult> out;
  const std::vector<std::string> urlIssues = {"too_long", "uppercase", "underscores", "parameters", "encoded_chars",
                                              "long_slug"};
  for (size_t i = 0; i < n; ++i) {
    PageResult p;
    p.URL = r.pick(kURLs);
    p.Status = r.pick(kStatuses);
    p.Depth = static_cast<int64_t>(r.next() % 5);
    p.Title = r.pick(kTexts);
    p.Desc = r.pick(kTexts);
    p.H1 = r.pick(kTexts);
    p.H2Count = static_cast<int64_t>(r.next() % 3);
    p.ContentType = r.pick(kContentTypes);
    p.Indexed = r.coin() ? "no" : "yes";
    p.IsExternal = r.coin(4);
    p.InSitemap = r.coin(3);
    // Dividing by 7 gives fractions with no short decimal form, so sorting and searching also
    // depend on the number surviving the way through JSON text unchanged.
    p.LinkScore = r.coin() ? 0 : static_cast<double>(r.next() % 1000) / 7.0;
    p.Canonical = r.coin() ? "" : r.pick(kURLs);
    p.Viewport = r.coin() ? "" : "width=device-width";
    p.HasSchema = r.coin(4);
    p.SchemaTypes = r.coin(3) ? "Product" : "";
    p.ImgCount = static_cast<int64_t>(r.next() % 3);
    p.ImgNoAlt = static_cast<int64_t>(r.next() % 2);
    // 0 and 150 fall on different sides of "thin", which leaves out pages without words; 199 and
    // 200 are neighbours for a limit set between them.
    p.WordCount = r.pick(std::vector<int64_t>{0, 1, 150, 199, 200, 900});
    // Drawn apart from the URL, so the flag and the scheme can disagree; the "http" keyword has to
    // settle such rows the same way in both readers.
    p.IsHTTPS = r.coin();
    p.Inlinks = static_cast<int64_t>(r.next() % 4);
    // Heavy fields: never part of the light rows, so never found by a search.
    p.Outlinks = {"https://heavy.test/outlink"};
    // Together with the outlink this holds the search word "heavy", so a reader that let either
    // field into the search text would differ from the reference.
    p.HeaderText = "X-Heavy: header";
    p.SourceHTML = std::string(300, 'h');
    p.SourceHTML.pack();
    // A snippet of 300 bytes whose character at the 240-byte cut is split.
    if (r.coin()) {
      // The 239 one-byte letters put the first two-byte letter on bytes 240 and 241, so a cut
      // after 240 bytes keeps only half of it. Both readers have to turn that half into the same
      // text.
      std::string snippet = std::string(239, 's') + "жизнь" + std::string(50, 't');
      p.TextSnippet = snippet;
      // Packed and plain snippets both occur, so the direct reader is checked on either form of
      // storage.
      if (r.coin()) p.TextSnippet.pack();
    }
    if (r.coin()) {
      std::vector<std::string> path;
      for (int k = 0; k < 12; ++k) path.push_back("https://site.test/path/" + std::to_string(k));
      p.CrawlPath = path;
      if (r.coin()) p.CrawlPath.pack();
    }
    p.CustomHits = r.coin(3) ? someTexts(r, 2) : std::vector<std::string>{};
    p.RelPrev = r.coin(3) ? r.pick(kTexts) : "";
    p.RelNext = r.coin(3) ? r.pick(kTexts) : "";
    p.Hreflang = r.coin(3) ? "ru https://site.test/" : "";
    // One blank is neither empty nor real text, which shows whether "present" and "missing" trim
    // before they decide.
    p.AMPHTML = r.coin(5) ? " " : "";
    p.RobotsTag = r.coin(5) ? "noindex" : "";
    p.CSP = r.coin() ? r.pick(kTexts) : "";
    p.HSTS = r.coin() ? "max-age=1" : "";
    p.XFrame = r.coin() ? "DENY" : "";
    p.XContent = r.coin() ? "nosniff" : "";
    p.Referrer = r.coin() ? "no-referrer" : "";
    p.MixedContent = r.coin(4) ? 1 : 0;
    p.InsecureForms = r.coin(5) ? 2 : 0;
    // 44.999 and 45 stand on the two sides of the "lowReadability" limit, and 0 must not pass as
    // low.
    p.Readability = r.pick(std::vector<double>{0, 30.25, 44.999, 45, 80.5});
    // The two draws may give the same code twice; the other half of the rows keep an empty list.
    if (r.coin()) p.URLIssues = {r.pick(urlIssues), r.pick(urlIssues)};
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<LinkRecord> links(Rng& r, size_t n) {
  std::vector<LinkRecord> out;
  for (size_t i = 0; i < n; ++i) {
    LinkRecord l;
    l.Source = r.pick(kURLs);
    // The source and the target are each held under two names, and the second is left empty in
    // half the rows, so reading either name alone would show up as a difference.
    l.SourceURL = r.coin() ? l.Source : "";
    l.Target = r.pick(kURLs);
    l.TargetURL = r.coin() ? l.Target : "";
    l.Anchor = r.pick(kTexts);
    l.Rel = r.pick(std::vector<std::string>{"", "nofollow", "NoFollow UGC", "sponsored"});
    l.Type = r.pick(std::vector<std::string>{"html", "image", "canonical", "hreflang", "IMG"});
    // Often empty, which leaves Type alone to say what kind of link the row is.
    l.LinkType = r.coin() ? r.pick(std::vector<std::string>{"", "image", "canonical"}) : "";
    l.Status = r.pick(kStatuses);
    l.TargetStatus = r.pick(kStatuses);
    l.Depth = static_cast<int64_t>(r.next() % 4);
    l.IsInternal = r.coin();
    l.Nofollow = r.coin(4);
    l.SourceTitle = r.pick(kTexts);
    out.push_back(std::move(l));
  }
  return out;
}

std::vector<IssueRecord> issues(Rng& r, size_t n) {
  std::vector<IssueRecord> out;
  for (size_t i = 0; i < n; ++i) {
    IssueRecord rec;
    rec.Code = r.pick(kIssues);
    rec.Severity = r.pick(std::vector<std::string>{"critical", "high", "low"});
    rec.Title = r.pick(kTexts);
    rec.URLs = someTexts(r, 3);
    rec.Count = static_cast<int64_t>(r.next() % 50);
    rec.Source = "crawl";
    // Nested objects have no plain text form; the rows carry them so that sorting by "evidence"
    // and searching meet such values too.
    if (r.coin()) rec.Evidence = {{"scope", "site"}, {"status_codes", {{"404", 2}}}};
    // Holds the search word "needle", which must find no issue row, as this object is kept out of
    // the search text.
    if (r.coin()) rec.Data = {{"note", "needle"}};
    out.push_back(std::move(rec));
  }
  return out;
}

std::vector<CompareRow> compareRows(Rng& r, size_t n) {
  std::vector<CompareRow> out;
  for (size_t i = 0; i < n; ++i) {
    CompareRow c;
    c.URL = r.pick(kURLs);
    c.Change = r.pick(std::vector<std::string>{"new_url", "removed_url", "field_changed"});
    c.Field = r.coin() ? "title" : "";
    c.Before = r.pick(kTexts);
    c.After = r.pick(kTexts);
    c.Severity = r.coin() ? "high" : "";
    out.push_back(std::move(c));
  }
  return out;
}

// One builder for the four diagnostic record types. The first five fields are common to them; each
// further field is set only if the type has it.
template <class T>
std::vector<T> diagnostics(Rng& r, size_t n) {
  std::vector<T> out;
  for (size_t i = 0; i < n; ++i) {
    T d;
    d.URL = r.pick(kURLs);
    d.Issue = r.pick(kIssues);
    d.Detail = r.coin() ? r.pick(kTexts) : "";
    d.Status = r.pick(kStatuses);
    d.Depth = static_cast<int64_t>(r.next() % 3);
    // The requires test turns a missing member into a skipped line instead of a compile error. A
    // renamed member would therefore drop out without notice and stay at its default in all rows.
    if constexpr (requires { d.Chain; }) d.Chain = someTexts(r, 4);
    if constexpr (requires { d.FinalStatus; }) d.FinalStatus = r.pick(kStatuses);
    if constexpr (requires { d.CanonicalStatus; }) d.CanonicalStatus = r.pick(kStatuses);
    if constexpr (requires { d.External; }) d.External = r.coin(3);
    if constexpr (requires { d.TargetStatus; }) d.TargetStatus = r.pick(kStatuses);
    if constexpr (requires { d.Lang; }) d.Lang = r.coin() ? "en" : "";
    if constexpr (requires { d.InCrawl; }) d.InCrawl = r.coin();
    out.push_back(std::move(d));
  }
  return out;
}

// Each word is tried on each tab, fitting or not. The list holds the spellings around "all" and
// one unknown word, since these choose between the tab's default rule and no rule.
const std::vector<std::string> kKeywords = {
    "", "all", "ALL", " all ", "2xx", "3xx", "4xx", "5xx", "errors", "redirect", "redirects", "non200", "toError",
    "broken", "html", "javascript", "css", "images", "media", "fonts", "xml", "pdf", "other", "unknown", "loop",
    "chain", "duplicate", "missingSelf", "notCrawled", "nonIndexable", "notInSitemap", "canonicalized", "internal",
    "external", "nofollow", "follow", "image", "canonical", "hreflang", "over70", "below10", "over155", "below70",
    "missing", "present", "missingAlt", "hasImages", "lowContent", "thin", "noindex", "mixed", "insecureForms",
    "http", "missingHsts", "missingCsp", "missingXContent", "missingReferrer", "missingXFrame", "hasViewport",
    "missingViewport", "zero", "toNoResponse", "httpHttps", "httpsHttp", "toNonIndexable", "prev", "next",
    "lowReadability", "tooLong", "uppercase", "underscores", "parameters", "encoded", "longSlug", "redirected",
    "multiple", "missingReturn", "invalidLang", "missingXDefault", "no-such-word"};
// Holds every kind of tab, whatever the record type under test, so page tabs also run over link
// rows and the other way round; the last name is unknown on purpose.
const std::vector<std::string> kTabs = {
    "internal", "errors", "external", "titleDupes", "descDupes", "sitemaps", "response", "security", "titles",
    "descriptions", "keywords", "h1", "h2", "content", "images", "canonicals", "pagination", "directives",
    "hreflang", "javascript", "amp", "structured", "mobile", "custom", "url", "links", "issues", "compare",
    "redirect-chains", "canonical-issues", "hreflang-issues", "sitemap-issues", "no-such-tab"};
// All in lower case, as the search text is. Some, such as "w w" and "x/ http", can match only
// across the blank that joins two values, so they depend on the order of the fields.
const std::vector<std::string> kSearches = {"", "home", "главная", "200", "https://site.test/", "s жизнь", "ё",
                                            "true", "w w", "heavy", "needle", "\xef\xbf\xbd", "главная страница",
                                            "ёж сайт", "x/ http"};

// Runs one list through two readers, the records themselves and their parsed JSON, first comparing
// search and facts row by row, then whole pages. An ASSERT here leaves only this function; the
// calling test goes on with its next list.
template <class R>
void checkList(const std::vector<R>& rows, std::vector<std::string> sorts) {
  std::string encoded;
  if constexpr (std::same_as<R, PageResult>) {
    encoded = json::toJSON(lightPageRows(rows, 0));
  } else {
    encoded = json::toJSON(rows);
  }
  nlohmann::json doc;
  ASSERT_FALSE(json::parseJSON(encoded, doc));
  // Needed before doc[i] is used: on an array that is too short, indexing the non-const document
  // would add nulls instead of failing.
  ASSERT_EQ(doc.size(), rows.size());
  std::vector<std::string> order;
  // A parsed object keeps its keys sorted by name, so the order in which the writer puts the
  // fields has to be handed to JSONRow separately. Without it, searches that span two values would
  // compare different texts.
  for (const auto& s : recordFields<R>()) order.emplace_back(s.key);

  // The search itself against the literal search text of the reference object.
  {
    RecordRow<R> fastRow;
    JSONRow refRow(order);
    std::string haystack, scratch;
    std::vector<std::string> searches = kSearches;
    // Adds fragments of numbers and flags, single letters and a lone lead byte of a Cyrillic
    // letter, so that matches starting or ending inside a value or a character are covered.
    searches.insert(searches.end(), {"0", "1", "2.", "-", ".5", "tr", "ue", "fals", "e", "https", "ж", "\xd0"});
    for (size_t i = 0; i < rows.size(); ++i) {
      if constexpr (std::same_as<R, PageResult>) {
        fastRow.reset(rows[i], rows[i].Inlinks);
      } else {
        fastRow.reset(rows[i]);
      }
      refRow.reset(doc[i]);
      rowHaystack(refRow, haystack);
      // A row's kept facts never rule out a search it holds, nor misstate a tab default.
      RowFacts facts;
      // Reads the row that fastRow was just set to, so it has to follow the reset above.
      computeRowFacts(fastRow, facts);
      for (const std::string& q : searches) {
        // An empty text is found in any string, and for the pipeline it means no search.
        if (q.empty()) continue;
        const bool literal = haystack.find(q) != std::string::npos;
        EXPECT_EQ(matchesSearch(fastRow, q, scratch), literal) << "row " << i << " search " << q;
        SearchGrams grams;
        // Tested one way only: the facts may let a row through that does not match, which costs a
        // closer look, but ruling out a matching row would lose it from the page.
        if (literal && searchGramsOf(q, grams)) {
          EXPECT_TRUE(facts.grams.holdsAll(grams)) << "row " << i << " search " << q;
        }
      }
      for (const std::string& tab : kTabs) {
        // Here equality is required in both directions, because a tab rule answered from the facts
        // is final and no later check would correct it.
        EXPECT_EQ(facts.passesTabRule(tabRuleOf(tab)), matchesTabDefault(tab, refRow)) << "row " << i << " tab " << tab;
      }
    }
  }

  // Adds to each list no sort at all, the computed length keys, common fields and an unknown key.
  sorts.insert(sorts.end(), {"", "_tlen", "_dlen:desc", "_url_len", "status:desc", "url", "no_such_key:d"});
  size_t run = 0, failures = 0;
  // Built once for the whole loop, as is the cache below, so that later queries meet facts kept
  // from earlier ones. For other record types it is an empty list that nothing reads.
  [[maybe_unused]] const PageRows shared = [&] {
    if constexpr (std::same_as<R, PageResult>) return PageRows(rows);
    return PageRows();
  }();
  [[maybe_unused]] RowFactsCache factsCache;
  for (const std::string& tab : kTabs) {
    for (const std::string& kw : kKeywords) {
      for (size_t turn = 0; turn < 3; ++turn, ++run) {
        TableQuery q;
        q.filter = kw;
        // run counts on across tabs and keywords, so each pair meets other searches and sorts than
        // the one before. For page rows the first three turns take search 0, 8 and 1 ("", "w w",
        // "home") with sort 0, 8 and 16.
        q.search = kSearches[(run * 7 + turn) % kSearches.size()];
        q.sort = sorts[(run * 5 + turn * 3) % sorts.size()];
        q.offset = static_cast<int64_t>(run % 3);
        // Pages of 1 to 17 rows starting at 0 to 2, mostly shorter than the list, so the order at
        // the cut counts as well as the total.
        q.limit = 1 + static_cast<int64_t>(run % 17);

        RecordRow<R> fastRow;
        auto fastLoad = [&](size_t i, RecordRow<R>& row) {
          if constexpr (std::same_as<R, PageResult>) {
            row.reset(rows[i], rows[i].Inlinks);
          } else {
            row.reset(rows[i]);
          }
        };
        JSONRow refRow(order);
        auto refLoad = [&](size_t i, JSONRow& row) { row.reset(doc[i]); };
        const PageOutcome fast = filterSortPage(tab, rows.size(), fastRow, fastLoad, q);
        // Both calls go through the same filterSortPage and differ only in the row type. A rule
        // that is wrong for both therefore shows no difference here; only cases with fixed
        // expected results can tell.
        const PageOutcome ref = filterSortPage(tab, rows.size(), refRow, refLoad, q);
        if (fast.positions != ref.positions || fast.total != ref.total) {
          // Prints the first nine differences and goes on counting the rest, which keeps a broad
          // breakage readable.
          if (++failures < 10) {
            ADD_FAILURE() << "tab " << tab << " filter " << kw << " q " << q.search << " sort " << q.sort << ": total "
                          << fast.total << " vs " << ref.total;
          }
        }
        // Page rows once more, through the facts kept of their shared list.
        if constexpr (std::same_as<R, PageResult>) {
          auto sharedLoad = [&](size_t i, RecordRow<R>& row) { row.reset(shared.page(i), shared.inlinks(i)); };
          // Taken anew for each query on the same shared list and held until the page is made. The
          // result is compared with the reference, not with the direct reader.
          RowFactsCache::Lease facts = factsCache.lease(shared);
          const PageOutcome kept = filterSortPage(tab, shared.size(), fastRow, sharedLoad, q, facts);
          if ((kept.positions != ref.positions || kept.total != ref.total) && ++failures < 10) {
            ADD_FAILURE() << "kept facts: tab " << tab << " filter " << kw << " q " << q.search << " sort " << q.sort
                          << ": total " << kept.total << " vs " << ref.total;
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0u);
}

}  // namespace

TEST(TableDifferentialTest, PageRows) {
  Rng r;
  checkList(pages(r, 60), {"title", "title:desc", "word_count", "readability:desc", "link_score", "crawl_path",
                           "text_snippet", "is_https", "url_issues:desc", "inlinks_count"});
}

TEST(TableDifferentialTest, LinkRecords) {
  Rng r;
  // Moves the stream on by one draw, so this list does not start from the same numbers as the page
  // rows.
  r.next();
  checkList(links(r, 60), {"nofollow", "anchor:desc", "target_status", "is_internal", "source_url"});
}

TEST(TableDifferentialTest, IssuesAndComparison) {
  Rng r;
  r.next();
  r.next();
  // Both lists draw from the one generator, so changing the size of the first also changes the
  // rows of the second.
  checkList(issues(r, 40), {"count:desc", "urls", "evidence", "code"});
  checkList(compareRows(r, 40), {"before", "after:desc", "severity"});
}

TEST(TableDifferentialTest, DiagnosticTables) {
  Rng r;
  for (int i = 0; i < 3; ++i) r.next();
  // Each type is sorted by fields of its own besides the common ones that checkList adds.
  checkList(diagnostics<RedirectIssue>(r, 40), {"chain", "final_status:desc", "issue"});
  checkList(diagnostics<CanonicalIssue>(r, 40), {"external", "canonical_status", "detail"});
  checkList(diagnostics<HreflangIssue>(r, 40), {"lang", "target_status:desc"});
  checkList(diagnostics<SitemapIssue>(r, 40), {"in_crawl", "in_sitemap:desc"});
}
