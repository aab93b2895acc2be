/*
 * Starts programs with posix_spawn, either as a server owned by a ChildProcess or to their end
 * through runProgram, and offers helpers for ports, temporary folders and files. A test typically
 * picks a port, starts the server with it and then waits until the port accepts connections.
 */
#include "support/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace zv::test {

namespace {

pid_t spawn(const std::vector<std::string>& args, const std::string& logFile) {
  std::vector<char*> argv;
  // argv needs writable char pointers, so they point into this copy, which must live until
  // posix_spawn returns.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string log = logFile.empty() ? std::string("/dev/null") : logFile;
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Standard error follows standard output into the same open file, so this must come after
  // descriptor 1 is opened.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // The program is given by path: posix_spawn does not search PATH.
  if (posix_spawn(&pid, copy[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& logFile) {
  // An object owns one child at most, so an earlier one is ended first.
  stop();
  pid_ = spawn(argv, logFile);
  return pid_ > 0;
}

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  // Forgetting the pid after the wait keeps a second stop() from signalling a number the system
  // may have reused.
  pid_ = -1;
}

int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at 0, so the kernel picks a free one. It is released before returning, and
  // another process could take it.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool waitForLoopbackPort(int port, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    // Each try takes a new socket, since one whose connect failed can't be relied on for another.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return false;
}

std::string makeTempFolder(const std::string& prefix) {
  std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) return {};
  return tmpl;
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int runProgram(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv, "");
  if (pid <= 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit code is passed on; a program ended by a signal gives -1, as does one that didn't
  // start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zv::test
