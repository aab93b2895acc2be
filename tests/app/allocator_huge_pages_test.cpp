// The application binaries' allocator with its settings and its room-mapping hooks: the room
// it grows into is asked to be backed by huge pages, given back when purged, read
// as zeros where the allocator counts on it, and a storm of threads that allocate, free and are
// joined never deadlocks (a thread's join frees the joined thread's storage inside the
// allocator, which once hung on the allocator's own hooks).

#include <gtest/gtest.h>

#ifdef ZV_WITH_APP_ALLOCATOR

#include <jemalloc/jemalloc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// Kilobytes of a /proc/self/status line, -1 when missing.
long statusKB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

// Whether the mapping that holds `at` is one the system was asked to back by huge pages (the
// "hg" flag of its VmFlags in /proc/self/smaps). Whether it gets them depends on the system's
// setting and on free memory; the asking is ours.
bool askedForHugePages(const void* at) {
  const auto address = reinterpret_cast<uintptr_t>(at);
  std::ifstream in("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    uintptr_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
      inside = from <= address && address < to;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return (line + " ").find(" hg ") != std::string::npos;
  }
  return false;
}

void purgeAll() {
  ASSERT_EQ(mallctl("arena.0.purge", nullptr, nullptr, nullptr, 0), 0);
}

// Small blocks, as a crawl's rows and texts are, `total` bytes of them.
std::vector<char*> smallBlocks(size_t total, size_t each, char fill) {
  std::vector<char*> blocks;
  blocks.reserve(total / each);
  for (size_t done = 0; done < total; done += each) {
    char* p = static_cast<char*>(std::malloc(each));
    std::memset(p, fill, each);
    blocks.push_back(p);
  }
  return blocks;
}

void freeAll(std::vector<char*>& blocks) {
  for (char* p : blocks) std::free(p);
  blocks.clear();
}

TEST(AllocatorHugePages, TheArenaHoldsOurHooks) {
  extent_hooks_t* ours = nullptr;
  size_t size = sizeof ours;
  ASSERT_EQ(mallctl("arena.0.extent_hooks", &ours, &size, nullptr, 0), 0);
  // A new arena starts with the allocator's own hooks.
  unsigned fresh = 0;
  size = sizeof fresh;
  ASSERT_EQ(mallctl("arenas.create", &fresh, &size, nullptr, 0), 0);
  extent_hooks_t* own = nullptr;
  size = sizeof own;
  const std::string name = "arena." + std::to_string(fresh) + ".extent_hooks";
  ASSERT_EQ(mallctl(name.c_str(), &own, &size, nullptr, 0), 0);
  ASSERT_NE(ours, nullptr);
  EXPECT_NE(ours, own);
}

TEST(AllocatorHugePages, GrownRoomIsAskedForHugePagesAndGivenBackWhenPurged) {
  std::vector<char*> blocks = smallBlocks(size_t{96} << 20, 400, 'x');
  size_t asked = 0;
  for (size_t i = 0; i < blocks.size(); i += blocks.size() / 64) asked += askedForHugePages(blocks[i]);
  EXPECT_GE(asked, 60u) << "of 64 blocks spread over 96 MB of small blocks";
  const long rssDuring = statusKB("VmRSS");
  freeAll(blocks);
  purgeAll();
  const long rssAfter = statusKB("VmRSS");
  EXPECT_LT(rssAfter, rssDuring - (64 << 10)) << "the purged room goes back to the system";
}

TEST(AllocatorHugePages, ZeroedBlocksReadAsZerosAfterTheRoomWasUsedAndPurged) {
  const size_t sizes[] = {16, 400, 4096, 40000};
  for (size_t each : sizes) {
    std::vector<char*> dirty = smallBlocks(size_t{24} << 20, each, static_cast<char>(0xab));
    freeAll(dirty);
    purgeAll();
    std::vector<char*> zeroed;
    for (size_t done = 0; done < (size_t{24} << 20); done += each) {
      char* p = static_cast<char*>(std::calloc(1, each));
      ASSERT_NE(p, nullptr);
      zeroed.push_back(p);
    }
    size_t nonZero = 0;
    for (char* p : zeroed) {
      for (size_t i = 0; i < each; ++i) nonZero += p[i] != 0;
    }
    EXPECT_EQ(nonZero, 0u) << "blocks of " << each << " bytes";
    freeAll(zeroed);
  }
}

TEST(AllocatorHugePages, ThreadsThatAllocateFreeAndAreJoinedNeverHang) {
  // Rounds of short-lived threads, each leaving blocks for others to free, joined while other
  // threads free and purge: the pattern of a crawl's workers ending. Among them threads whose
  // first call into the allocator is a free (as a join that frees the joined thread's storage
  // can be): emptied room then goes back to the arena, and is joined with its neighbours, before
  // the thread's own allocator state is set up.
  auto storm = [] {
    for (int round = 0; round < 20; ++round) {
      std::vector<char*> blocks = smallBlocks(size_t{8} << 20, 64 + 32 * (round % 8), 'z');
      std::thread onlyFrees([&blocks] {
        for (char* p : blocks) std::free(p);
      });
      onlyFrees.join();
      blocks.clear();
    }
    std::atomic<bool> stop{false};
    std::thread purger([&] {
      while (!stop) {
        mallctl("arena.0.decay", nullptr, nullptr, nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    for (int round = 0; round < 40; ++round) {
      std::vector<std::vector<char*>> left(16);
      std::vector<std::thread> threads;
      for (size_t t = 0; t < left.size(); ++t) {
        threads.emplace_back([&, t] {
          std::vector<char*> mine = smallBlocks(size_t{1} << 20, 64 + 48 * t, 'y');
          for (size_t i = 0; i < mine.size(); i += 2) std::free(mine[i]);
          for (size_t i = 1; i < mine.size(); i += 2) left[t].push_back(mine[i]);
        });
      }
      for (std::thread& t : threads) t.join();
      for (auto& blocks : left) freeAll(blocks);
    }
    stop = true;
    purger.join();
  };
  auto done = std::async(std::launch::async, storm);
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "allocator storm still running after 60 s: deadlocked\n");
    std::_Exit(1);  // a hung thread cannot be joined
  }
  done.get();
}

}  // namespace

#else

TEST(AllocatorHugePages, NeedsTheApplicationAllocator) {
  GTEST_SKIP() << "this build keeps the C library's allocator";
}

#endif
