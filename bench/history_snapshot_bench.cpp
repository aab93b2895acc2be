// The history snapshot that the end of a crawl writes, for a large crawl held as the current one,
// beside a plain write of as many bytes flushed to the same disk (what `dd bs=8M conv=fsync`
// does), in turns: the snapshot cannot be written faster than the disk takes the plain bytes.
// Also the snapshot's text made without a disk (its encoding alone).
//
//   ZV_STORED_SNAPSHOT=/tmp/stored-100k/<crawl id>.kscrawl.json build/bench/history_snapshot_bench [rounds=2]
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
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/state_builders.h"
#include "base/json.h"
#include "state/paths.h"
#include "storage/crawl_file.h"
#include "storage/crawl_history.h"
#include "storage/history_store.h"
#include "support/process_figures.h"

using namespace zv;
using Steady = std::chrono::steady_clock;

namespace {

double since(Steady::time_point t0) { return std::chrono::duration<double>(Steady::now() - t0).count(); }

// bytes of zeros written 8 MiB at a time into a new file of dir, flushed, then removed.
double plainWrite(const std::string& dir, uintmax_t bytes) {
  const std::string path = dir + "/plain-write.bin";
  std::vector<char> block(8u << 20, 0);
  const auto t0 = Steady::now();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    return -1;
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
  const double s = since(t0);
  std::filesystem::remove(path);
  return s;
}

// cpu: the process's CPU seconds spent on the step.
void line(const char* what, double seconds, double cpu, double gb) {
  std::printf("%-34s %8.3f s  cpu %6.2f s  %5.2f GB/s  peak %6ld MB  load %s\n", what, seconds, cpu,
              seconds > 0 ? gb / seconds : 0.0, test::peakRSSKB() / 1024, test::loadAverage().c_str());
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
  double cpu0 = test::cpuSeconds();
  uintmax_t encoded = 0;
  {
    CrawlFileRows rows = currentCrawlRows();
    json::Writer w([&](std::string_view piece) { encoded += piece.size(); }, /*indent=*/true);
    w.beginObject();
    json::writeMembers(w, rows);
    w.endObject();
    w.flush();
  }
  line("snapshot text, no disk", since(t0), test::cpuSeconds() - cpu0, static_cast<double>(encoded) / 1e9);

  historyStore store{dir, nullptr, nullptr};
  for (int round = 0; round < rounds; ++round) {
    test::resetPeakRSS();
    cpu0 = test::cpuSeconds();
    const double plain = plainWrite(dir, encoded);
    line("plain write + fsync, same size", plain, test::cpuSeconds() - cpu0, static_cast<double>(encoded) / 1e9);

    test::resetPeakRSS();
    beginCrawlHistoryIn(store, "");
    t0 = Steady::now();
    cpu0 = test::cpuSeconds();
    Result<HistorySummary> written = finishCrawlHistoryIn(store, false);
    const double s = since(t0);
    const double cpu = test::cpuSeconds() - cpu0;
    if (written.err) {
      std::fprintf(stderr, "snapshot: %s\n", written.err.text().c_str());
      return 1;
    }
    const std::string path = dir + "/" + written.value.CrawlID + kCrawlFileSuffix;
    const uintmax_t size = std::filesystem::file_size(path);
    line("history snapshot", s, cpu, static_cast<double>(size) / 1e9);
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
