// The facts of page rows kept between table requests: they follow a growing list, forget a
// list that went or was replaced, stay within their bound, and never change a page of rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/row_facts_cache.h"
#include "api/table_pipeline.h"
#include "state/page_rows.h"

using namespace zv;
using namespace zv::table;

namespace {

SharedPage page(const std::string& url, const std::string& title, int64_t status = 200) {
  auto p = std::make_shared<PageResult>();
  p->URL = url;
  p->Title = title;
  p->Status = status;
  p->TextSnippet = std::string(200, 's') + " " + title;
  p->TextSnippet.pack();
  return p;
}

PageRows rowsOf(const PageList& list) { return PageRows(list.view(), 0, list.size()); }

// A page of the rows through the kept facts, and the same without them.
struct TwoWays {
  PageOutcome kept, plain;
};
TwoWays pageOf(RowFactsCache& cache, const PageRows& rows, TableQuery q) {
  TwoWays out;
  RecordRow<PageResult> row;
  auto load = [&](size_t i, RecordRow<PageResult>& r) { r.reset(rows.page(i), rows.inlinks(i)); };
  {
    RowFactsCache::Lease facts = cache.lease(rows);
    out.kept = filterSortPage(q.tab, rows.size(), row, load, q, facts);
  }
  out.plain = filterSortPage(q.tab, rows.size(), row, load, q);
  return out;
}

TableQuery search(const std::string& text, const std::string& tab = "internal") {
  TableQuery q;
  q.tab = tab;
  q.search = text;
  q.limit = 1000;
  return q;
}

}  // namespace

