/*
 * Runs a program in its own process group and collects its exit code and output. The child writes
 * to a temporary file while the parent polls for its end or the deadline, then reads the file back
 * and removes it. No PATH search takes place, so argv[0] must be a path, such as one returned by
 * findProgram.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace zv::testing_support {

ChildResult runChild(const std::vector<std::string>& argv, std::chrono::seconds timeout,
                     const std::vector<std::string>& extraEnv) {
  ChildResult res;
  if (argv.empty()) return res;
  char tmpl[] = "/tmp/zv-child-out-XXXXXX";
  const int outFd = ::mkstemp(tmpl);
  if (outFd < 0) return res;

  // Built before the fork, so the child need not allocate memory. The pointer arrays refer to
  // these strings, which must therefore stay unchanged until execve.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& e : extraEnv) env.push_back(e);
  std::vector<char*> cargv, cenv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const std::string& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::dup2(outFd, 1);
    ::dup2(outFd, 2);
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
  // Parent and child both set the group, so it exists whichever runs first and the kill below can
  // reach it.
  if (pid > 0) {
    ::setpgid(pid, pid);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
      const pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        // Death by a signal leaves exitCode at -1; a failed execve shows up as 127.
        if (WIFEXITED(status)) res.exitCode = WEXITSTATUS(status);
        break;
      }
      if (w < 0) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        res.timedOut = true;
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ::close(outFd);
  // Opened anew by name to read from the start, since outFd shares its file offset with the child.
  std::ifstream in(tmpl, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  res.output = ss.str();
  std::filesystem::remove(tmpl);
  return res;
}

std::string findProgram(const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates) {
    if (::access(c.c_str(), X_OK) == 0) return c;
  }
  return "";
}

}  // namespace zv::testing_support
