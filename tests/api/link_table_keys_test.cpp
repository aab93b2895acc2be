// The kept search and sort keys of the links table against the record-by-record walk: every
// page they answer must be the walk's, position for position, and they must answer the common
// requests (a word searched, a text column sorted) rather than leave them all to the walk.

#include "api/link_table_keys.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "api/table_pipeline.h"
#include "api/table_rows.h"
#include "state/link_list.h"

using namespace zv;

namespace {

// Anchors of words, of numbers alone, or of both (which the keys leave to the walk to sort).
enum class Anchors { Words, Numbers, Mixed };

std::vector<LinkRecord> generatedLinks(std::mt19937& rng, size_t n, Anchors anchors) {
  std::vector<std::string> words = {"Summer sale", "summer", "SUMMER", "Winter", "Лето", "ЛЕТО в городе", "",
                                    " spaced ", "home", "Home", "a\xff", "zebra", "Ёж"};
  if (anchors == Anchors::Mixed) words.insert(words.end(), {"10", "9"});
  const std::vector<std::string> numbers = {"10", "9", "1e3", "-2", "0.5", "100"};
  const std::vector<std::string> types = {"link", "image", "redirect", "canonical", "script"};
  std::vector<LinkRecord> out;
  for (size_t i = 0; i < n; ++i) {
    LinkRecord l;
    l.Source = "https://site.test/p" + std::to_string(rng() % 40);
    l.SourceURL = l.Source;
    l.Target = "https://site.test/" + words[rng() % words.size()];
    l.TargetURL = l.Target;
    l.NormalizedTarget = l.Target;
    l.Anchor = anchors == Anchors::Numbers ? numbers[rng() % numbers.size()] : words[rng() % words.size()];
    l.ImageAlt = rng() % 5 == 0 ? words[rng() % words.size()] : "";
    l.Text = words[rng() % words.size()];
    l.Rel = rng() % 3 == 0 ? "nofollow" : "";
    l.Type = types[rng() % types.size()];
    l.LinkType = l.Type;
    l.SourceTitle = "Page " + words[rng() % words.size()];
    l.Status = static_cast<int64_t>(rng() % 3 == 0 ? 404 : 200);
    l.Depth = static_cast<int64_t>(rng() % 5);
    l.IsInternal = rng() % 2 == 0;
    l.Nofollow = !l.Rel.empty();
    out.push_back(std::move(l));
  }
  return out;
}

table::PageOutcome walk(const LinkList::View& links, const TableQuery& q) {
  table::RecordRow<LinkRecord> row;
  LinkRecord record;
  auto load = [&](size_t i, table::RecordRow<LinkRecord>& rr) {
    links.read(i, record);
    rr.reset(record);
  };
  return table::filterSortPage(q.tab, links.size(), row, load, q);
}

}  // namespace

