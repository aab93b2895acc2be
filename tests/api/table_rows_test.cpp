// The result tables' row machinery in process: the readers, the sort, the filter words, the
// duplicate sets and the totals, each family as one table of cases. Every case runs twice: over
// the records themselves (what the routes do) and over the object that encoding the row with the
// program's writer and parsing it back gives (the reference); both must agree.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/crawl_view.h"
#include "api/table_pipeline.h"
#include "api/table_rows.h"
#include "api/table_values.h"
#include "state/record_fields.h"
#include "state/types_json.h"

using namespace zv;
using namespace zv::table;

namespace {

// ---- The two ways of running the pipeline ---------------------------------------------------

std::vector<std::string> fieldOrder(const std::vector<FieldSlot>& slots) {
  // Gives the writer's order of the fields, which a parsed object loses because it keeps its keys
  // sorted by name.
  std::vector<std::string> out;
  for (const auto& s : slots) out.emplace_back(s.key);
  return out;
}

// Page rows are encoded in their light form, so the reference holds no heavy field; the other
// records are encoded whole.
template <class R>
std::string encodeList(const std::vector<R>& rows) {
  if constexpr (std::same_as<R, PageResult>) {
    return json::toJSON(lightPageRows(rows, 0));
  } else {
    return json::toJSON(rows);
  }
}

// Encodes and parses the list anew for each call, then lets the pipeline read the parsed objects.
// That is slow, but the lists here are short.
template <class R>
PageOutcome referencePage(std::string_view tab, const std::vector<R>& rows, const TableQuery& q) {
  nlohmann::json doc;
  EXPECT_FALSE(json::parseJSON(encodeList(rows), doc));
  JSONRow row(fieldOrder(recordFields<R>()));
  // Refers to doc, which therefore has to live until filterSortPage returns.
  auto load = [&](size_t i, JSONRow& r) { r.reset(doc[i]); };
  return filterSortPage(tab, rows.size(), row, load, q);
}

// The same pipeline over the records themselves. One row object is set again for each position, so
// nothing read from it may be kept beyond the next load.
template <class R>
PageOutcome fastPage(std::string_view tab, const std::vector<R>& rows, const TableQuery& q) {
  RecordRow<R> row;
  auto load = [&](size_t i, RecordRow<R>& r) {
    if constexpr (std::same_as<R, PageResult>) {
      // The inlink count is handed over beside the page; here the page's own count serves.
      r.reset(rows[i], rows[i].Inlinks);
    } else {
      r.reset(rows[i]);
    }
  };
  return filterSortPage(tab, rows.size(), row, load, q);
}

// The default limit of 1000 is above the longest list in these tests (400 rows), so unless a case
// sets a limit, the page holds all the passing rows.
TableQuery query(std::string filter = "", std::string search = "", std::string sort = "", int64_t offset = 0,
                 int64_t limit = 1000) {
  TableQuery q;
  q.filter = std::move(filter);
  q.search = std::move(search);
  q.sort = std::move(sort);
  q.offset = offset;
  q.limit = limit;
  return q;
}

// The page (positions) both ways; a difference fails the test where it is found.
template <class R>
std::vector<uint32_t> page(std::string_view tab, const std::vector<R>& rows, const TableQuery& q) {
  // The expected values in the tests are compared only with the direct result; the checks here tie
  // that result to the reference, so each case covers both readers.
  const PageOutcome fast = fastPage(tab, rows, q);
  const PageOutcome ref = referencePage(tab, rows, q);
  EXPECT_EQ(fast.positions, ref.positions) << "tab " << tab << " filter " << q.filter << " q " << q.search
                                           << " sort " << q.sort;
  EXPECT_EQ(fast.total, ref.total);
  return fast.positions;
}

// Puts the record alone in a list and asks whether it is on the page. Rules that compare rows with
// each other, such as "duplicate" on the titles tab, need page with a whole list instead.
template <class R>
bool passes(std::string_view tab, std::string_view filter, const R& rec, std::string search = "") {
  return !page(tab, std::vector<R>{rec}, query(std::string(filter), search)).empty();
}

// ---- Values of parsed documents -------------------------------------------------------------

Value parsedValue(const std::string& jsonText, Scratch& scratch, nlohmann::json& keep) {
  // The document and the scratch both belong to the caller, so that neither ends while the
  // returned value is still being read.
  keep = nlohmann::json::parse(jsonText);
  return valueFromJSON(keep, scratch);
}

// A plain 200 page with nothing else set: each case adds just the field it is about. Without the
// status, the header findings would not apply to it.
PageResult pageAt(std::string url) {
  PageResult p;
  p.URL = std::move(url);
  p.Status = 200;
  return p;
}

// An https page with all five headers, so taking one away leaves exactly one finding. IsHTTPS is
// not set, because the scheme in the URL decides first.
PageResult securePage() {
  PageResult p = pageAt("https://site.test/");
  p.HSTS = "max-age=1";
  p.CSP = "default-src 'self'";
  p.XFrame = "DENY";
  p.XContent = "nosniff";
  p.Referrer = "no-referrer";
  return p;
}

}  // namespace

