/*
 * Starts the harness with its standard output on a pipe and blocks until the first line arrives,
 * because the port it chose is known only from there. After that the object owns the process and
 * the pipe: waitExit() can collect the exit status, and otherwise the destructor ends and reaps
 * the child. reaped_ keeps the two from waiting for the same process twice.
 */
#include "support/harness_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace zv::test {

namespace {

// This process's environment with the given "NAME=value" entries in place of their names.
std::vector<std::string> environmentWith(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string item = *e;
    bool replaced = false;
    for (const std::string& entry : entries) {
      const size_t eq = entry.find('=');
      // The comparison includes the "=", so an entry for PATH does not displace PATH_EXTRA. An
      // entry without "=" displaces nothing and is simply appended.
      if (eq != std::string::npos && item.compare(0, eq + 1, entry, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) out.push_back(item);
  }
  out.insert(out.end(), entries.begin(), entries.end());
  return out;
}

}  // namespace

HarnessProcess::HarnessProcess(std::vector<std::string> flags, std::string program,
                               const std::vector<std::string>& env) {
  if (program.empty()) program = std::string(ZV_HARNESS_PATH);
  std::vector<std::string> args{program, "--port", "0"};
  args.insert(args.end(), flags.begin(), flags.end());
  // The pointers lead into the strings of args, which must not change until posix_spawn has
  // returned; the same holds for envp and envItems.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envItems = environmentWith(env);
  std::vector<char*> envp;
  for (auto& e : envItems) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a harness that exits without printing gives end of file
  // here instead of blocking fgets.
  close(fds[1]);
  out_ = fdopen(fds[0], "r");
  char line[256] = {};
  if (pid_ > 0 && out_ && fgets(line, sizeof line, out_)) firstLine_ = line;
  const std::string prefix = "listening on 127.0.0.1:";
  // rfind at position 0 tests for the prefix, and stoi stops at the newline. Any other first line
  // leaves port_ at 0.
  if (firstLine_.rfind(prefix, 0) == 0) port_ = std::stoi(firstLine_.substr(prefix.size()));
}

HarnessProcess::~HarnessProcess() {
  // A reaped process id may already belong to another process, so it must not be signalled.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (out_) fclose(out_);
}

int HarnessProcess::waitExit(std::chrono::milliseconds timeout) {
  // The status can be had once: after a successful wait, further calls give -1.
  if (pid_ <= 0 || reaped_) return -1;
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // WNOHANG returns at once, so the deadline is checked between tries; a timeout of 0 still
    // makes one try.
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace zv::test
