#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace zv::platform {

size_t boundedBuffer::Write(std::string_view bytes) {
  size_t room = buf_.size() < limit_ ? limit_ - buf_.size() : 0;
  if (bytes.size() > room) truncated_ = true;
  buf_.append(bytes.data(), bytes.size() < room ? bytes.size() : room);
  return bytes.size();
}

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> env;
  std::vector<bool> used(overrides.size(), false);
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    std::string_view name = entry.substr(0, eq);
    bool replaced = false;
    for (size_t i = 0; i < overrides.size(); ++i) {
      if (name != overrides[i].first) continue;
      if (!used[i]) env.push_back(overrides[i].first + "=" + overrides[i].second);
      used[i] = true;
      replaced = true;
    }
    if (!replaced) env.emplace_back(entry);
  }
  for (size_t i = 0; i < overrides.size(); ++i)
    if (!used[i]) env.push_back(overrides[i].first + "=" + overrides[i].second);
  return env;
}

std::string describeChildFailure(const ChildOutcome& o) {
  if (!o.started) return std::string("start failed: ") + std::strerror(o.startErrno);
  if (o.exited) return "exit status " + std::to_string(o.exitCode);
  if (o.signal) return "signal: " + std::to_string(o.signal) + " (" + strsignal(o.signal) + ")";
  return "ended";
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 20;
// After the program has exited and its group was killed, how long the pipes may take to reach
// their end (a helper that left the group may still hold them).
constexpr auto kDrainGrace = std::chrono::milliseconds(300);

struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void closeEnd(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

// Reads what is there; false once the pipe has reached its end (or failed).
bool drainOnce(int fd, boundedBuffer& into) {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.Write(std::string_view(chunk, static_cast<size_t>(n)));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void reap(pid_t pid, ChildOutcome& out) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return;
  }
  if (WIFEXITED(status)) {
    out.exited = true;
    out.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out.signal = WTERMSIG(status);
  }
}

}  // namespace

ChildOutcome runChild(const ChildCommand& cmd, boundedBuffer& out, boundedBuffer& err,
                      const std::function<bool()>& shouldEnd, bool stopOnStdoutOverflow) {
  ChildOutcome result;
  if (cmd.argv.empty() || cmd.argv[0].empty()) {
    result.startErrno = ENOENT;
    return result;
  }
  Pipe po, pe;
  if (::pipe2(po.fd, O_CLOEXEC) != 0 || ::pipe2(pe.fd, O_CLOEXEC) != 0) {
    result.startErrno = errno;
    return result;
  }

  std::vector<char*> args;
  for (const auto& a : cmd.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : cmd.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, po.fd[1], 1);
  posix_spawn_file_actions_adddup2(&fa, pe.fd[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  // Own process group; default signal handling and an empty signal mask, whatever this
  // process has set for itself.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, args[0], &fa, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.startErrno = rc;
    return result;
  }
  result.started = true;
  po.closeEnd(1);
  pe.closeEnd(1);
  ::fcntl(po.fd[0], F_SETFL, ::fcntl(po.fd[0], F_GETFL) | O_NONBLOCK);
  ::fcntl(pe.fd[0], F_SETFL, ::fcntl(pe.fd[0], F_GETFL) | O_NONBLOCK);
  const pid_t group = pid;  // the child leads its own group

  // The leader is reaped only at the very end, so its number (the group's) cannot be handed
  // to another process while the group is still being killed.
  bool outOpen = true, errOpen = true, childGone = false;
  Clock::time_point drainUntil{};
  for (;;) {
    pollfd fds[2];
    nfds_t n = 0;
    if (outOpen) fds[n++] = pollfd{po.fd[0], POLLIN, 0};
    if (errOpen) fds[n++] = pollfd{pe.fd[0], POLLIN, 0};
    if (n > 0) {
      ::poll(fds, n, kPollMs);
    } else {
      ::usleep(kPollMs * 1000);
    }
    if (outOpen) outOpen = drainOnce(po.fd[0], out);
    if (errOpen) errOpen = drainOnce(pe.fd[0], err);

    if (!childGone) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        childGone = true;
        // What the program started and left behind goes with it.
        ::kill(-group, SIGKILL);
        drainUntil = Clock::now() + kDrainGrace;
      }
    }
    if (childGone) {
      if ((!outOpen && !errOpen) || Clock::now() >= drainUntil) break;
      continue;
    }
    bool overflow = stopOnStdoutOverflow && out.truncated();
    if (overflow || (shouldEnd && shouldEnd())) {
      result.stdoutOverflowed = overflow;
      result.endedByCaller = !overflow;
      break;
    }
  }
  ::kill(-group, SIGKILL);
  reap(pid, result);
  return result;
}

}  // namespace zv::platform
