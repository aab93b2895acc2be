#pragma once
// Starting outside programs that run on their own: the program is found on PATH and started
// with an argument vector (never through a command interpreter); nobody waits for it, and its
// exit is reaped in the background so no zombie is left behind.

#include <functional>
#include <string>
#include <vector>

namespace zv::platform {

// Starts argv[0] with the given arguments; true when the program started.
bool spawnDetached(const std::vector<std::string>& argv);

// The same, started in the folder workDir with its standard streams on /dev/null and no other
// file of ours open in it (for a helper that outlives us and must not hold our files).
bool spawnDetachedIn(const std::vector<std::string>& argv, const std::string& workDir);

// Hands a URL, file or folder to the desktop's opener ("xdg-open", else "open" when that
// cannot be started); true when one of them started.
bool systemOpen(const std::string& target);

// Replaces the starter used by spawnDetached (tests record the calls instead of starting
// anything). An empty function restores the real starter. Returns the previous one.
using Spawner = std::function<bool(const std::vector<std::string>& argv)>;
Spawner setSpawner(Spawner spawner);

}  // namespace zv::platform
