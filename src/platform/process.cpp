/*
 * Starts programs without waiting for their result. Each public start first asks for an injected
 * Spawner and uses posix_spawnp only when there is none. That Spawner is one process-wide object
 * behind a mutex; it is copied out under the lock and called after release, so it may itself call
 * setSpawner.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace zv::platform {

namespace {

std::mutex& spawnerMutex() {
  static std::mutex mu;
  return mu;
}

Spawner& currentSpawner() {
  static Spawner spawner;
  return spawner;
}

// True means the child was started, not that it succeeded.
bool spawnReal(const std::vector<std::string>& argv, const std::string* workDir) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  // Its own process group, so signals meant for our terminal do not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only a start with a folder detaches the standard streams and closes descriptors from 3 up;
  // otherwise the child inherits those not marked close-on-exec.
  if (workDir) {
    posix_spawn_file_actions_addchdir_np(&actions, workDir->c_str());
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  }
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  try {
    // Waiting for the child keeps it from staying a zombie. The pid is captured by value because
    // the thread outlives this call.
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a reaper thread the child is reaped at our exit; it still runs.
  }
  return true;
}

Spawner injectedSpawner() {
  std::lock_guard<std::mutex> lock(spawnerMutex());
  return currentSpawner();
}

}  // namespace

bool spawnDetached(const std::vector<std::string>& argv) {
  if (Spawner spawner = injectedSpawner()) return spawner(argv);
  return spawnReal(argv, nullptr);
}

bool spawnDetachedIn(const std::vector<std::string>& argv, const std::string& workDir) {
  // An injected Spawner receives only argv, not the folder.
  if (Spawner spawner = injectedSpawner()) return spawner(argv);
  return spawnReal(argv, &workDir);
}


bool systemOpen(const std::string& target) {
  if (target.empty()) return false;
  // The desktop's opener first; "open" is the last resort where that cannot be started.
  for (const char* opener : {"xdg-open", "open"}) {
    // An opener that starts and then fails still counts as success.
    if (spawnDetached({opener, target})) return true;
  }
  return false;
}

// Returns the previous Spawner so the caller can put it back; an empty one restores real starts.
Spawner setSpawner(Spawner spawner) {
  std::lock_guard<std::mutex> lock(spawnerMutex());
  Spawner previous = std::move(currentSpawner());
  currentSpawner() = std::move(spawner);
  return previous;
}

}  // namespace zv::platform
