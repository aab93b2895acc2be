/*
 * Checks the HTML parser through what a page walk reads from its trees. One group pads documents
 * so that a character reference falls across the point where the parser's input is cut into
 * pieces, and expects the decoded character in links and headings. The other has many threads hold
 * pooled parsers at once and expects separate parsers, unmixed documents and an empty pool once
 * the threads have ended.
 */
#include "crawler/html_parser.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crawler/html_extract.h"

namespace {

constexpr size_t kPiece = 16 * 1024;  // the parser's feed size

struct Walked {
  zv::PageResult row;
  zv::PageWalk walk;
};

// Stops after the walk, without completing the row, so only fields the walk itself fills can be
// checked. A null tree fails the test but is not walked.
Walked walk(const std::string& html) {
  Walked w;
  w.row.URL = "https://site.ru/page";
  w.row.IsHTTPS = true;
  zv::CrawlOptions opts;
  myhtml_tree_t* tree = zv::HTMLParser::forThread().parse(html);
  EXPECT_NE(tree, nullptr);
  if (tree) zv::walkPageTree(tree, "https://site.ru/", opts, w.row, w.walk);
  return w;
}

// A document whose reference (from its "&") ends with its ";" at byte `semicolon`.
std::string withReferenceEndingAt(const std::string& before, const std::string& ref, const std::string& after,
                                  size_t semicolon) {
  // `before` must start with "</p>": its first four characters are cut off below because the
  // padding paragraph is closed there already. The sizes still add up, since pad subtracts the
  // full length of `before`. For "&#64;" with its ";" at 16384 the "&" lands at 16380. `semicolon`
  // must leave room for head and `before`, or the unsigned pad wraps around.
  std::string head = "<!doctype html><html><head><title>t</title></head><body><p>";
  size_t refStart = semicolon + 1 - ref.size();
  size_t pad = refStart - head.size() - before.size();
  return head + std::string(pad, 'x') + "</p>" + before.substr(4) + ref + after;
}

}  // namespace

TEST(HTMLParser, EmptyAndBlankDocumentsParse) {
  // Each must still give a tree, with an empty title and no links.
  for (const std::string html : {"", " ", "\n\n"}) {
    auto w = walk(html);
    EXPECT_EQ(w.row.Title, "") << '"' << html << '"';
    EXPECT_TRUE(w.walk.linkRecords.empty());
  }
  // The parser is still usable afterwards.
  auto w = walk("<title>After</title>");
  EXPECT_EQ(w.row.Title, "After");
}

TEST(HTMLParser, NumericReferencesSurviveEveryFeedBoundary) {
  struct Case {
    std::string before, ref, after;
  };
  // Each case is a link whose query holds the reference.
  const Case cases[] = {
      {"</p><a href=\"https://site.ru/issue?", "&#64;", "action=redirect&amp;bpo=9147\">x</a>"},
      {"</p><a href=\"https://site.ru/issue?", "&#x40;", "action=redirect&amp;bpo=9147\">x</a>"},
      {"</p><a href=\"https://site.ru/issue?", "&#0064;", "action=redirect&amp;bpo=9147\">x</a>"},
  };
  // The "&amp;" after the tested reference is decoded too, so the query ends in a plain
  // "&bpo=9147".
  const std::string want = "https://site.ru/issue?@action=redirect&bpo=9147";
  for (const auto& c : cases) {
    for (size_t boundary : {kPiece, 2 * kPiece}) {
      // Fourteen positions around the cut. For the five-byte "&#64;" the first lies wholly before
      // it, and at boundary + 3 only the "&" does, so each split inside the reference is tried.
      for (size_t semicolon = boundary - 10; semicolon <= boundary + 3; ++semicolon) {
        std::string html = withReferenceEndingAt(c.before, c.ref, c.after, semicolon);
        // Checks the builder itself: were the padding off, the reference would miss the boundary
        // and the test would pass for nothing.
        ASSERT_EQ(html[semicolon], ';');
        auto w = walk(html);
        ASSERT_EQ(w.walk.linkRecords.size(), 1u) << c.ref << " at " << semicolon;
        EXPECT_EQ(w.walk.linkRecords[0].Target, want) << c.ref << " at " << semicolon;
      }
    }
  }
}

TEST(HTMLParser, ReferencesInTextSurviveEveryFeedBoundary) {
  for (const std::string ref : {"&#64;", "&#x40;", "&amp;"}) {
    const std::string decoded = ref == "&amp;" ? "&" : "@";
    for (size_t semicolon = kPiece - 10; semicolon <= kPiece + 3; ++semicolon) {
      std::string html = withReferenceEndingAt("</p><h1>A", ref, "B</h1>", semicolon);
      auto w = walk(html);
      // The letters on both sides show that no neighbouring character is lost or doubled at the
      // cut.
      EXPECT_EQ(w.row.H1, "A" + decoded + "B") << ref << " at " << semicolon;
    }
  }
}

// More threads than the processor has cores hold a borrowed parser at the same moment (as the
// crawl's workers may, through a page's rendering): each has a parser of its own, none waits
// forever, and once the threads have ended the pool holds no parser.
TEST(BorrowedHTMLParser, ConcurrentBorrowersEachHaveTheirOwnAndTheLastToEndFreesThem) {
  // hardware_concurrency may return 0 when the number is unknown; max then gives 1 + 3 = 4
  // threads.
  const size_t threads = std::max(1u, std::thread::hardware_concurrency()) + 3;
  std::latch allHolding(static_cast<std::ptrdiff_t>(threads));
  std::mutex mu;
  std::set<const zv::HTMLParser*> held;
  std::vector<std::string> titles(threads);
  std::vector<std::thread> running;
  for (size_t i = 0; i < threads; ++i) {
    running.emplace_back([&, i] {
      const std::string own = "Page " + std::to_string(i);
      for (int round = 0; round < 3; ++round) {
        zv::BorrowedHTMLParser parser;
        myhtml_tree_t* tree = parser->parse("<title>" + own + "</title><p>" + std::string(i * 100, 'x'));
        // Only the first round meets at the latch, because a std::latch counts down once and
        // cannot be used again.
        if (round == 0) {
          {
            // The lock ends with this block, before the wait. Held through the wait, it would keep
            // the other threads from arriving and the test would hang.
            std::lock_guard<std::mutex> lk(mu);
            held.insert(&*parser);
          }
          // No thread goes on until all hold a parser, so equal addresses in the set could only
          // mean a shared one.
          allHolding.arrive_and_wait();
        }
        zv::PageResult row;
        zv::PageWalk walk;
        zv::CrawlOptions opts;
        if (tree) zv::walkPageTree(tree, "https://site.ru/", opts, row, walk);
        // Each thread writes only its own slot, so no lock is needed; an empty slot means that
        // every round read the right title.
        if (row.Title != own) titles[i] = row.Title;  // another thread's document, or none
      }
    });
  }
  // Joining first makes it valid to read the set without the lock and to expect an empty pool.
  for (auto& t : running) t.join();
  EXPECT_EQ(held.size(), threads);
  for (size_t i = 0; i < threads; ++i) EXPECT_EQ(titles[i], "") << "thread " << i;
  EXPECT_EQ(zv::BorrowedHTMLParser::pooledParsers(), 0u);
}
