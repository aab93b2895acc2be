#pragma once
// An in-process FTP server for the replies real servers will not give: files in memory, a log
// of every command received, and per-command replies that a test sets (a fixed reply, or
// silence). PASV replies name a configurable address; data connections are accepted on
// 127.0.0.1 whatever the reply says.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zv::test {

class FTPFixture {
 public:
  FTPFixture();
  ~FTPFixture();
  FTPFixture(const FTPFixture&) = delete;
  FTPFixture& operator=(const FTPFixture&) = delete;

  int port() const { return port_; }

  // Files by full path as the commands name them; listings by directory ("" for the login one).
  void putFile(const std::string& path, std::string bytes);
  std::optional<std::string> file(const std::string& path) const;
  void setListing(const std::string& dir, std::vector<std::string> lines);

  // The reply to a command word ("SIZE", "RNFR"...), given for its n-th use from now on (1: the next
  // one; 0: every use). "" means no reply at all (a silent server).
  void override(const std::string& word, std::string reply, int nth = 0);
  // A dripping server: the lines of a reply of several lines (an override holding "\n"), of the
  // greeting and of a listing go out one at a time with this pause between them.
  void setDrip(std::chrono::milliseconds pause) { drip_ = pause; }
  // The greeting's text ("220 fixture ready" unless set; lines separated by "\n").
  void setGreeting(std::string text);
  // The four address numbers the PASV reply names.
  void setPASVAddress(const std::string& commaAddress) { pasvAddress_ = commaAddress; }
  // A PASV reply text used as it is.
  void setPASVReply(std::string reply);

  // The commands received, as sent ("USER site", "RETR a/b.txt"...).
  std::vector<std::string> commands() const;
  // Waits until a command equal to line has arrived (the server reads on its own thread).
  bool waitForCommand(const std::string& line, int timeoutMs = 2000) const;
  // Number of connections accepted on the data listener.
  int dataConnections() const { return dataConnections_.load(); }

 private:
  void serve();
  void session(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::thread> sessions_;
  std::atomic<int> dataConnections_{0};
  std::string pasvAddress_ = "127,0,0,1";
  std::atomic<std::chrono::milliseconds> drip_{std::chrono::milliseconds(0)};
  std::string greeting_ = "220 fixture ready";

  mutable std::mutex mu_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::vector<std::string>> listings_;
  std::map<std::string, std::map<int, std::string>> overrides_;
  std::map<std::string, int> uses_;
  std::optional<std::string> pasvReply_;
  std::vector<std::string> commands_;
};

}  // namespace zv::test
