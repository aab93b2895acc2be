#pragma once
// The allocator setting the program runs with. A crawl, a load or a comparison allocates
// hundreds of megabytes of small records within a second or two; with the heap backed by
// transparent huge pages that costs a few thousand page faults instead of hundreds of thousands,
// which on a virtual machine is most of the time such a step takes. The C library reads the
// setting only when a process starts, so the program starts itself once more with it set; the
// environment is given back as it was, so programs it starts later do not inherit the setting.

#include <optional>
#include <string>

namespace zv::platform {

// The value of GLIBC_TUNABLES that adds the huge-page heap to `current` (null when unset);
// nullopt when `current` already decides the huge-page setting itself.
std::optional<std::string> hugePageHeapTunables(const char* current);

// First thing in main: starts /proc/self/exe again with the setting, unless this process was
// started that way (then the environment is restored) or the setting is already decided. When
// starting again fails the program simply goes on without the setting.
void startWithHugePageHeap(char** argv);

}  // namespace zv::platform
