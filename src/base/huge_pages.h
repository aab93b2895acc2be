#pragma once
// Large buffers (a crawl file of hundreds of megabytes being read or written) are asked to be
// backed by huge pages before they are first touched: the buffer then costs a few hundred page
// faults instead of a hundred thousand, which on some machines is most of the time spent on it.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zv {

// Buffers from this size on are worth the advice.
inline constexpr size_t kHugePageWorthyBytes = 8u << 20;

// Advises the whole 2 MiB pages inside [p, p + n).
inline void adviseHugePages(void* p, size_t n) {
  const uintptr_t page = 2u << 20;
  const uintptr_t b = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t e = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
}

// Reserves room for n bytes in s (not yet touched), advised into huge pages when n is worth it.
inline void reserveBytes(std::string& s, size_t n) {
  s.reserve(n);
  if (n >= kHugePageWorthyBytes) adviseHugePages(s.data(), s.capacity());
}

}  // namespace zv
