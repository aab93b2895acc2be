#pragma once
// The generated site of the crawl benchmarks, served by this process or by a child process, so
// that the server's threads, stacks and heap do not count in the crawler's figures. The child is
// forked when the site is made: make it first, before anything starts a thread.

#include <sys/types.h>

#include <memory>
#include <string>

#include "support/crawl_site.h"

namespace zv::test {

class BenchSite {
 public:
  BenchSite(int pages, int pageBytes, bool inChild);
  BenchSite(const BenchSite&) = delete;
  BenchSite& operator=(const BenchSite&) = delete;
  ~BenchSite();

  const std::string& url() const { return url_; }
  bool inChild() const { return pid_ > 0; }
  // Asked once, after the crawl (the child stops answering after that).
  size_t servedBytes();

 private:
  std::unique_ptr<GeneratedSite> site_;
  pid_t pid_ = 0;
  int from_ = -1, to_ = -1;
  std::string url_;
};

}  // namespace zv::test
