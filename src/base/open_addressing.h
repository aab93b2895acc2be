#pragma once
// What the open-addressing tables of texts (TextIndex, UrlTable) share: how a text is hashed
// and how many slots a table gets for the texts it expects.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace zv {

inline uint64_t openAddressingHash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// A power of two with at most half of the slots used, so probe runs stay short.
inline size_t openAddressingSlots(size_t texts) {
  size_t n = 16;
  while (n < texts * 2) n *= 2;
  return n;
}

}  // namespace zv
