#include "base/heap_release.h"

#include <malloc.h>

#include <cstddef>

// Declared weak: present only when the binary links the allocator that provides it (the
// application binaries), null in the binaries that keep the C library's allocator.
extern "C" int mallctl(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen)
    __attribute__((weak));

namespace zv {

namespace {

// The index that addresses every arena at once in the allocator's control names.
constexpr const char* kPurgeAllArenas = "arena.4096.purge";

}  // namespace

void returnFreeHeapToSystem() {
  if (mallctl != nullptr) {
    mallctl(kPurgeAllArenas, nullptr, nullptr, nullptr, 0);
    return;
  }
  malloc_trim(0);
}

}  // namespace zv