TEST(TableValuesTest, ReadersFollowTheDecodedForm) {
  // One JSON text and what each reader must make of it. number has a meaning only where isNumber
  // is true.
  struct Case {
    std::string json;
    std::string text;
    int64_t integer;
    bool isNumber;
    double number;
    bool flag;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The integer and the number reader differ on purpose: the text "1e3" is 1000 as a number but 0
  // as an integer. A JSON number beyond the range stops at the largest int64, while a text beyond
  // it gives 0. Blanks around a numeric text are ignored, but " true" is no flag. The text "1" is
  // a true flag and the JSON number 1 is not. Lists join their items with blanks; objects and null
  // read as empty text.
  const std::vector<Case> cases = {
      {"200", "200", 200, true, 200, false},
      {"0.5", "0.5", 0, true, 0.5, false},
      {"-2.75", "-2.75", -2, true, -2.75, false},
      {"1e21", "1000000000000000000000", std::numeric_limits<int64_t>::max(), true, 1e21, false},
      {"1e-7", "0.0000001", 0, true, 1e-7, false},
      {"true", "true", 0, false, 0, true},
      {"false", "false", 0, false, 0, false},
      {"\" 42 \"", " 42 ", 42, true, 42, false},
      {"\"-7\"", "-7", -7, true, -7, false},
      {"\"+7\"", "+7", 7, true, 7, false},
      {"\"1e3\"", "1e3", 0, true, 1000, false},
      {"\"12abc\"", "12abc", 0, false, 0, false},
      {"\"99999999999999999999\"", "99999999999999999999", 0, true, 1e20, false},
      {"\"NaN\"", "NaN", 0, true, nan, false},
      {"\"YES\"", "YES", 0, false, 0, true},
      {"\"True\"", "True", 0, false, 0, true},
      {"\" true\"", " true", 0, false, 0, false},
      {"\"1\"", "1", 1, true, 1, true},
      {"1", "1", 1, true, 1, false},
      {"[\"a\",\"b c\",3,true]", "a b c 3 true", 0, false, 0, false},
      {"null", "", 0, false, 0, false},
      {"{\"a\":1}", "", 0, false, 0, false},
      {"\"Привет\"", "Привет", 0, false, 0, false},
  };
  for (const Case& c : cases) {
    // New for each case, so no text left from the case before can pass for a result.
    Scratch scratch;
    nlohmann::json doc;
    const Value v = parsedValue(c.json, scratch, doc);
    std::string buf;
    EXPECT_EQ(stringValue(v, buf), c.text) << c.json;
    EXPECT_EQ(intValue(v), c.integer) << c.json;
    double d = 0;
    EXPECT_EQ(numberValue(v, d), c.isNumber) << c.json;
    // NaN is equal to nothing, itself included, so it needs its own check below.
    if (c.isNumber && !std::isnan(c.number)) {
      EXPECT_EQ(d, c.number) << c.json;
    }
    if (c.isNumber && std::isnan(c.number)) {
      EXPECT_TRUE(std::isnan(d)) << c.json;
    }
    EXPECT_EQ(boolValue(v), c.flag) << c.json;
  }
  std::string buf;
  // A value that was never set reads like null: empty text and zero.
  EXPECT_EQ(stringValue(Value{}, buf), "");
  EXPECT_EQ(intValue(Value{}), 0);
}

TEST(TableValuesTest, SortRequestsAndComparisons) {
  struct SortCase {
    std::string text, field;
    bool ascending;
  };
  // The first part is the field and the second the direction. Only "desc" in any case, "d" and
  // "-1" turn the order round; other words leave it ascending. A third part is ignored, so
  // "url:asc:desc" ascends.
  for (const SortCase& c : std::vector<SortCase>{{"status:desc", "status", false},
                                                 {" url:DESC ", "url", false},
                                                 {"url:d", "url", false},
                                                 {"url:-1", "url", false},
                                                 {"url:up", "url", true},
                                                 {"url", "url", true},
                                                 {"url:asc:desc", "url", true},
                                                 {":desc", "", false},
                                                 {"  ", "", true}}) {
    const SortRequest s = parseSortParam(c.text);
    EXPECT_EQ(s.field, c.field) << c.text;
    // Without a field nothing is sorted, so the direction is left unchecked.
    if (!c.field.empty()) {
      EXPECT_EQ(s.ascending, c.ascending) << c.text;
    }
  }

  // Numbers the URLs by position, so rows with equal titles are still different pages.
  auto titled = [](std::vector<std::string> titles) {
    std::vector<PageResult> rows;
    for (auto& t : titles) {
      PageResult p = pageAt("https://s.test/" + std::to_string(rows.size()));
      p.Title = t;
      rows.push_back(p);
    }
    return rows;
  };
  // Turns positions into titles, which makes a failed comparison readable.
  auto order = [](const std::vector<PageResult>& rows, const std::vector<uint32_t>& at) {
    std::vector<std::string> out;
    for (uint32_t i : at) out.push_back(rows[i].Title);
    return out;
  };
  auto rows = titled({"banana", "Apple", "10"});
  // As soon as one side is not a number the two are compared as text, which puts "10" before the
  // words.
  EXPECT_EQ(order(rows, page("internal", rows, query("", "", "title"))), (std::vector<std::string>{"10", "Apple", "banana"}));
  rows = titled({"10", "9"});
  // Two numeric texts compare as numbers: 9 comes before 10, although as text "10" would be first.
  EXPECT_EQ(order(rows, page("internal", rows, query("", "", "title"))), (std::vector<std::string>{"9", "10"}));

  std::vector<PageResult> statuses;
  for (int s : {200, 404, 301, 200}) {
    PageResult p = pageAt("https://s.test/" + std::to_string(statuses.size()));
    p.Status = s;
    statuses.push_back(p);
  }
  // The two 200 rows, at positions 0 and 3, keep their list order when descending too. Sorting
  // upwards and then turning the list round would give 1, 2, 3, 0.
  EXPECT_EQ(page("internal", statuses, query("", "", "status:desc")), (std::vector<uint32_t>{1, 2, 0, 3}));
  EXPECT_EQ(page("internal", statuses, query("", "", "status")), (std::vector<uint32_t>{0, 3, 2, 1}));
  // A direction without a field, like an unknown field in the next check, leaves the rows in list
  // order.
  EXPECT_EQ(page("internal", statuses, query("", "", ":desc")), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(page("internal", statuses, query("", "", "no_such_key")), (std::vector<uint32_t>{0, 1, 2, 3}));

  // Links sorted by a flag only some of them carry.
  std::vector<LinkRecord> links(3);
  links[1].Nofollow = true;
  EXPECT_EQ(page("links", links, query("", "", "nofollow")), (std::vector<uint32_t>{0, 2, 1}));
  // The unset rows stay in the order 0, 2 in both directions; only the flagged row changes its
  // place.
  EXPECT_EQ(page("links", links, query("", "", "nofollow:desc")), (std::vector<uint32_t>{1, 0, 2}));

  // Character counts of Cyrillic titles, not bytes.
  rows = titled({"Привет мир", "Hello world!", "abc"});
  // The lengths are 10, 12 and 3 characters. Counted in bytes the first title has 19 and would
  // come last instead of second.
  EXPECT_EQ(page("internal", rows, query("", "", "_tlen")), (std::vector<uint32_t>{2, 0, 1}));
  // The URLs are all equally long, so even a descending sort must leave the order alone.
  EXPECT_EQ(page("internal", rows, query("", "", "_url_len:desc")), (std::vector<uint32_t>{0, 1, 2}));
}

TEST(TableValuesTest, InconsistentOrdersNeverBreakTheSort) {
  std::vector<PageResult> rows;
  // These titles have no consistent order. "9" is below "10" as a number, "10" is below "1a" as
  // text, and "1a" is below "9" as text, which closes a circle; "NaN" reads as a number that is
  // neither below nor above another. A plain std::sort with such a comparison has undefined
  // behaviour, so the pipeline must cope with it and still give every row once.
  const std::vector<std::string> titles = {"9", "10", "1a", "NaN", "", "2", "NaN", "b", "1e3", "-0", "inf", "a"};
  for (size_t i = 0; i < 400; ++i) {
    PageResult p = pageAt("https://s.test/" + std::to_string(i));
    // 7 and 12 have no common factor, so every 12 rows in a row use each title once, in a mixed
    // order, and the 400 rows hold each title more than 30 times.
    p.Title = titles[(i * 7) % titles.size()];
    rows.push_back(p);
  }
  for (const char* sort : {"title", "title:desc"}) {
    const auto at = page("internal", rows, query("", "", sort));
    ASSERT_EQ(at.size(), rows.size());
    // Sorted positions must be 0, 1, 2 and so on; a lost or doubled row would shift them. The size
    // is checked first, so the loop covers the whole list.
    std::vector<uint32_t> sorted = at;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);  // each row exactly once
  }
}

TEST(TableFiltersTest, TabDefaults) {
  struct Case {
    std::string tab;
    PageResult row;
    bool passes;
  };
  // Starts from a plain 200 page and lets the case change what it needs.
  auto with = [](auto set) {
    PageResult p = pageAt("https://s.test/");
    set(p);
    return p;
  };
  // With an empty filter a tab shows the rows its default rule picks. Titles pass when shorter
  // than 10 or longer than 70 characters, the empty one included, so 10 and 70 themselves do not.
  // The "h2" tab passes rows that have such headings, not rows that lack them. Indexed is compared
  // exactly, so "No" is not "no", while the content type ignores case. A tab without a rule passes
  // everything.
  const std::vector<Case> cases = {
      {"titles", with([](PageResult& p) { p.Title = ""; }), true},
      {"titles", with([](PageResult& p) { p.Title = "123456789"; }), true},
      {"titles", with([](PageResult& p) { p.Title = "1234567890"; }), false},
      {"titles", with([](PageResult& p) { p.Title = std::string(70, 'x'); }), false},
      {"titles", with([](PageResult& p) { p.Title = std::string(71, 'x'); }), true},
      {"titles", with([](PageResult& p) { p.Title = "Заголовок!"; }), false},  // 10 characters, 19 bytes
      {"descriptions", with([](PageResult& p) { p.Desc = std::string(50, 'd'); }), false},
      {"descriptions", with([](PageResult& p) { p.Desc = std::string(171, 'd'); }), true},
      {"h2", with([](PageResult& p) { p.H2Count = 1; }), true},
      {"h2", with([](PageResult&) {}), false},
      {"images", with([](PageResult& p) { p.ImgNoAlt = 2; }), true},
      {"content", with([](PageResult&) {}), false},
      {"content", with([](PageResult& p) { p.ContentType = "text/html"; }), true},
      {"keywords", with([](PageResult& p) { p.Title = "keywords"; }), false},
      {"hreflang", with([](PageResult& p) { p.Hreflang = "en x"; }), true},
      {"amp", with([](PageResult& p) { p.AMPHTML = "https://s.test/amp"; }), true},
      {"custom", with([](PageResult& p) { p.CustomHits = {"hit"}; }), true},
      {"custom", with([](PageResult&) {}), false},
      {"security", securePage(), false},
      {"sitemaps", with([](PageResult& p) { p.Title = "Sitemap"; }), true},
      {"sitemaps", with([](PageResult& p) { p.InSitemap = true; }), true},
      {"directives", with([](PageResult& p) { p.Indexed = "no"; }), true},
      {"directives", with([](PageResult& p) { p.Indexed = "No"; }), false},
      {"directives", with([](PageResult& p) { p.HTTPRefresh = "0;url=/"; }), true},
      {"javascript", with([](PageResult& p) { p.ContentType = "Application/JavaScript"; }), true},
      {"pagination", with([](PageResult& p) { p.RelPrev = "/1"; }), true},
      {"structured", with([](PageResult& p) { p.SchemaTypes = "Product"; }), true},
      {"internal", with([](PageResult&) {}), true},
      {"no-such-tab", with([](PageResult&) {}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(passes(c.tab, "", c.row), c.passes) << c.tab << " " << c.row.Title;
  // "all" is the default; "ALL" is no keyword and passes every row.
  const PageResult fine = with([](PageResult& p) { p.Title = "A fine title"; });
  // The title has 12 characters and so no finding: it fails the default rule, and passing with
  // "ALL" proves that the rule was not applied.
  EXPECT_FALSE(passes("titles", "all", fine));
  EXPECT_FALSE(passes("titles", " all ", fine));
  EXPECT_TRUE(passes("titles", "ALL", fine));
}

// One row for each case, mostly in pairs on the two sides of a limit. The tab counts as well as
// the word, because some keywords mean a different field on each tab.
TEST(TableFiltersTest, KeywordsOnPageRows) {
  struct Case {
    std::string tab, keyword;
    PageResult row;
    bool passes;
  };
  auto with = [](auto set) {
    PageResult p = pageAt("https://s.test/page");
    set(p);
    return p;
  };
  // The inner lambda takes s by copy, so it does not depend on the caller's variable.
  auto status = [&](int64_t s) { return with([s](PageResult& p) { p.Status = s; }); };
  // "missing" and "present" ask about the tab's own field, so on "internal" they pass nothing.
  // "below10" leaves out empty titles and "thin" leaves out 0 words, as those are absent rather
  // than short. A missing header counts only on a 200 page, and frame-ancestors in the CSP stands
  // in for XFrame. For "http" the scheme of the URL comes first, and IsHTTPS is asked only when
  // there is none. An unknown word passes the row.
  const std::vector<Case> cases = {
      {"internal", "2xx", status(204), true},
      {"internal", "2xx", status(301), false},
      {"internal", "3xx", status(301), true},
      {"internal", "4xx", status(404), true},
      {"internal", "5xx", status(503), true},
      {"security", "errors", status(404), true},
      {"security", "errors", securePage(), false},
      {"internal", "non200", status(500), true},
      {"internal", "broken", status(410), true},
      {"internal", "zero", status(0), true},
      {"internal", "zero", status(200), false},
      {"internal", "html", with([](PageResult& p) { p.ContentType = "text/HTML"; }), true},
      {"internal", "javascript", with([](PageResult& p) { p.URL = "https://s.test/a.json"; p.ContentType = "application/json"; }), true},
      {"internal", "unknown", with([](PageResult& p) { p.URL = "https://s.test/a.php"; }), true},
      {"internal", "images", with([](PageResult& p) { p.URL = "https://s.test/A.PNG"; }), true},
      {"internal", "fonts", with([](PageResult& p) { p.ContentType = "font/woff2"; }), true},
      {"internal", "other", with([](PageResult& p) { p.ContentType = "application/zip"; }), true},
      {"titles", "over70", with([](PageResult& p) { p.Title = std::string(71, 'x'); }), true},
      {"titles", "over70", with([](PageResult& p) { p.Title = std::string(70, 'x'); }), false},
      {"titles", "below10", with([](PageResult& p) { p.Title = "Кот"; }), true},
      {"titles", "below10", with([](PageResult& p) { p.Title = ""; }), false},
      {"titles", "below10", with([](PageResult& p) { p.Title = "1234567890"; }), false},
      {"descriptions", "over155", with([](PageResult& p) { p.Desc = std::string(156, 'x'); }), true},
      {"descriptions", "below70", with([](PageResult& p) { p.Desc = "short"; }), true},
      {"internal", "missing", with([](PageResult& p) { p.Title = ""; }), false},
      {"internal", "present", with([](PageResult& p) { p.Title = "x"; }), false},
      {"titles", "missing", with([](PageResult& p) { p.Title = "   "; }), true},
      {"canonicals", "present", with([](PageResult& p) { p.Canonical = "https://s.test/"; }), true},
      {"canonicals", "missing", with([](PageResult& p) { p.Canonical = "https://s.test/"; }), false},
      {"amp", "present", with([](PageResult& p) { p.AMPHTML = "/amp"; }), true},
      {"pagination", "missing", with([](PageResult&) {}), true},
      {"structured", "present", with([](PageResult& p) { p.HasSchema = true; }), true},
      {"images", "missingAlt", with([](PageResult& p) { p.ImgNoAlt = 1; }), true},
      {"images", "hasImages", with([](PageResult& p) { p.ImgCount = 1; }), true},
      {"content", "lowContent", with([](PageResult& p) { p.WordCount = 150; }), true},
      {"content", "thin", with([](PageResult& p) { p.WordCount = 150; }), true},
      {"content", "thin", with([](PageResult& p) { p.WordCount = 0; }), false},
      {"content", "lowReadability", with([](PageResult& p) { p.Readability = 30.5; }), true},
      {"content", "lowReadability", with([](PageResult& p) { p.Readability = 0; }), false},
      {"content", "lowReadability", with([](PageResult& p) { p.Readability = 45; }), false},
      {"directives", "noindex", with([](PageResult& p) { p.Indexed = "no"; }), true},
      {"security", "mixed", with([](PageResult& p) { p.MixedContent = 2; }), true},
      {"security", "insecureForms", with([](PageResult& p) { p.InsecureForms = 1; }), true},
      {"security", "http", with([](PageResult& p) { p.URL = "http://s.test/"; p.IsHTTPS = true; }), true},
      {"security", "http", with([](PageResult& p) { p.URL = "s.test/"; p.IsHTTPS = true; }), false},
      {"security", "http", with([](PageResult& p) { p.URL = "s.test/"; }), true},
      {"security", "missingHsts", [&] { PageResult p = securePage(); p.HSTS = " "; return p; }(), true},
      {"security", "missingHsts", [&] { PageResult p = securePage(); p.HSTS = ""; p.Status = 404; return p; }(), false},
      {"security", "missingCsp", [&] { PageResult p = securePage(); p.CSP = ""; return p; }(), true},
      {"security", "missingXContent", [&] { PageResult p = securePage(); p.XContent = ""; return p; }(), true},
      {"security", "missingReferrer", [&] { PageResult p = securePage(); p.Referrer = ""; return p; }(), true},
      {"security", "missingXFrame", [&] { PageResult p = securePage(); p.XFrame = ""; return p; }(), true},
      {"security", "missingXFrame",
       [&] { PageResult p = securePage(); p.XFrame = ""; p.CSP = "frame-ancestors 'none'"; return p; }(), false},
      {"mobile", "hasViewport", with([](PageResult& p) { p.Viewport = "width=device-width"; }), true},
      {"mobile", "missingViewport", with([](PageResult&) {}), true},
      {"pagination", "prev", with([](PageResult& p) { p.RelPrev = "/p/1"; }), true},
      {"pagination", "next", with([](PageResult& p) { p.RelPrev = "/p/1"; }), false},
      {"url", "tooLong", with([](PageResult& p) { p.URLIssues = {"uppercase", "too_long"}; }), true},
      {"url", "uppercase", with([](PageResult& p) { p.URLIssues = {"too_long"}; }), false},
      {"url", "encoded", with([](PageResult& p) { p.URLIssues = {"encoded_chars"}; }), true},
      {"url", "longSlug", with([](PageResult& p) { p.URLIssues = {"long_slug"}; }), true},
      {"url", "underscores", with([](PageResult& p) { p.URLIssues = {"underscores"}; }), true},
      {"url", "parameters", with([](PageResult& p) { p.URLIssues = {"parameters"}; }), true},
      {"external", "external", with([](PageResult& p) { p.IsExternal = true; }), true},
      {"internal", "external", with([](PageResult&) {}), false},
      {"internal", "no-such-keyword", with([](PageResult&) {}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(passes(c.tab, c.keyword, c.row), c.passes) << c.tab << " / " << c.keyword;

  // The security finding: https with the five headers has none, also with the frame protection
  // given by the CSP; the same page over http has one; a non-200 https page only through mixed
  // content or insecure forms.
  PageResult s = securePage();
  EXPECT_FALSE(passes("security", "", s));
  // The frame header goes, but the new CSP takes over its part, so the page still has no finding.
  s.XFrame = "";
  s.CSP = "default-src 'self'; frame-ancestors 'self'";
  EXPECT_FALSE(passes("security", "", s));
  // Only the scheme changes; the headers stay complete, so the finding comes from the URL alone.
  s.URL = "http://site.test/";
  EXPECT_TRUE(passes("security", "", s));
  // This page has none of the five headers, yet no finding, since they are not asked for on a 404.
  // One piece of mixed content is enough to bring it in.
  PageResult notFound = pageAt("https://site.test/x");
  notFound.Status = 404;
  EXPECT_FALSE(passes("security", "", notFound));
  notFound.MixedContent = 1;
  EXPECT_TRUE(passes("security", "", notFound));
}

TEST(TableFiltersTest, KeywordsOnLinksAndDiagnosticRows) {
  LinkRecord outside;
  outside.IsInternal = false;
  // Only the rel text says nofollow here and the flag stays unset, so the keyword has to find the
  // word inside Rel, in any case.
  LinkRecord nofollowRel;
  nofollowRel.IsInternal = true;
  nofollowRel.Rel = "NoFollow UGC";
  LinkRecord image;
  image.Type = "IMG";
  image.LinkType = "image";
  // Only the target's status is set. "broken" and "toError" look at the target, while "zero"
  // passes because the row's own status is still 0.
  LinkRecord target404;
  target404.TargetStatus = 404;
  struct LinkCase {
    std::string keyword;
    LinkRecord row;
    bool passes;
  };
  // "follow" is the opposite of "nofollow" and passes a link without any rel, such as the outside
  // one.
  for (const LinkCase& c : std::vector<LinkCase>{{"external", outside, true},
                                                 {"internal", outside, false},
                                                 {"external", nofollowRel, false},
                                                 {"nofollow", nofollowRel, true},
                                                 {"follow", nofollowRel, false},
                                                 {"follow", outside, true},
                                                 {"image", image, true},
                                                 {"canonical", image, false},
                                                 {"broken", target404, true},
                                                 {"toError", target404, true},
                                                 {"zero", target404, true},
                                                 {"3xx", target404, false}}) {
    EXPECT_EQ(passes("links", c.keyword, c.row), c.passes) << c.keyword;
  }

  // All rows start with status 301; the cases differ in issue, chain and final status. "zero"
  // therefore fails on them, as it asks for the first status.
  auto redirect = [](std::string issue, std::string detail, std::vector<std::string> chain, int64_t finalStatus) {
    RedirectIssue r;
    r.URL = "http://s.test/a";
    r.Issue = std::move(issue);
    r.Detail = std::move(detail);
    r.Chain = std::move(chain);
    r.Status = 301;
    r.FinalStatus = finalStatus;
    return r;
  };
  struct RedirectCase {
    std::string keyword;
    RedirectIssue row;
    bool passes;
  };
  // Three entries in the chain, which "chain" passes although the issue is named a loop; the rows
  // with two entries do not count as a chain.
  const RedirectIssue loop = redirect("redirect_loop", "", {"a", "b", "a"}, 301);
  // This detail and the next one both contain HTTP and HTTPS, so "httpHttps" and "httpsHttp" must
  // tell the direction, not just find the two words.
  const RedirectIssue toHttps = redirect("http_to_https", "HTTP URL redirects to HTTPS", {"a", "b"}, 200);
  const RedirectIssue toHttp = redirect("https_to_http", "HTTPS URL redirects to HTTP", {"a", "b"}, 200);
  // The issue and a final status of 0 agree here. The loop row ends at 301 and must fail
  // "toNoResponse".
  const RedirectIssue noResponse = redirect("redirect_to_no_response", "", {"a", "b"}, 0);
  const RedirectIssue nonIndexable = redirect("redirect_to_non_indexable", "", {"a", "b"}, 200);
  for (const RedirectCase& c : std::vector<RedirectCase>{{"loop", loop, true},
                                                         {"chain", loop, true},
                                                         {"chain", toHttps, false},
                                                         {"redirect", loop, true},
                                                         {"httpHttps", toHttps, true},
                                                         {"httpHttps", toHttp, false},
                                                         {"httpsHttp", toHttp, true},
                                                         {"toNoResponse", noResponse, true},
                                                         {"toNoResponse", loop, false},
                                                         {"toNonIndexable", nonIndexable, true},
                                                         {"nonIndexable", nonIndexable, true},
                                                         {"toNonIndexable", loop, false},
                                                         {"zero", loop, false}}) {
    EXPECT_EQ(passes("redirect-chains", c.keyword, c.row), c.passes) << c.keyword << " " << c.row.Issue;
  }

  // The issue and the flag are set apart, so it shows which of them a keyword follows.
  auto canonical = [](std::string issue, bool external) {
    CanonicalIssue c;
    c.URL = "https://s.test/";
    c.Issue = std::move(issue);
    c.External = external;
    return c;
  };
  struct CanonicalCase {
    std::string keyword;
    CanonicalIssue row;
    bool passes;
  };
  // "external" passes the issue canonical_to_external even with the flag unset, and fails a row
  // that has neither. "canonicalized" also takes in the loop, so one row can pass several
  // keywords.
  for (const CanonicalCase& c : std::vector<CanonicalCase>{{"external", canonical("canonical_to_external", true), true},
                                                           {"external", canonical("canonical_to_external", false), true},
                                                           {"external", canonical("canonical_chain", false), false},
                                                           {"redirected", canonical("canonical_to_redirected_url", false), true},
                                                           {"multiple", canonical("multiple_canonicals", false), true},
                                                           {"multiple", canonical("canonical_loop", false), false},
                                                           {"canonicalized", canonical("canonical_loop", false), true},
                                                           {"loop", canonical("canonical_loop", false), true}}) {
    EXPECT_EQ(passes("canonical-issues", c.keyword, c.row), c.passes) << c.keyword << " " << c.row.Issue;
  }

  auto hreflang = [](std::string issue) {
    HreflangIssue h;
    h.URL = "https://s.test/";
    h.Issue = std::move(issue);
    return h;
  };
  // The keywords are not the issue codes themselves ("missingReturn" stands for
  // missing_return_tag), so each pair is spelt out; the last row checks that one code does not
  // pass for another.
  for (const auto& [keyword, issue, want] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"missingReturn", "missing_return_tag", true},
           {"missingSelf", "missing_self_reference", true},
           {"redirected", "hreflang_to_redirected_url", true},
           {"invalidLang", "invalid_language", true},
           {"missingXDefault", "missing_x_default", true},
           {"missingXDefault", "missing_return_tag", false}}) {
    EXPECT_EQ(passes("hreflang-issues", keyword, hreflang(issue)), want) << keyword;
  }

  // The status is left at 0 at first, which the "zero" checks below rely on.
  SitemapIssue notCrawled;
  notCrawled.URL = "https://s.test/";
  notCrawled.Issue = "sitemap_url_not_crawled";
  EXPECT_TRUE(passes("sitemap-issues", "notCrawled", notCrawled));
  EXPECT_FALSE(passes("sitemap-issues", "notInSitemap", notCrawled));
  // "zero" passes rows without a status, not every row.
  EXPECT_TRUE(passes("sitemap-issues", "zero", notCrawled));
  // With a status the same row must drop out, which shows that the word is known: an unknown
  // keyword would pass it still.
  notCrawled.Status = 200;
  EXPECT_FALSE(passes("sitemap-issues", "zero", notCrawled));
}

TEST(TableFiltersTest, DuplicatesAndSearch) {
  std::vector<PageResult> rows;
  // The first two titles are equal once blanks and case are dropped; the two empty ones must not
  // count as duplicates of each other.
  for (const char* t : {"Home", " home ", "Other", "", ""}) {
    PageResult p = pageAt("https://s.test/" + std::to_string(rows.size()));
    p.Title = t;
    rows.push_back(p);
  }
  // Both rows of the pair are shown, not only the second one, since the duplicates are gathered
  // over the whole list before a row is judged.
  EXPECT_EQ(page("titles", rows, query("duplicate")), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(page("titleDupes", rows, query("duplicate")), (std::vector<uint32_t>{0, 1}));
  // Other tabs test the issue text instead.
  EXPECT_TRUE(page("internal", rows, query("duplicate")).empty());

  PageResult p = pageAt("https://s.test/");
  p.Title = "My PAGE";
  EXPECT_TRUE(passes("internal", "", p, "page"));
  // Only values are searched: "title" is the key of the field and stands in none of them.
  EXPECT_FALSE(passes("internal", "", p, "title"));
  // Numbers are searched as their text, so the status 200 is found.
  EXPECT_TRUE(passes("internal", "", p, "200"));
  p.Title = "Главная СТРАНИЦА";
  // Lower case is applied to Cyrillic letters too, not just to ASCII.
  EXPECT_TRUE(passes("internal", "", p, "страница"));
  p.URLIssues = {"too_long", "uppercase"};
  // The two items alone give "too_long uppercase", which does not hold this text; it is found only
  // because the list follows itself in the search text.
  EXPECT_TRUE(passes("internal", "", p, "too_long uppercase too_long"));  // list items appear twice

  IssueRecord issue;
  issue.Code = "thin_content";
  // Both objects hold the word, so the search below fails if either of them gets into the search
  // text; the code of the same row is still found.
  issue.Evidence = {{"secret", "needle"}};
  issue.Data = {{"x", "needle"}};
  EXPECT_FALSE(passes("issues", "", issue, "needle"));
  EXPECT_TRUE(passes("issues", "", issue, "thin_content"));

  // A very long search text costs time linear in its length.
  EXPECT_FALSE(passes("internal", "", p, std::string(100000, 'a')));

  // Paging of five passing rows.
  std::vector<PageResult> five(5, pageAt("https://s.test/"));
  const PageOutcome two = fastPage("internal", five, query("", "", "", 0, 2));
  EXPECT_EQ(two.positions.size(), 2u);
  // The total counts all rows that pass, not those on the page, so paging can tell that more
  // follow.
  EXPECT_EQ(two.total, 5);
  // An offset equal to the number of rows is already past the end: the page is empty and the total
  // unchanged.
  const PageOutcome past = fastPage("internal", five, query("", "", "", 5, 2));
  EXPECT_TRUE(past.positions.empty());
  EXPECT_EQ(past.total, 5);
  // An empty list must give a total of 0 without any row being loaded.
  EXPECT_EQ(fastPage("internal", std::vector<PageResult>{}, query("errors")).total, 0);
}

TEST(TableFiltersTest, TotalsOfAView) {
  CrawlDataView v;
  std::vector<PageResult> pages;
  for (int i = 0; i < 3; ++i) {
    PageResult p = pageAt("https://s.test/" + std::to_string(i));
    // The first title is empty and the other two have 25 characters, within 10 to 70, so exactly
    // one row counts for "titles". The heading counts 0, 1 and 2 leave two rows for "h2".
    p.Title = i == 0 ? "" : "A title of a sound length";
    p.H2Count = i;
    pages.push_back(p);
  }
  v.Internal = PageRows(pages);
  const auto totals = tableTotalsForView(v);
  // These keys have to be there even when their list is empty, so a reader can rely on finding a
  // 0.
  for (const char* key : {"internal", "errors", "titleDupes", "descDupes", "external", "links", "issues", "compare",
                          "redirect-chains", "canonical-issues", "hreflang-issues", "sitemap-issues"}) {
    EXPECT_TRUE(totals.contains(key)) << key;
  }
  EXPECT_EQ(totals.at("internal"), 3);
  EXPECT_EQ(totals.at("links"), 0);
  EXPECT_EQ(totals.at("titles"), 1);
  EXPECT_EQ(totals.at("h2"), 2);
  // This tab has no condition that these pages fail, so all three count.
  EXPECT_EQ(totals.at("response"), 3);
  // A page tab whose rule picks no row is left out of the totals instead of standing there with 0,
  // unlike the lists checked above.
  EXPECT_FALSE(totals.contains("hreflang"));
  EXPECT_FALSE(totals.contains("keywords"));
}
