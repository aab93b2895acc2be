// The history snapshot that the end of a crawl writes, for a large crawl held as the current one,
// beside a plain write of as many bytes flushed to the same disk (what `dd bs=8M conv=fsync`
// does) and the same bytes written through the snapshot's own file writing (hidden temporary
// file, writing handed to the device as it goes, flush, rename, folder flush) in pieces of the
// size its lists are written in: the snapshot cannot be written faster than the disk takes the
// plain bytes, and its file writing should take no longer than the plain write. The three take
// turns, in another order each round, with a rest between them (the disk's speed drifts).
// Also the snapshot's text made without a disk (its encoding alone).
//
//   ZV_STORED_SNAPSHOT=/tmp/stored-100k/<crawl id>.kscrawl.json build/bench/history_snapshot_bench [rounds=2] [rest seconds=2]
//
// The stored crawl is loaded as the current crawl (as a crawl leaves it: rows redacted, clips
// deflated); the snapshots go to a folder beside the build (ZV_SNAPSHOT_DIR to choose another on
// the disk of interest) and are removed after each round. Prints times, the machine's load and
// the peak resident memory of each step.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analysis/state_builders.h"
#include "base/json.h"
#include "state/paths.h"
#include "storage/crawl_file.h"
#include "storage/crawl_history.h"
#include "storage/file_io.h"
#include "storage/history_store.h"
#include "support/process_figures.h"

using namespace zv;
using Steady = std::chrono::steady_clock;

namespace {

double since(Steady::time_point t0) { return std::chrono::duration<double>(Steady::now() - t0).count(); }

// Random bytes (no disk or file system takes them in shortcuts), 8 MiB.
std::vector<char> randomBlock() {
  std::vector<char> block(8u << 20);
  std::mt19937_64 random(42);
  for (size_t i = 0; i + 8 <= block.size(); i += 8) {
    const uint64_t v = random();
    std::memcpy(block.data() + i, &v, 8);
  }
  return block;
}

// Wall and CPU seconds of a step (before its file is removed); seconds < 0 when it failed.
struct Figures {
  double seconds = -1;
  double cpu = 0;
};
Figures figuresSince(Steady::time_point t0, double cpu0) { return {since(t0), test::cpuSeconds() - cpu0}; }

// bytes written 8 MiB at a time into a new file of dir, flushed, then removed.
Figures plainWrite(const std::string& dir, const std::vector<char>& block, uintmax_t bytes) {
  const std::string path = dir + "/plain-write.bin";
  const auto t0 = Steady::now();
  const double cpu0 = test::cpuSeconds();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    return {};
  }
  for (uintmax_t done = 0; done < bytes;) {
    const size_t n = static_cast<size_t>(std::min<uintmax_t>(block.size(), bytes - done));
    ssize_t w = ::write(fd, block.data(), n);
    if (w <= 0) {
      std::perror("write");
      break;
    }
    done += static_cast<uintmax_t>(w);
  }
  ::fsync(fd);
  ::close(fd);
  const Figures f = figuresSince(t0, cpu0);
  std::filesystem::remove(path);
  return f;
}

// The same bytes through the snapshot's file writing, in pieces of `piece` bytes; removed after.
Figures snapshotFileWrite(const std::string& dir, const std::vector<char>& block, uintmax_t bytes, size_t piece) {
  const std::string path = dir + "/file-write" + kCrawlFileSuffix;
  const auto t0 = Steady::now();
  const double cpu0 = test::cpuSeconds();
  Error e = atomicWriteHistoryFileWith(path, [&](FileSink& file) {
    for (uintmax_t done = 0; done < bytes;) {
      const size_t n = static_cast<size_t>(std::min<uintmax_t>(piece, bytes - done));
      const size_t at = static_cast<size_t>(done % (block.size() - piece));
      file.write(std::string_view(block.data() + at, n));
      done += n;
    }
  });
  const Figures f = figuresSince(t0, cpu0);
  std::filesystem::remove(path);
  if (e) {
    std::fprintf(stderr, "file writing: %s\n", e.text().c_str());
    return {};
  }
  return f;
}