TEST(LinkTableKeys, AnswerExactlyAsTheWalk) {
  std::mt19937 rng(38);
  const std::vector<std::string> searches = {"", "summer", "лето", "home", "ome", "zebra", "nothing-here", "e",
                                             "10", "true", "summer sale", "ёж", "site.test/p1", "page"};
  const std::vector<std::string> sorts = {"", "anchor", "anchor:desc", "target:asc", "source_title:desc", "text",
                                          "status", "depth:desc", "is_internal", "_url_len", "no_such_field"};
  const std::vector<std::string> filters = {"", "all", "internal", "external", "nofollow"};
  size_t answered = 0, compared = 0;
  for (Anchors anchors : {Anchors::Words, Anchors::Numbers, Anchors::Mixed}) {
    LinkList list(generatedLinks(rng, 3000, anchors));
    const LinkList::View links = list.view();
    LinkTableKeys keys;
    for (const std::string& search : searches) {
      for (const std::string& sort : sorts) {
        for (const std::string& filter : filters) {
          TableQuery q;
          q.tab = "links";
          q.search = search;
          q.sort = sort;
          q.filter = filter;
          q.offset = static_cast<int64_t>(rng() % 4 == 0 ? 0 : rng() % 700);
          q.limit = 1 + static_cast<int64_t>(rng() % 300);
          const std::optional<table::PageOutcome> kept = keys.page(links, q);
          ++compared;
          if (!kept) continue;
          ++answered;
          const table::PageOutcome want = walk(links, q);
          EXPECT_EQ(kept->total, want.total) << search << " | " << sort << " | " << filter << " | " << static_cast<int>(anchors);
          EXPECT_EQ(kept->positions, want.positions) << search << " | " << sort << " | " << filter << " | " << static_cast<int>(anchors);
        }
      }
    }
  }
  EXPECT_GT(answered, compared / 8);  // filter keywords are the walk's

  // The common requests are answered by the keys, also after the list has grown.
  LinkList list(generatedLinks(rng, 500, Anchors::Words));
  LinkTableKeys keys;
  TableQuery q;
  q.tab = "links";
  q.search = "summer";
  q.sort = "anchor:desc";
  q.limit = 50;
  ASSERT_TRUE(keys.page(list.view(), q));
  for (LinkRecord& l : generatedLinks(rng, 200, Anchors::Words)) list.push_back(std::move(l));
  const std::optional<table::PageOutcome> grown = keys.page(list.view(), q);
  ASSERT_TRUE(grown);
  const table::PageOutcome want = walk(list.view(), q);
  EXPECT_EQ(grown->total, want.total);
  EXPECT_EQ(grown->positions, want.positions);
}

// The end of a crawl gives the records their enriched texts either in a new list that starts with
// the old one's texts or where they stand: the texts (and so the kept keys' list) are the same,
// the record count too, yet every kept sort order is out of date.
TEST(LinkTableKeys, SortOrdersFollowRecordsChangedUnderTheSameTexts) {
  std::mt19937 rng(39);
  TableQuery q;
  q.tab = "links";
  q.sort = "anchor:desc";
  q.limit = 400;
  auto expectWalk = [&](LinkTableKeys& keys, const LinkList::View& links, const char* what) {
    const std::optional<table::PageOutcome> kept = keys.page(links, q);
    ASSERT_TRUE(kept) << what;
    const table::PageOutcome want = walk(links, q);
    EXPECT_EQ(kept->total, want.total) << what;
    EXPECT_EQ(kept->positions, want.positions) << what;
  };
  // More distinct texts than one chunk of them holds, as in any real crawl: the first chunk is
  // then shared by the old list and the one made with its texts.
  auto manyTexts = [&] {
    std::vector<LinkRecord> links = generatedLinks(rng, 2000, Anchors::Words);
    for (size_t i = 0; i < links.size(); ++i) links[i].Text = "text " + std::to_string(i);
    return links;
  };
  // Every record's anchor becomes the next text of the list (some other text of the list).
  auto shifted = [](LinkList::Stored s, size_t texts) {
    s.Anchor = static_cast<uint32_t>((s.Anchor + 1) % texts);
    return s;
  };

  {  // a new list made with the old one's texts
    LinkList list(manyTexts());
    const LinkList::View before = list.view();
    LinkTableKeys keys;
    expectWalk(keys, before, "before");
    LinkList enriched = LinkList::withTextsOf(before);
    enriched.assignRecords(before.size(), [&](size_t k) { return shifted(before.stored(k), before.textCount()); });
    const LinkList::View after = enriched.view();
    ASSERT_EQ(after.textsIdentity(), before.textsIdentity());
    expectWalk(keys, after, "new list, same texts");
  }
  {  // the records changed where they stand, while an earlier view is still read
    LinkList list(manyTexts());
    const LinkList::View before = list.view();
    LinkTableKeys keys;
    expectWalk(keys, before, "before");
    const size_t texts = before.textCount();
    list.updateInPlace(LinkList::withTextsOf(before), [&](LinkList::Stored& s, LinkList&) { s = shifted(s, texts); });
    expectWalk(keys, list.view(), "changed in place");
    expectWalk(keys, before, "the earlier view again");
  }
}
