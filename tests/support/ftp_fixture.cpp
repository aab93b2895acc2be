/*
 * Plays a scripted FTP server inside the test process. The constructor opens a loopback listener
 * and starts serve(), which gives each accepted connection its own session() thread. A session
 * logs and counts each command, then sends the override a test has set or else acts on the
 * in-memory files and listings. Tests and sessions share that state under mu_; waits on the
 * listener and for commands are short polls, so that stopping_ is noticed.
 */
#include "support/ftp_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace zv::test {

namespace {

// The zeroed address asks for port 0, so the kernel picks a free one, and getsockname reports it
// through port.
int listenLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 16);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

int acceptWithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return -1;
  return ::accept(fd, nullptr, nullptr);
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into a
// false result instead of a SIGPIPE that would end the test process.
bool sendAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

FTPFixture::FTPFixture() {
  listenFd_ = listenLoopback(port_);
  thread_ = std::thread([this] { serve(); });
}

FTPFixture::~FTPFixture() {
  // serve() is joined first because it alone appends to sessions_; only then can the vector be
  // walked. The listener is closed last, when no thread polls it any more.
  stopping_ = true;
  thread_.join();
  for (std::thread& t : sessions_) t.join();
  ::close(listenFd_);
}

void FTPFixture::putFile(const std::string& path, std::string bytes) {
  std::lock_guard<std::mutex> lk(mu_);
  files_[path] = std::move(bytes);
}

