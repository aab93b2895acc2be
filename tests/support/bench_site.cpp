#include "support/bench_site.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zv::test {

namespace {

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

}  // namespace

// The child writes the site's URL once serving, waits for a line from the parent, writes the
// number of bytes served and exits.
BenchSite::BenchSite(int pages, int pageBytes, bool inChild) {
  if (!inChild) {
    site_ = std::make_unique<GeneratedSite>(pages, pageBytes);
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
    GeneratedSite site(pages, pageBytes);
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

BenchSite::~BenchSite() {
  if (pid_ <= 0) return;
  ::close(to_);
  ::close(from_);
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

size_t BenchSite::servedBytes() {
  if (site_) return site_->servedBytes();
  writeLine(to_, "served");
  return std::strtoull(readLine(from_).c_str(), nullptr, 10);
}

}  // namespace zv::test
