/*
 * Turns a lock id into a file path and tries a non-blocking flock on it, telling a busy lock apart
 * from a file that cannot be opened or locked.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zv {

std::string instanceLockPath(const std::string& id) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir) dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  std::string path(dir);
  // path is never empty here, so back() is valid.
  if (path.back() != '/') path.push_back('/');
  return path + id + ".lock";
}

InstanceLock acquireInstanceLock(const std::string& id, std::string& err) {
  std::string path = instanceLockPath(id);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    err = "open " + path + ": " + std::strerror(errno);
    return InstanceLock::Unavailable;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is kept first because close() may overwrite it, and a busy lock would then be reported
    // as Unavailable.
    int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return InstanceLock::HeldElsewhere;
    err = "lock " + path + ": " + std::strerror(e);
    return InstanceLock::Unavailable;
  }
  // Deliberately left open: the lock lasts as long as the process.
  return InstanceLock::Acquired;
}

}  // namespace zv