TEST(RowFactsCacheTest, FollowsAGrowingListAndForgetsItWhenItGoes) {
  RowFactsCache cache;
  auto list = std::make_unique<PageList>();
  list->push_back(page("https://s.test/1", "Распродажа"));
  list->push_back(page("https://s.test/2", "Каталог"));
  const PageRows first = rowsOf(*list);
  TwoWays a = pageOf(cache, first, search("каталог"));
  EXPECT_EQ(a.kept.positions, (std::vector<uint32_t>{1}));
  EXPECT_EQ(cache.rowsKept(), 2u);

  // Rows appended since: the same list, its new rows' facts worked out when first asked for.
  list->push_back(page("https://s.test/3", "Новый каталог"));
  list->push_back(page("https://s.test/4", "x"));  // too short a title: on the titles tab
  const PageRows grown = rowsOf(*list);
  a = pageOf(cache, grown, search("каталог"));
  EXPECT_EQ(a.kept.positions, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(a.kept.positions, a.plain.positions);
  a = pageOf(cache, grown, search("", "titles"));
  EXPECT_EQ(a.kept.positions, a.plain.positions);
  EXPECT_EQ(a.kept.total, 2);  // "Каталог" (7 characters) and "x"
  EXPECT_EQ(cache.listsKept(), 1u);
  EXPECT_EQ(cache.rowsKept(), 4u);
  // A copy of part of the list shares its facts.
  const PageRows tail(list->view(), 2, 2);
  a = pageOf(cache, tail, search("каталог"));
  EXPECT_EQ(a.kept.positions, (std::vector<uint32_t>{0}));
  EXPECT_EQ(cache.listsKept(), 1u);

  // Another list is read afresh.
  PageList other;
  other.push_back(page("https://s.test/9", "Другое"));
  other.push_back(page("https://s.test/10", "Каталог и распродажа"));
  const PageRows replaced = rowsOf(other);
  a = pageOf(cache, replaced, search("распродажа"));
  EXPECT_EQ(a.kept.positions, (std::vector<uint32_t>{1}));
  EXPECT_EQ(a.kept.positions, a.plain.positions);
  EXPECT_EQ(cache.listsKept(), 2u);

  // A list whose every copy went is forgotten at the next lease.
  {
    PageList gone;
    gone.push_back(page("https://s.test/gone", "Ушла"));
    pageOf(cache, rowsOf(gone), search("ушла"));
    EXPECT_EQ(cache.listsKept(), 3u);
  }
  list.reset();
  pageOf(cache, replaced, search("распродажа"));
  EXPECT_EQ(cache.listsKept(), 2u);  // the copies above still hold the first list
}

TEST(RowFactsCacheTest, StaysWithinItsBound) {
  RowFactsCache cache(5);
  PageList a, b, big;
  for (int i = 0; i < 4; ++i) a.push_back(page("https://a.test/" + std::to_string(i), "Страница " + std::to_string(i)));
  for (int i = 0; i < 3; ++i) b.push_back(page("https://b.test/" + std::to_string(i), "Страница " + std::to_string(i)));
  for (int i = 0; i < 8; ++i) big.push_back(page("https://c.test/" + std::to_string(i), "Страница " + std::to_string(i)));
  pageOf(cache, rowsOf(a), search("страница"));
  EXPECT_EQ(cache.rowsKept(), 4u);
  // The list used longest ago makes room for the next.
  pageOf(cache, rowsOf(b), search("страница"));
  EXPECT_EQ(cache.listsKept(), 1u);
  EXPECT_EQ(cache.rowsKept(), 3u);
  // A list larger than the bound keeps facts of its first rows; the rest are read directly.
  for (const char* q : {"страница", "страница 7", "c.test/6", "nothing"}) {
    const TwoWays t = pageOf(cache, rowsOf(big), search(q));
    EXPECT_EQ(t.kept.positions, t.plain.positions) << q;
    EXPECT_EQ(t.kept.total, t.plain.total) << q;
  }
  EXPECT_EQ(cache.rowsKept(), 5u);
  const PageRows bigRows = rowsOf(big);
  RowFactsCache::Lease facts = cache.lease(bigRows);
  EXPECT_NE(facts(4, kAllFacts), nullptr);
  EXPECT_EQ(facts(5, kAllFacts), nullptr);
}

TEST(RowFactsCacheTest, WorksOutEachPartWhenFirstNeeded) {
  RowFactsCache cache;
  PageList list;
  list.push_back(page("https://s.test/1", "Каталог"));
  // The totals need the tab defaults alone; a search then adds the grams to them.
  TableQuery titles = search("", "titles");
  EXPECT_EQ(pageOf(cache, rowsOf(list), titles).kept.total, 1);
  const PageRows rows = rowsOf(list);
  RowFactsCache::Lease facts = cache.lease(rows);
  EXPECT_TRUE(facts(0, kTabFacts)->has(kTabFacts));
  EXPECT_FALSE(facts(0, kTabFacts)->has(kSearchFacts));
  const RowFacts* both = facts(0, kSearchFacts);
  EXPECT_TRUE(both->has(kAllFacts));
  EXPECT_TRUE(both->passesTabRule(TabRule::Titles));
}

namespace {

// Rows whose texts meet at their edges ("…Зима" then "Лето…"), repeat in other letter cases and
// sit in list items (the crawl path), with a number and a flag beside them.
SharedPage textPage(int i) {
  static const std::vector<std::string> titles = {"Зимняя РАСПРОДАЖА", "Winter Sale", "winterSALE", "Ёлка и ёж",
                                                  "a\xff" "b", "Лето", "", "WINTER"};
  auto p = std::make_shared<PageResult>();
  p->URL = "https://s.test/Каталог/" + std::to_string(i);
  p->Title = titles[static_cast<size_t>(i) % titles.size()];
  p->Desc = i % 3 == 0 ? "…Зима" : "Лето… winter";
  p->H1 = i % 5 == 0 ? "ЗИМА" : "";
  p->Status = i % 7 == 0 ? 404 : 200;
  p->WordCount = 100 + i;
  p->InSitemap = i % 2 == 0;
  p->CrawlPath = {"https://s.test/", "https://s.test/Зима/" + std::to_string(i)};
  p->CrawlPath.pack();
  p->TextSnippet = i % 4 == 0 ? "снег и WINTER" : "лето";
  p->TextSnippet.pack();
  return p;
}

}  // namespace

TEST(RowFactsCacheTest, KeptTextsAndOrdersAnswerExactlyAsTheWalk) {
  const std::vector<std::string> searches = {"winter", "зима", "зималето", "ёж", "распродажа", "s.test/каталог/1",
                                             "a\xef\xbf\xbd" "b", "нет такого", "winter sale", "ab", "1", "true",
                                             std::string("зи\0ма", 9), "е", "/"};
  const std::vector<std::string> filters = {"", "all", "2xx", "4xx", "missing"};
  const std::vector<std::string> tabs = {"internal", "titles", "h2", "sitemaps", "errors"};
  const std::vector<std::string> sorts = {"", "title:desc", "url", "_tlen:desc", "inlinks_count:desc", "word_count"};
  // The default bound, and one that keeps the texts of the first rows only.
  for (size_t bound : {RowFactsCache::kDefaultMaxTextBytes, size_t{3000}}) {
    RowFactsCache cache(RowFactsCache::kDefaultMaxRows, bound);
    PageList list;
    for (int i = 0; i < 150; ++i) list.push_back(textPage(i));
    for (int round = 0; round < 2; ++round) {
      const PageRows rows = rowsOf(list);
      const PageRows tail(list.view(), 40, list.size() - 40);
      for (const PageRows* r : {&rows, &tail}) {
        for (const std::string& s : searches) {
          for (const std::string& filter : filters) {
            for (const std::string& tab : tabs) {
              for (const std::string& sort : sorts) {
                TableQuery q = search(s, tab);
                q.filter = filter;
                q.sort = sort;
                q.offset = s.size() % 3;
                const TwoWays t = pageOf(cache, *r, q);
                EXPECT_EQ(t.kept.total, t.plain.total) << bound << " " << s << " " << filter << " " << tab << " " << sort;
                EXPECT_EQ(t.kept.positions, t.plain.positions) << bound << " " << s << " " << filter << " " << tab;
              }
            }
          }
        }
      }
      EXPECT_GT(cache.textBytesKept(), 0u);
      EXPECT_LE(cache.textBytesKept(), bound + 1000);
      // The list grows: the new rows' texts are made when next searched.
      for (int i = 150; i < 230; ++i) list.push_back(textPage(i));
    }
  }

  // A search of texts alone is decided for every row of the list, a search the texts cannot
  // decide for none.
  RowFactsCache cache;
  PageList list;
  for (int i = 0; i < 20; ++i) list.push_back(textPage(i));
  const PageRows rows = rowsOf(list);
  RowFactsCache::Lease lease = cache.lease(rows);
  auto holding = [&](std::string_view q) {
    size_t n = 0;
    for (size_t i = 0; i < rows.size(); ++i) n += lease.textsHold(i, q);
    return n;
  };
  EXPECT_EQ(lease.keptTexts("зималето"), 20u);
  EXPECT_EQ(holding("зималето"), 0u);
  EXPECT_GT(holding("winter"), 10u);
  EXPECT_EQ(lease.keptTexts(std::string("a\0b", 3)), 0u);

  // A sort of the whole list is kept; one by the copy's inlink counts never is.
  const auto byURL = lease.sortedOrder(SortRequest{"url", false}, [&](size_t i, SortKey& k) {
    std::string buf;
    makeSortKey(Value::ofText(rows.page(i).URL), k, buf);
  });
  ASSERT_NE(byURL, nullptr);
  EXPECT_EQ(byURL->size(), 20u);
  EXPECT_EQ(lease.sortedOrder(SortRequest{"url", false}, [](size_t, SortKey&) { FAIL() << "made again"; }), byURL);
  EXPECT_EQ(lease.sortedOrder(SortRequest{"inlinks_count", true}, [](size_t, SortKey&) {}), nullptr);
}
