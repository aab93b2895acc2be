#pragma once
// Fixture web sites for crawl tests and benchmarks, served on 127.0.0.1.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace zv::test {

// A small site with the cases a crawl must handle: a redirect chain, a 404, a 500, a noindex
// page, two pages sharing a title, a chain of pages six levels deep, outside links and slow
// pages (for stops).
//
//   /            links /a /b /c /r1 /missing /error /noindex /dup1 /dup2 /deep/1, two outside links
//   /a           links / /b /c       /b  links /a twice      /c  links /a /b /slow/1
//   /r1 -301-> /r2 -302-> /a         /missing 404            /error 500
//   /deep/N      links /deep/N+1 up to /deep/6
//   /slow/N      answers after slowDelay, links /slow/N+1 up to /slow/40
class CrawlFixtureSite {
 public:
  // outsideHost: the host written in the outside links ("outside.test:PORT" style).
  explicit CrawlFixtureSite(std::string outsideBase = "http://outside.invalid");
  void start() { server_.start(); }
  std::string url(const std::string& path = "/") const { return server_.url(path); }
  // "http://127.0.0.1:PORT"
  std::string base() const;
  std::atomic<int> hits{0};
  std::chrono::milliseconds slowDelay{1500};

 private:
  LoopbackServer server_;
  std::string outsideBase_;
};

// A generated site of `pages` pages of about `pageBytes` bytes each; page i links the next
// 20 pages (wrapping), so every page is reached within a few levels.
// Every page is made and compressed before the server starts and served from memory, as a web
// server serves a static file, so the fixture's own work stays small beside the crawl's; a page
// asked for without compression is made on its first request and kept.
class GeneratedSite {
 public:
  GeneratedSite(int pages, int pageBytes);
  void start() { server_.start(); }
  std::string url(const std::string& path = "/") const { return server_.url(path); }
  size_t servedBytes() const { return served_.load(); }

 private:
  using Body = std::shared_ptr<const std::string>;
  std::string pageHTML(int i) const;
  void packAllPages();
  Body body(int i, bool gzip);

  LoopbackServer server_;
  int pages_;
  int pageBytes_;
  std::mutex plainMutex_;
  std::vector<Body> plain_, packed_;
  std::atomic<size_t> served_{0};
};

}  // namespace zv::test
