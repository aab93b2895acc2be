#pragma once
// Single-instance lock: an exclusive flock on a lock file named by the lock id, held for the
// life of the process.

#include <string>

namespace zv {

enum class InstanceLock { Acquired, HeldElsewhere, Unavailable };

// Takes the lock "<id>.lock" in $XDG_RUNTIME_DIR (else the temporary folder). HeldElsewhere when
// another process holds it; Unavailable (with the reason in err) when the file cannot be used.
// The file descriptor stays open, and the lock held, until the process ends.
InstanceLock acquireInstanceLock(const std::string& id, std::string& err);

// The path of the lock file for an id.
std::string instanceLockPath(const std::string& id);

}  // namespace zv