std::optional<std::string> FTPFixture::file(const std::string& path) const {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void FTPFixture::setListing(const std::string& dir, std::vector<std::string> lines) {
  std::lock_guard<std::mutex> lk(mu_);
  listings_[dir] = std::move(lines);
}

void FTPFixture::override(const std::string& word, std::string reply, int nth) {
  std::lock_guard<std::mutex> lk(mu_);
  // The n-th use is stored as an absolute count: with SIZE already seen twice, nth 1 is stored
  // under 3, which the next SIZE reaches. Counts start at 1, so key 0 is free to mean every use.
  overrides_[word][nth > 0 ? uses_[word] + nth : 0] = std::move(reply);
}

void FTPFixture::setPASVReply(std::string reply) {
  std::lock_guard<std::mutex> lk(mu_);
  pasvReply_ = std::move(reply);
}

std::vector<std::string> FTPFixture::commands() const {
  std::lock_guard<std::mutex> lk(mu_);
  return commands_;
}

bool FTPFixture::waitForCommand(const std::string& line, int timeoutMs) const {
  // Looks every 10 ms, and at least once even with a timeout of 0. The whole log is searched, so a
  // command that arrived before the call counts too. commands() returns a copy, so the lock is not
  // held during the sleep.
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    for (const std::string& c : commands()) {
      if (c == line) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void FTPFixture::serve() {
  while (!stopping_) {
    const int fd = acceptWithin(listenFd_, 50);
    if (fd < 0) continue;
    sessions_.emplace_back([this, fd] { session(fd); });
  }
}

void FTPFixture::setGreeting(std::string text) {
  // A session copies the greeting when it begins, so a change reaches only sessions that have not
  // yet done so.
  std::lock_guard<std::mutex> lk(mu_);
  greeting_ = std::move(text);
}

void FTPFixture::session(int fd) {
  // Lines separated by "\n", each ended by CR LF, with the drip pause between them; false once
  // the peer is gone or the fixture stops.
  auto sendLines = [&](int to, const std::string& text) {
    // "220-a\n220 b" goes out as "220-a" CR LF, the pause, then "220 b" CR LF; no pause follows
    // the last line. An empty text would still send a bare CR LF.
    size_t start = 0;
    for (;;) {
      const size_t lf = text.find('\n', start);
      if (!sendAll(to, text.substr(start, lf == std::string::npos ? std::string::npos : lf - start) + "\r\n")) {
        return false;
      }
      if (lf == std::string::npos) return true;
      start = lf + 1;
      // The pause is slept in 10 ms steps so that a long drip does not hold up the destructor.
      const auto until = std::chrono::steady_clock::now() + drip_.load();
      while (std::chrono::steady_clock::now() < until) {
        if (stopping_) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  };
  std::string greeting;
  {
    std::lock_guard<std::mutex> lk(mu_);
    greeting = greeting_;
  }
  if (!sendLines(fd, greeting)) {
    ::close(fd);
    return;
  }
  std::string buffer;
  int dataListen = -1;
  std::string renameFrom;
  // The result is ignored: a peer that has gone is noticed by the next recv in the command loop.
  auto reply = [&](const std::string& line) { sendLines(fd, line); };
  // One PASV serves one data connection: the listener is closed after the accept, successful or
  // not. Gives -1 without a preceding PASV or when nobody connects within 5 seconds.
  auto openData = [&]() -> int {
    if (dataListen < 0) return -1;
    const int d = acceptWithin(dataListen, 5000);
    ::close(dataListen);
    dataListen = -1;
    if (d >= 0) ++dataConnections_;
    return d;
  };
  for (;;) {
    size_t lf;
    // Bytes behind the line end stay in buffer, so several commands sent together are handled one
    // by one and a split command is completed by later reads. A partial line is dropped when the
    // peer closes.
    while ((lf = buffer.find('\n')) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (stopping_) goto done;
      if (::poll(&p, 1, 50) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) goto done;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    {
      std::string line = buffer.substr(0, lf);
      buffer.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t sp = line.find(' ');
      // Splits at the first space only, so "RETR a/b c.txt" keeps "a/b c.txt" as its argument.
      // Without a space, find gives npos and the whole line is the word. Letter case is kept, so
      // words must arrive in capitals to match.
      const std::string word = line.substr(0, sp);
      const std::string arg = sp == std::string::npos ? std::string() : line.substr(sp + 1);
      std::optional<std::string> forced;
      {
        std::lock_guard<std::mutex> lk(mu_);
        // Logged before any reply goes out, so a client that has its answer can rely on the
        // command being in commands().
        commands_.push_back(line);
        const int use = ++uses_[word];
        if (auto it = overrides_.find(word); it != overrides_.end()) {
          // A reply for this exact use wins over the one for every use.
          if (auto o = it->second.find(use); o != it->second.end()) {
            forced = o->second;
          } else if (auto all = it->second.find(0); all != it->second.end()) {
            forced = all->second;
          }
        }
      }
      // Tested before the override is applied: QUIT is logged, then the connection closes without
      // a reply.
      if (word == "QUIT") break;
      if (forced) {
        // The empty override is the silent server; passing it on would send a blank line.
        if (!forced->empty()) reply(*forced);
        continue;
      }
      if (word == "USER") {
        reply("331 password please");
      } else if (word == "PASS") {
        reply("230 logged in");
      } else if (word == "TYPE") {
        reply("200 type set");
      } else if (word == "PASV") {
        int dport = 0;
        // A repeated PASV replaces the listener of the earlier one.
        if (dataListen >= 0) ::close(dataListen);
        // Listening starts before the reply goes out, so the client can connect as soon as it
        // reads the port. That port travels as two numbers: 50001 is 195 and 81, as 195 * 256 + 81
        // = 50001.
        dataListen = listenLoopback(dport);
        std::string text;
        {
          std::lock_guard<std::mutex> lk(mu_);
          text = pasvReply_ ? *pasvReply_
                            : "227 Entering Passive Mode (" + pasvAddress_ + "," + std::to_string(dport / 256) + "," +
                                  std::to_string(dport % 256) + ")";
        }
        reply(text);
      } else if (word == "LIST") {
        std::vector<std::string> lines;
        {
          std::lock_guard<std::mutex> lk(mu_);
          if (auto it = listings_.find(arg); it != listings_.end()) lines = it->second;
        }
        reply("150 listing");
        const int d = openData();
        if (d >= 0) {
          std::string text;
          for (const std::string& l : lines) text += (text.empty() ? "" : "\n") + l;
          // With no lines, the data connection is opened and closed without a byte.
          if (!lines.empty()) sendLines(d, text);
          ::close(d);
        }
        reply("226 done");
      } else if (word == "RETR") {
        std::optional<std::string> bytes = file(arg);
        if (!bytes) {
          reply("550 no such file");
          continue;
        }
        reply("150 sending");
        const int d = openData();
        if (d >= 0) {
          sendAll(d, *bytes);
          ::close(d);
        }
        reply("226 done");
      } else if (word == "STOR") {
        reply("150 receiving");
        const int d = openData();
        // The upload has no announced length; it ends when the client closes the data connection.
        std::string bytes;
        if (d >= 0) {
          char chunk[16384];
          ssize_t n;
          while ((n = ::recv(d, chunk, sizeof chunk, 0)) > 0) bytes.append(chunk, static_cast<size_t>(n));
          ::close(d);
        }
        // Stored before the 226, so a test that has seen the reply finds the file.
        putFile(arg, std::move(bytes));
        reply("226 stored");
      } else if (word == "SIZE") {
        std::optional<std::string> bytes = file(arg);
        reply(bytes ? "213 " + std::to_string(bytes->size()) : std::string("550 no such file"));
      } else if (word == "RNFR") {
        if (!file(arg)) {
          reply("550 no such file");
          continue;
        }
        renameFrom = arg;
        reply("350 ready for RNTO");
      } else if (word == "RNTO") {
        // Works on files_ directly, since file() would lock mu_ a second time and the mutex is not
        // recursive.
        std::lock_guard<std::mutex> lk(mu_);
        auto it = files_.find(renameFrom);
        if (it == files_.end()) {
          reply("550 rename failed");
          continue;
        }
        files_[arg] = it->second;
        files_.erase(renameFrom);
        reply("250 renamed");
      } else if (word == "DELE") {
        std::lock_guard<std::mutex> lk(mu_);
        reply(files_.erase(arg) ? "250 deleted" : "550 no such file");
      } else {
        reply("502 not implemented");
      }
    }
  }
// Reached by QUIT, by a closed or failed connection and by the fixture stopping; a listener whose
// data connection never came is closed here too.
done:
  if (dataListen >= 0) ::close(dataListen);
  ::close(fd);
}

}  // namespace zv::test
