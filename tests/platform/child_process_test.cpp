/*
 * Runs short shell scripts as child processes and checks what runChild reports: whether the
 * program started, its exit code or signal, and the output kept in the two bounded buffers. The
 * scripts get an environment of their own, and helpers look at /proc and at the process's own
 * children afterwards for anything left running or unreaped. The callback given to runChild ends
 * the run once it returns true. The tests need /bin/sh and a mounted /proc, and some set limits on
 * elapsed time, which a heavily loaded machine can exceed.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <string>

using namespace std::chrono_literals;
using zv::platform::boundedBuffer;
using zv::platform::ChildCommand;
using zv::platform::runChild;

namespace {

// The script's environment holds only what is passed here, so PATH must be part of it for tools
// such as sleep or tr to be found.
ChildCommand shell(const std::string& script, std::vector<std::string> env = {"PATH=/usr/bin:/bin"}) {
  return ChildCommand{{"/bin/sh", "-c", script}, std::move(env)};
}

// Running (not merely a zombie waiting for its new parent to reap it).
bool processAlive(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return false;
  char buf[512] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string stat(buf, n);
  // The command name is in parentheses and may itself hold spaces or parentheses, so the search
  // runs from the end. In "123 (sleep) S" the last parenthesis is at 10 and the state letter at
  // 12.
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Whether one of our own children is finished but not reaped.
bool hasZombieChild() {
  // WNOWAIT leaves the child unreaped, so asking changes nothing. With children that are all still
  // running, waitid succeeds and si_pid stays 0; with no children it fails. Both count as no
  // zombie.
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

}  // namespace

// A write that does not fit still reports its full size, so the caller never sees a short write.
// With limit 5, "abc" then "def" keeps "abcde" and sets truncated; an empty write does not set it.
TEST(BoundedBuffer, KeepsWhatFitsAndReportsEveryWriteWhole) {
  struct Case {
    size_t limit;
    std::vector<std::string> writes;
    std::string kept;
    bool truncated;
  };
  const Case cases[] = {
      {5, {"abc"}, "abc", false},
      {5, {"abc", "de"}, "abcde", false},
      {5, {"abc", "def"}, "abcde", true},
      {5, {"abcdefgh", "x"}, "abcde", true},
      {0, {"a"}, "", true},
      {3, {""}, "", false},
  };
  for (const Case& c : cases) {
    boundedBuffer b(c.limit);
    for (const auto& w : c.writes) EXPECT_EQ(b.Write(w), w.size());
    EXPECT_EQ(b.String(), c.kept);
    EXPECT_EQ(b.truncated(), c.truncated) << c.kept;
  }
}

TEST(ChildProcess, CapturesBothStreamsWithItsOwnEnvironmentAndNothingElse) {
  // A descriptor this process leaves open across exec must not reach the child.
  int opened = ::open("/dev/null", O_RDONLY);
  // F_DUPFD takes the lowest free number from 57 up and leaves close-on-exec off, so only runChild
  // can keep this descriptor from the child.
  int leaked = ::fcntl(opened, F_DUPFD, 57);
  ::close(opened);
  ASSERT_GE(leaked, 57);
  boundedBuffer out(1 << 20), err(1 << 16);
  // The read succeeds only if a line arrives on standard input, so the missing "stdin-had-data"
  // below shows the child got none.
  std::string script = "echo out:$ZV_ONLY:${HOME:-nohome}; echo err >&2; "
                       "ls /proc/self/fd | tr '\\n' ' ' >&2; "
                       "read line && echo stdin-had-data; "
                       "echo pgid=$(cut -d' ' -f5 /proc/$$/stat) pid=$$";
  auto res = runChild(shell(script, {"PATH=/usr/bin:/bin", "ZV_ONLY=yes"}), out, err, {});
  ::close(leaked);
  ASSERT_TRUE(res.started);
  EXPECT_TRUE(res.exited);
  EXPECT_EQ(res.exitCode, 0);
  EXPECT_NE(out.String().find("out:yes:nohome"), std::string::npos) << out.String();
  EXPECT_EQ(out.String().find("stdin-had-data"), std::string::npos);
  // Its own process group: the shell leads it.
  auto p = out.String().find("pgid=");
  ASSERT_NE(p, std::string::npos);
  std::string tail = out.String().substr(p + 5);
  std::string pgid = tail.substr(0, tail.find(' '));
  std::string pid = tail.substr(tail.find("pid=") + 4);
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  // A process group carries the pid of its leader, so equal numbers mean the shell leads the
  // group.
  EXPECT_EQ(pgid, pid);
  EXPECT_NE(pgid, std::to_string(::getpgrp()));
  // Only 0, 1, 2 and the descriptor ls itself opens.
  EXPECT_EQ(err.String().find(" " + std::to_string(leaked) + " "), std::string::npos) << err.String();
  EXPECT_EQ(err.String().rfind("err\n", 0), 0u) << err.String();
  EXPECT_FALSE(hasZombieChild());
}

TEST(ChildProcess, StandardErrorIsBoundedAndAFailingExitIsReported) {
  boundedBuffer out(1 << 20), err(65536);
  // Writes 200000 bytes where 65536 fit. Unlike overflow on standard output, this does not end the
  // run, so the script still reaches its exit 3.
  auto res = runChild(shell("head -c 200000 /dev/zero | tr '\\0' e >&2; exit 3"), out, err, {});
  EXPECT_TRUE(res.exited);
  EXPECT_EQ(res.exitCode, 3);
  EXPECT_EQ(err.String().size(), 65536u);
  EXPECT_TRUE(err.truncated());
  EXPECT_EQ(zv::platform::describeChildFailure(res), "exit status 3");
}

TEST(ChildProcess, AMissingProgramIsAStartFailure) {
  boundedBuffer out(16), err(16);
  auto res = runChild(ChildCommand{{"/nonexistent/zerurivu-no-such-browser"}, {}}, out, err, {});
  EXPECT_FALSE(res.started);
  EXPECT_EQ(res.startErrno, ENOENT);
}

TEST(ChildProcess, EndingKillsTheWholeGroupPromptlyAndReaps) {
  boundedBuffer out(1 << 16), err(1 << 16);
  std::atomic<bool> end{false};
  auto t0 = std::chrono::steady_clock::now();
  std::thread ender([&] {
    std::this_thread::sleep_for(500ms);
    end = true;
  });
  // The grandchild prints its pid and would outlive a kill of the shell alone.
  auto res = runChild(shell("sleep 30 & echo $!; sleep 30"), out, err, [&] { return end.load(); });
  ender.join();
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(res.endedByCaller);
  EXPECT_EQ(res.signal, SIGKILL);
  // The 500 ms pass before the flag is set; the other 300 ms are all runChild has to notice it,
  // kill the group and return.
  EXPECT_LT(took, 500ms + 300ms);
  // The shell's echo is the only output, so the text starts with the background sleep's pid.
  pid_t grandchild = static_cast<pid_t>(std::stol(out.String()));
  // The grandchild was killed with its group; it is reaped by whoever adopted it.
  for (int i = 0; i < 100 && processAlive(grandchild); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(processAlive(grandchild));
  EXPECT_FALSE(hasZombieChild());
}

TEST(ChildProcess, AProgramThatExitsIsReportedAtOnceEvenWhenItsHelpersHoldThePipes) {
  boundedBuffer out(1 << 16), err(1 << 16);
  auto t0 = std::chrono::steady_clock::now();
  // The helper keeps standard output and error open for 30 s after the program died.
  auto res = runChild(shell("sleep 30 & echo crashed >&2; kill -9 $$"), out, err, {});
  auto took = std::chrono::steady_clock::now() - t0;
  // The signal comes from the script killing its own shell, not from runChild.
  EXPECT_EQ(res.signal, SIGKILL);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(err.String(), "crashed\n");
}

TEST(ChildProcess, OutputPastTheLimitEndsTheRun) {
  boundedBuffer out(1000), err(1 << 16);
  // yes never stops by itself, so the test gets past this line only if the full buffer ends the
  // run.
  auto res = runChild(shell("yes"), out, err, {});
  EXPECT_TRUE(res.stdoutOverflowed);
  EXPECT_EQ(out.String().size(), 1000u);
}

TEST(ChildProcess, ADeadReaderOrWriterRaisesNoSigpipe) {
  // With SIGPIPE at its default, any SIGPIPE raised here would end the test program.
  struct sigaction old {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, &old);
  // When the child closes its ends relative to the parent's use of the pipes depends on timing, so
  // several runs cover more orders.
  for (int i = 0; i < 5; ++i) {
    boundedBuffer out(1 << 16), err(1 << 16);
    auto res = runChild(shell("exec 0<&- 1>&- 2>&-; exit 0"), out, err, {});
    EXPECT_TRUE(res.exited);
  }
  ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(ChildProcess, EnvironmentWithReplacesAndAdds) {
  ::setenv("ZV_CHILD_ENV_TEST", "old", 1);
  auto env = zv::platform::environmentWith({{"ZV_CHILD_ENV_TEST", "new"}, {"ZV_CHILD_ENV_ADDED", "1"}});
  int seen = 0;
  for (const auto& e : env) {
    if (e.rfind("ZV_CHILD_ENV_TEST=", 0) == 0) {
      EXPECT_EQ(e, "ZV_CHILD_ENV_TEST=new");
      ++seen;
    }
    if (e == "ZV_CHILD_ENV_ADDED=1") ++seen;
  }
  // One count for the replaced variable and one for the added one; a variable listed twice would
  // give 3.
  EXPECT_EQ(seen, 2);
  ::unsetenv("ZV_CHILD_ENV_TEST");
}
