#pragma once
// Large buffers (a crawl file of hundreds of megabytes being read or written) are asked to be
// backed by huge pages before they are first touched: the buffer then costs a few hundred page
// faults instead of a hundred thousand, which on some machines is most of the time spent on it.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/parallel.h"

namespace zv {

// Buffers from this size on are worth the advice.
inline constexpr size_t kHugePageWorthyBytes = 8u << 20;
// The size of one huge page.
inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// Advises the whole huge pages inside [p, p + n).
inline void adviseHugePages(void* p, size_t n) {
  const uintptr_t page = kHugePageBytes;
  const uintptr_t b = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t e = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
}

// Reserves room for n elements in v, advised into huge pages when their bytes are worth it and
// then first touched on several threads: on some machines a page's first touch waits for the
// system to find and clear it, and hundreds of megabytes touched by the one thread that fills
// them in took a third of a second. The room holds no elements yet; the touch writes a zero byte
// per page into storage that the elements made later overwrite.
template <class T>
void reserveElements(std::vector<T>& v, size_t n) {
  v.reserve(n);
  const size_t bytes = v.capacity() * sizeof(T);
  if (bytes < kHugePageWorthyBytes) return;
  adviseHugePages(v.data(), bytes);
  auto* room = reinterpret_cast<volatile unsigned char*>(v.data());
  constexpr size_t kPage = 4096;
  // A huge page a range: a first touch of one costs milliseconds on some machines, and the
  // room of a few of them is spread over as many threads.
  parallelRanges((bytes + kPage - 1) / kPage, kHugePageBytes / kPage, [&](size_t from, size_t to) {
    for (size_t page = from; page < to; ++page) room[page * kPage] = 0;
  });
}

// Reserves room for n bytes in s (not yet touched), advised into huge pages when n is worth it.
inline void reserveBytes(std::string& s, size_t n) {
  s.reserve(n);
  if (n >= kHugePageWorthyBytes) adviseHugePages(s.data(), s.capacity());
}

}  // namespace zv
