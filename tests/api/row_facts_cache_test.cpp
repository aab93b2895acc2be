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
