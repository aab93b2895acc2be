/*
 * Holds the shell script that swaps the program's file for a new release, writes it to disk and
 * builds the command that runs it. The script polls the program's process once a second and gives
 * up after 60 waits; then it copies the old file aside, moves the new one over it and starts the
 * program, which it also does when the copy or the move fails. writeUpdaterScript has to succeed
 * before the command from updaterCommand is run, since /bin/sh reads the script from that path.
 */
#include "update/updater_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/strfmt.h"

namespace zv {

namespace {

// Every path is an argument and every use of one is quoted, so blanks, quotes and other
// characters in the folder's name are taken as they are.
const char* const kScript = R"(#!/bin/sh
# ZerurIVU updater: once the program has ended, keeps its file as a backup, puts the new
# release in its place and starts it again.
# Arguments: program file, new file, backup file, log file, process id of the program.
OLD=$1
NEW=$2
BAK=$3
LOG=$4
PID=$5

start_program() {
  DIR=${OLD%/*}
  [ -n "$DIR" ] || DIR=/
  cd -- "$DIR" && setsid -- "$OLD" </dev/null >/dev/null 2>&1 &
}

rm -f -- "$LOG"
printf '%s\n' "ZerurIVU update started" > "$LOG"

tries=0
while kill -0 "$PID" 2>/dev/null; do
  if [ "$tries" -ge 60 ]; then
    printf '%s\n' "Failed to replace running executable" >> "$LOG"
    exit 1
  fi
  tries=$((tries + 1))
  sleep 1
done

if ! cp -p --remove-destination -- "$OLD" "$BAK" >> "$LOG" 2>&1; then
  printf '%s\n' "Failed to back up the executable" >> "$LOG"
  start_program
  exit 1
fi
if ! mv -f -- "$NEW" "$OLD" >> "$LOG" 2>&1; then
  printf '%s\n' "Failed to move the new executable into place" >> "$LOG"
  start_program
  exit 1
fi
start_program
exit 0
)";

}  // namespace

const std::string& updaterScriptText() {
  static const std::string text = kScript;
  return text;
}

Error writeUpdaterScript(const std::string& path) {
  // A missing file is no error. The old entry must be gone first, because O_EXCL below makes open
  // fail on anything that is still there.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return Error::New(strf("remove %s: %s", path.c_str(), std::strerror(errno)));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Error::New(strf("open %s: %s", path.c_str(), std::strerror(errno)));
  Error err;
  const std::string& text = updaterScriptText();
  size_t done = 0;
  while (!err && done < text.size()) {
    // write may take fewer bytes than asked, so done grows by what was taken and the loop sends
    // the rest; an interrupted call is repeated with done unchanged.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = Error::New(strf("write %s: %s", path.c_str(), std::strerror(errno)));
    else done += static_cast<size_t>(n);
  }
  // open's mode is cut by the umask, for example to 0600 under 077, so the bits are set again
  // here.
  if (!err && ::fchmod(fd, 0644) != 0) err = Error::New(strf("chmod %s: %s", path.c_str(), std::strerror(errno)));
  // The descriptor is closed after a failure too, but the first error is the one returned.
  if (::close(fd) != 0 && !err) err = Error::New(strf("close %s: %s", path.c_str(), std::strerror(errno)));
  return err;
}

std::vector<std::string> updaterCommand(const std::string& script, const std::string& program,
                                        const std::string& newProgram, const std::string& backup,
                                        const std::string& log, long pid) {
  // The values after the script become $1 to $5, so their order must match the assignments at its
  // top.
  return {"/bin/sh", script, program, newProgram, backup, log, std::to_string(pid)};
}

}  // namespace zv
