// The application binaries' heap asks for huge pages for the room it grows into.
//
// A crawl touches hundreds of megabytes of small objects (rows, texts, parse trees, link
// records) that the allocator keeps in its one arena. On virtual machines whose page tables
// are themselves managed by the host, every missed translation of a 4 KiB page is expensive:
// backing the arena's room by 2 MiB pages took 14-17 % of the processor time off a crawl in
// our measurements. Asking for huge pages for every mapping the allocator makes (its `thp`
// setting) also turns the few megabytes it maps at start-up, sparsely used, into whole huge
// pages; only the regions it grows into, 2 MiB and more, are asked for here.
//
// The allocator grows its arena through extent hooks. The ones installed here map, release and
// purge pages with the system calls alone, as its own hooks do on Linux with its defaults (room
// is kept mapped once taken, purged pages are handed back with madvise). They never call back
// into the allocator: its own hooks look up the calling thread's allocator state and set it up
// when the thread has only freed so far, which allocates, and hooks are called with the
// allocator's locks held. A thread whose first call was a free that emptied room (a join
// freeing the joined thread's storage) deadlocked that way.
//
// Systems that do not overcommit memory keep the allocator's own hooks, which commit and
// decommit pages there.

#include <jemalloc/jemalloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/huge_pages.h"

namespace {

using zv::kHugePageBytes;

constexpr int kProtection = PROT_READ | PROT_WRITE;
constexpr int kMapFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

size_t pageBytes() {
  static const size_t bytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return bytes;
}

// size bytes exactly at `at`, or null when that room is taken.
void* mapAt(void* at, size_t size) {
  void* p = mmap(at, size, kProtection, kMapFlags | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (p != at) {  // a kernel without the flag maps elsewhere instead
    munmap(p, size);
    return nullptr;
  }
  return p;
}

// size bytes at an address that is a multiple of alignment (a power of two), or null.
void* mapAligned(size_t size, size_t alignment) {
  const size_t page = pageBytes();
  if (alignment < page) alignment = page;
  const size_t span = size + alignment - page;
  if (span < size) return nullptr;
  void* p = mmap(nullptr, span, kProtection, kMapFlags, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + alignment - 1) & ~(uintptr_t{alignment} - 1);
  const uintptr_t end = aligned + size;
  if (aligned > start) munmap(p, aligned - start);
  if (start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
  return reinterpret_cast<void*>(aligned);
}

void* allocRoom(extent_hooks_t*, void* at, size_t size, size_t alignment, bool* zero, bool* commit, unsigned) {
  void* p = at ? mapAt(at, size) : mapAligned(size, alignment);
  if (!p) return nullptr;
  *zero = true;    // fresh anonymous pages
  *commit = true;  // and committed, the system overcommitting
  if (size >= kHugePageBytes) madvise(p, size, MADV_HUGEPAGE);
  return p;
}

// true: not done, and the allocator keeps the room mapped for later use.
bool keepRoom(extent_hooks_t*, void*, size_t, bool, unsigned) { return true; }

void unmapRoom(extent_hooks_t*, void* addr, size_t size, bool, unsigned) { munmap(addr, size); }

// Pages stay committed from their mapping to their unmapping.
bool alreadyCommitted(extent_hooks_t*, void*, size_t, size_t, size_t, unsigned) { return false; }
bool keepCommitted(extent_hooks_t*, void*, size_t, size_t, size_t, unsigned) { return true; }

bool purgeLazily(extent_hooks_t*, void* addr, size_t, size_t offset, size_t length, unsigned) {
  return madvise(static_cast<char*>(addr) + offset, length, MADV_FREE) != 0;
}

bool purgeNow(extent_hooks_t*, void* addr, size_t, size_t offset, size_t length, unsigned) {
  return madvise(static_cast<char*>(addr) + offset, length, MADV_DONTNEED) != 0;
}

// Mapped room can be split and adjacent room joined at any page.
bool splitRoom(extent_hooks_t*, void*, size_t, size_t, size_t, bool, unsigned) { return false; }
bool mergeRoom(extent_hooks_t*, void*, size_t, void*, size_t, bool, unsigned) { return false; }

extent_hooks_t hugePageHooks = {allocRoom,  keepRoom,    unmapRoom, alreadyCommitted, keepCommitted,
                                purgeLazily, purgeNow, splitRoom, mergeRoom};

bool systemOvercommits() {
  FILE* f = std::fopen("/proc/sys/vm/overcommit_memory", "re");
  if (!f) return false;
  const int mode = std::fgetc(f);
  std::fclose(f);
  return mode == '0' || mode == '1';
}

// Installed on the arena that holds every block below the large-block threshold (see the
// settings). Large blocks have an arena of their own, which hands their pages back at once and
// keeps the allocator's own hooks: huge pages there took little more time off and cost more room.
struct Installer {
  Installer() {
    if (!systemOvercommits()) return;
    extent_hooks_t* hooks = &hugePageHooks;
    mallctl("arena.0.extent_hooks", nullptr, nullptr, &hooks, sizeof hooks);
  }
} installer;

}  // namespace
