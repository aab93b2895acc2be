// Races between the state's writers and readers. Also built on its own under ThreadSanitizer
// (see ctest.cmake next to this file).

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "base/strfmt.h"
#include "state/state.h"
#include "state/types_json.h"

namespace zv {
namespace {

// The readers of packed text derive their lengths from this number and the reset test its row
// limit, so a change here reaches both.
constexpr int kThreads = 8;

// Runs fn(i) on kThreads threads released at the same moment.
template <class F>
void race(F fn) {
  // The barrier holds the threads until the last one has started; otherwise early threads could
  // finish before the others begin, and nothing would race.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      fn(i);
    });
  // Joining here keeps everything fn captured by reference alive until the last thread is done.
  for (auto& t : threads) t.join();
}

// A stored row is shared by the "rows" events, the API and the crawl file writer at once: each
// reader of a packed text or list inflates it on its own.
TEST(StateConcurrency, ReadersOfOnePackedText) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += strf("<li>строка %d</li>\n", i);
  auto row = std::make_shared<PageResult>();
  row->URL = "https://a.test/";
  row->SourceHTML = text;
  row->TextSnippet = text;
  std::vector<std::string> path;
  for (int i = 0; i < 50; ++i) path.push_back(strf("https://a.test/level-%d/", i));
  row->CrawlPath = path;
  // Packing has to succeed, or the readers below would race on plain text and prove nothing about
  // inflating.
  ASSERT_TRUE(row->SourceHTML.pack());
  ASSERT_TRUE(row->TextSnippet.pack());
  ASSERT_TRUE(row->CrawlPath.pack());
  const SharedPage shared = row;
  // The twin gets plain text back in its three packed fields, so the expected JSON is written
  // without inflating.
  PageResult plain = *shared;
  plain.SourceHTML = text;
  plain.TextSnippet = text;
  plain.CrawlPath = path;
  const std::string want = json::toJSON(plain);
  race([&](int i) {
    // Each thread passes its own buffer, so that the threads share the row and not the buffer.
    std::string scratch;
    // From 100 bytes for thread 0 to 800 for thread 7. The count is in bytes, so a cut may fall
    // inside a Cyrillic letter.
    const size_t n = 100 * static_cast<size_t>(i + 1);
    for (int k = 0; k < 20; ++k) {
      EXPECT_EQ(shared->SourceHTML.view(scratch, n), std::string_view(text).substr(0, n));
      EXPECT_EQ(shared->TextSnippet.str(), text);
      EXPECT_EQ(shared->CrawlPath.list(), path);
      EXPECT_EQ(*shared, plain);
      EXPECT_EQ(json::toJSON(*shared), want);
    }
  });
}

TEST(StateConcurrency, ClaimRacingClaim) {
  InlinkRegistry registry;
  AppState state(registry);
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> won{0};
    race([&](int) {
      if (state.claimCrawl()) ++won;
      (void)state.progressSnapshot();
      (void)state.running();
    });
    // One of the eight claims must win; clearRunning() then frees the state for the next round.
    ASSERT_EQ(won.load(), 1) << "round " << round;
    EXPECT_TRUE(state.running());
    state.clearRunning();
  }
}

TEST(StateConcurrency, StopRacingStop) {
  InlinkRegistry registry;
  AppState state(registry);
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(state.claimCrawl());
    StopView stop = state.currentStopChannel();
    std::atomic<int> closed{0};
    std::atomic<int> woke{0};
    std::thread waiter([&] {
      // The time limit turns a lost wake-up into woke == 0 instead of a test that hangs.
      if (stop->waitFor(std::chrono::seconds(10))) ++woke;
    });
    race([&](int) {
      if (state.requestStop()) ++closed;
      (void)state.currentStopChannel();
    });
    // The waiter uses stop and woke, so it must end before woke is checked and both go out of
    // scope.
    waiter.join();
    ASSERT_EQ(closed.load(), 1) << "round " << round;
    EXPECT_EQ(woke.load(), 1);
    state.clearRunning();
  }
}

