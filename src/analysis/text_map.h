#pragma once
// Hash maps keyed by text that can be searched with a string_view, without a copy.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zv {

// Not noexcept on purpose: the standard maps then keep each key's hash beside it, so a search
// compares hashes before texts and never hashes the keys it walks past again.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct TextEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// Keys are views: the viewed texts must outlive the map.
template <class V>
using TextViewMap = std::unordered_map<std::string_view, V, TextHash, TextEq>;
// Keys are owned texts; find() takes a string_view too.
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, TextEq>;

}  // namespace zv