void line(const char* what, Figures f, double gb) {
  std::printf("%-36s %8.3f s  cpu %6.2f s  %5.2f GB/s  peak %6ld MB  load %s\n", what, f.seconds, f.cpu,
              f.seconds > 0 ? gb / f.seconds : 0.0, test::peakRSSKB() / 1024, test::loadAverage().c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  registerAnalysisBuilders();
  const char* snapshot = std::getenv("ZV_STORED_SNAPSHOT");
  if (!snapshot || !*snapshot) {
    std::fprintf(stderr, "set ZV_STORED_SNAPSHOT to a stored crawl (.kscrawl.json)\n");
    return 2;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  const int rest = argc > 2 ? std::max(0, std::atoi(argv[2])) : 2;
  const std::filesystem::path from(snapshot);
  const char* chosen = std::getenv("ZV_SNAPSHOT_DIR");
  const std::string dir = chosen && *chosen ? std::string(chosen) : auditsDir() + "/../history-snapshot-bench";
  std::filesystem::create_directories(dir);

  auto t0 = Steady::now();
  Result<std::string> loaded = loadCrawlFileIn(from.parent_path().string(), from.string());
  if (loaded.err) {
    std::fprintf(stderr, "load: %s\n", loaded.err.text().c_str());
    return 1;
  }
  std::printf("loaded %s as the current crawl in %.1f s, rss %ld MB; snapshots into %s\n", from.c_str(), since(t0),
              test::currentRSSKB() / 1024, dir.c_str());

  // The encoding alone: the text is counted and dropped.
  test::resetPeakRSS();
  t0 = Steady::now();
  const double cpu0 = test::cpuSeconds();
  uintmax_t encoded = 0;
  {
    CrawlFileRows rows = currentCrawlRows();
    json::Writer w([&](std::string_view piece) { encoded += piece.size(); }, /*indent=*/true);
    w.beginObject();
    json::writeMembers(w, rows);
    w.endObject();
    w.flush();
  }
  line("snapshot text, no disk", figuresSince(t0, cpu0), static_cast<double>(encoded) / 1e9);

  historyStore store{dir, nullptr, nullptr};
  const std::vector<char> block = randomBlock();
  const double gb = static_cast<double>(encoded) / 1e9;
  // Each step gives false when it failed.
  auto plainStep = [&] {
    const Figures f = plainWrite(dir, block, encoded);
    if (f.seconds >= 0) line("plain write + fsync, same size", f, gb);
    return f.seconds >= 0;
  };
  auto fileStep = [&] {
    const Figures f = snapshotFileWrite(dir, block, encoded, 256u << 10);
    if (f.seconds >= 0) line("same bytes, snapshot's file writing", f, gb);
    return f.seconds >= 0;
  };
  auto snapshotStep = [&] {
    beginCrawlHistoryIn(store, "");
    const auto start = Steady::now();
    const double cpuStart = test::cpuSeconds();
    Result<HistorySummary> written = finishCrawlHistoryIn(store, false);
    const Figures f = figuresSince(start, cpuStart);
    if (written.err) {
      std::fprintf(stderr, "snapshot: %s\n", written.err.text().c_str());
      return false;
    }
    const std::string path = dir + "/" + written.value.CrawlID + kCrawlFileSuffix;
    const uintmax_t size = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    line("history snapshot", f, static_cast<double>(size) / 1e9);
    return true;
  };
  const std::vector<std::function<bool()>> steps = {plainStep, fileStep, snapshotStep};
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < steps.size(); ++k) {
      std::this_thread::sleep_for(std::chrono::seconds(rest));
      test::resetPeakRSS();
      if (!steps[(round + k) % steps.size()]()) return 1;
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