TEST(StateConcurrency, AppendsRacingCopies) {
  InlinkRegistry registry;
  AppState state(registry);
  constexpr int kRows = 2000;
  auto client = std::make_shared<EventClient>(16);
  // Ends the loops of the readers and of the event thread. The writer clears it last, so the
  // readers also race with the replacements and the "done" event.
  std::atomic<bool> writing{true};

  std::thread writer([&] {
    for (int i = 0; i < kRows; ++i) {
      PageResult p;
      p.URL = "https://a.test/" + std::to_string(i);
      // Rows 0, 10, 20 and so on fail: 200 of 2000, the kRows / 10 expected at the end.
      p.Status = i % 10 == 0 ? 404 : 200;
      p.Title = "T" + std::to_string(i % 7);
      // Page i links to page i - 1, so each page but the last ends with one inlink: row 5 has 1,
      // the last row 0.
      if (i > 0) registry.Add(p.URL, "https://a.test/" + std::to_string(i - 1));
      // Stored as the crawl stores them: the page row first, then its error row.
      const bool failed = p.Status >= 400;
      // p is moved from here, so its status had to be read into failed before.
      SharedPage stored = state.addInternal(std::move(p));
      if (failed) state.addError(stored);
      if (i % 50 == 0) {
        state.addLinks({LinkRecord{}, LinkRecord{}});
        state.broadcast("status", {{"msg", "Идёт обработка страниц..."}, {"crawling", true}, {"pct", 0.5}});
        state.addLog("page " + std::to_string(i));
      }
    }
    std::vector<PageResult> rows = state.snapInternal();
    // The same number of rows goes back in, so the readers' check that the list does not shrink
    // still holds.
    state.replaceInternalRows(rows);
    state.replaceIssues({IssueRecord{"missing_title", "", "", "", "", {"u"}, 1, "", {}, {}, ""}});
    state.broadcast("done", {{"total", kRows}});
    writing = false;
  });

  std::thread events([&] {
    while (writing) {
      state.addSSEClient(client);
      while (client->tryPop()) {
      }
      state.removeSSEClient(client);
    }
  });

  race([&](int i) {
    size_t last = 0;
    while (writing) {
      // Threads 0, 3 and 6 read rows, 1, 4 and 7 take full snapshots, and 2 and 5 read progress,
      // logs and counts.
      if (i % 3 == 0) {
        PageRows rows = state.snapInternalRows();
        ASSERT_GE(rows.size(), last);  // appends only grow the list
        last = rows.size();
        for (size_t k = 1; k < rows.size(); k += 97) ASSERT_LE(rows[k - 1].inlinks(), 1);
      } else if (i % 3 == 1) {
        FullSnapshotRows snap = state.fullSnapshotRows();
        // A page is added before its error row, so a snapshot between the two calls may lack the
        // error but cannot have one too many.
        ASSERT_LE(snap.errors.size(), snap.internal.size());
        (void)state.snapLinks();
        (void)state.snapIssues();
      } else {
        nlohmann::json p = state.progressSnapshot();
        ASSERT_TRUE(p.contains("msg"));
        (void)state.recentLogs();
        (void)state.counts();
        (void)registry.Count("https://a.test/5");
      }
    }
  });
  writer.join();
  events.join();

  RowCounts c = state.counts();
  EXPECT_EQ(c.internal, kRows);
  EXPECT_EQ(c.errors, kRows / 10);
  EXPECT_EQ(state.snapInternal().at(5).Inlinks, 1);
  EXPECT_EQ(state.snapInternal().back().Inlinks, 0);
  EXPECT_EQ(state.progressSnapshot()["msg"], "Готово");
}

TEST(StateConcurrency, ResetRacingAppendsAndCounts) {
  InlinkRegistry registry;
  AppState state(registry);
  race([&](int i) {
    for (int k = 0; k < 200; ++k) {
      if (i == 0 && k % 20 == 0) state.reset();
      PageResult p;
      p.URL = "u" + std::to_string(k);
      registry.Add("s", p.URL);
      state.addInternal(std::move(p));
      (void)state.fullSnapshotRows();
    }
  });
  // How many rows outlive the last reset depends on timing, so only the upper bound of 8 * 200 =
  // 1600 can be checked.
  EXPECT_LE(state.counts().internal, kThreads * 200);
}

// A crawl's worth of URLs is counted on several threads while the crawl still adds links: each
// URL is counted once, with the count the registry gives it alone.
TEST(StateConcurrency, LongCountRacingAdds) {
  InlinkRegistry registry;
  constexpr size_t kURLs = 20000;
  std::vector<std::string> urls(kURLs);
  for (size_t i = 0; i < kURLs; ++i) {
    urls[i] = "https://a.test/" + std::to_string(i);
    for (size_t k = 0; k < i % 5; ++k) registry.Add("https://a.test/from" + std::to_string(k), urls[i]);
  }
  std::atomic<bool> adding{true};
  std::thread adder([&] {
    // The late links lead to another host: they change the registry during the count but none of
    // the expected numbers.
    for (int k = 0; adding.load(); ++k) registry.Add("https://a.test/late", "https://b.test/" + std::to_string(k));
  });
  std::vector<int64_t> counts(kURLs, -1);
  // The callback may run on several threads, so the calls are counted atomically; a URL counted
  // twice would show as 2.
  std::vector<std::atomic<int>> calls(kURLs);
  registry.countEach(
      kURLs, [&](size_t i) -> const std::string& { return urls[i]; },
      [&](size_t i, int64_t n) {
        counts[i] = n;
        ++calls[i];
      });
  adding = false;
  adder.join();
  for (size_t i = 0; i < kURLs; ++i) {
    ASSERT_EQ(calls[i].load(), 1) << urls[i];
    ASSERT_EQ(counts[i], static_cast<int64_t>(i % 5)) << urls[i];
  }
}

}  // namespace
}  // namespace zv
