#pragma once
// Running an outside program that is not trusted to end on its own: started from an argument
// vector (never through a command interpreter, no search of PATH), with the environment it is
// given and nothing else, in a process group of its own, standard input from /dev/null,
// standard output and standard error captured into bounded buffers and every other descriptor
// closed. The whole group is killed when the caller asks to end it, when the program itself has
// exited (whatever it left running) and on every other way out; the program is always reaped.
// Nothing is ever written to the program, and reading from a program that died raises no
// SIGPIPE.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::platform {

// Keeps at most `limit` bytes of what is written to it; a write never fails and always
// reports the whole input as written.
class boundedBuffer {
 public:
  explicit boundedBuffer(size_t limit) : limit_(limit) {}

  // Stores what fits below the limit; sets truncated() when any byte was dropped.
  size_t Write(std::string_view bytes);
  // The stored bytes.
  const std::string& String() const { return buf_; }
  bool truncated() const { return truncated_; }
  size_t limit() const { return limit_; }

 private:
  std::string buf_;
  size_t limit_;
  bool truncated_ = false;
};

struct ChildCommand {
  std::vector<std::string> argv;  // argv[0] is the program's path, used as it stands
  std::vector<std::string> env;   // the child's whole environment, "NAME=value" each
};

struct ChildOutcome {
  bool started = false;
  int startErrno = 0;          // why the start failed (ENOENT: no such program)
  bool exited = false;         // ended by itself with exitCode
  int exitCode = 0;
  int signal = 0;              // the signal that ended it, when it did not exit by itself
  bool endedByCaller = false;  // shouldEnd said so before the program had exited
  bool stdoutOverflowed = false;  // the program was ended because its output passed the limit
};

// Runs the command to its end. shouldEnd is asked about every 20 ms; once it answers true the
// group is killed. When stopOnStdoutOverflow is set, output past the buffer's limit ends the
// run as well. Returns when the program has been reaped and its group killed.
ChildOutcome runChild(const ChildCommand& cmd, boundedBuffer& out, boundedBuffer& err,
                      const std::function<bool()>& shouldEnd, bool stopOnStdoutOverflow = true);

// The process's own environment as "NAME=value" texts, with the named variables set to the
// given values (added when absent).
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides);

// The failure of a run as a short text: "exit status N" or "signal: N".
std::string describeChildFailure(const ChildOutcome& outcome);

}  // namespace zv::platform
