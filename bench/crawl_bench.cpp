// Crawls a generated loopback site and prints pages per second, the peak resident memory per
// crawled page and the time of the end-of-crawl pass.
//
//   crawl_bench [pages=5000] [page_bytes=20000] [workers=20] [site=child|same]
//
// The site is served by a child process (forked before any thread starts), so that its server
// threads' stacks and heap do not count in the figures, which are the crawler's alone; with
// "same" it is served by this process, as a crawl test serves it.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "analysis/state_builders.h"
#include "crawler/crawler.h"
#include "state/events.h"
#include "state/state.h"
#include "support/crawl_site.h"

using namespace zv;
using Clock = std::chrono::steady_clock;

namespace {

long currentRSSKB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

long peakRSSKB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

std::string loadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void resetPeakRSS() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

bool writeLine(int fd, const std::string& text) {
  const std::string line = text + "\n";
  for (size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One line without its LF; empty at the end of the pipe.
std::string readLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// The generated site, served by this process or by a child process that it talks to through two
// pipes: the child writes the site's URL once serving, waits for a line from the parent, writes
// the number of bytes served and exits.
class BenchSite {
 public:
  BenchSite(int pages, int pageBytes, bool inChild) {
    if (!inChild) {
      site_ = std::make_unique<test::GeneratedSite>(pages, pageBytes);
      site_->start();
      url_ = site_->url("/");
      return;
    }
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) {
      std::perror("pipe");
      std::exit(1);
    }
    pid_ = ::fork();
    if (pid_ < 0) {
      std::perror("fork");
      std::exit(1);
    }
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      test::GeneratedSite site(pages, pageBytes);
      site.start();
      writeLine(up[1], site.url("/"));
      readLine(down[0]);
      writeLine(up[1], std::to_string(site.servedBytes()));
      std::_Exit(0);  // the server threads go with the process
    }
    ::close(up[1]);
    ::close(down[0]);
    from_ = up[0];
    to_ = down[1];
    url_ = readLine(from_);
    if (url_.empty()) {
      std::fprintf(stderr, "the site process did not start\n");
      std::exit(1);
    }
  }
  BenchSite(const BenchSite&) = delete;
  BenchSite& operator=(const BenchSite&) = delete;
  ~BenchSite() {
    if (pid_ <= 0) return;
    ::close(to_);
    ::close(from_);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  const std::string& url() const { return url_; }
  bool inChild() const { return pid_ > 0; }
  // Asked once, after the crawl (the child stops answering after that).
  size_t servedBytes() {
    if (site_) return site_->servedBytes();
    writeLine(to_, "served");
    return std::strtoull(readLine(from_).c_str(), nullptr, 10);
  }

 private:
  std::unique_ptr<test::GeneratedSite> site_;
  pid_t pid_ = 0;
  int from_ = -1, to_ = -1;
  std::string url_;
};

}  // namespace

int main(int argc, char** argv) {
  // The start-up registrations as the application makes them.
  registerAnalysisBuilders();
  int pages = argc > 1 ? std::atoi(argv[1]) : 5000;
  int pageBytes = argc > 2 ? std::atoi(argv[2]) : 20000;
  int workers = argc > 3 ? std::atoi(argv[3]) : 20;
  const bool siteInChild = !(argc > 4 && std::string(argv[4]) == "same");

  // First, before anything starts a thread that a fork would leave behind.
  BenchSite site(pages, pageBytes, siteInChild);

  auto events = std::make_shared<EventClient>(1 << 20);
  appState().addSSEClient(events);

  CrawlParams p;
  p.URL = site.url();
  p.Workers = workers;
  p.MaxPages = pages;
  p.CrawlOutsideStartFolder = true;

  const std::string loadBefore = loadAverage();
  resetPeakRSS();
  long baseRSS = currentRSSKB();
  if (!claimCrawlStart()) return 1;
  auto t0 = Clock::now();
  Clock::time_point lastPage{}, done{};
  long rssAtLastPage = 0;
  std::thread watcher([&] {
    for (;;) {
      auto f = events->pop(std::chrono::milliseconds(200));
      if (!f) continue;
      const std::string& frame = **f;
      if (frame.rfind("event: status", 0) == 0 && frame.find("\"total\":" + std::to_string(pages)) != std::string::npos &&
          lastPage == Clock::time_point{}) {
        lastPage = Clock::now();
        rssAtLastPage = currentRSSKB();
      }
      if (frame.rfind("event: done", 0) == 0) {
        done = Clock::now();
        return;
      }
    }
  });
  runClaimedCrawl(p);
  auto t1 = Clock::now();
  long rssAtEnd = currentRSSKB();
  watcher.join();
  long peak = peakRSSKB();

  size_t crawled = static_cast<size_t>(appState().counts().internal);
  if (lastPage == Clock::time_point{}) lastPage = done;
  double crawlSec = std::chrono::duration<double>(lastPage - t0).count();
  double passSec = std::chrono::duration<double>(done - lastPage).count();
  std::printf("pages crawled:          %zu (site of %d pages, %d bytes each, %d workers)\n", crawled, pages,
              pageBytes, workers);
  std::printf("HTML served:            %.1f MB\n", static_cast<double>(site.servedBytes()) / 1e6);
  std::printf("crawl rate:             %.0f pages/s (%.2f s to the last page)\n", crawled / crawlSec, crawlSec);
  std::printf("end-of-crawl pass:      %.3f s\n", passSec);
  std::printf("whole run:              %.2f s\n", std::chrono::duration<double>(t1 - t0).count());
  std::printf("RSS after the last page:  %.1f MB beyond start\n", (rssAtLastPage - baseRSS) / 1024.0);
  std::printf("RSS after the run:      %.1f MB beyond start\n", (rssAtEnd - baseRSS) / 1024.0);
  std::printf("peak RSS beyond start:  %.1f MB (%.1f KB per page)\n", (peak - baseRSS) / 1024.0,
              crawled ? static_cast<double>(peak - baseRSS) / static_cast<double>(crawled) : 0.0);
  std::printf("fixture site:           %s\n", site.inChild() ? "served by a child process, not counted"
                                                             : "served by this process, counted");
  std::printf("load average:           %s before, %s after\n", loadBefore.c_str(), loadAverage().c_str());
  return 0;
}
