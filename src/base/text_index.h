#pragma once
// An open-addressing index of texts: each distinct text gets the next number from 0. A search
// costs one hash of the text and, almost always, one comparison of texts. The index keeps
// views: the texts must outlive it and must not move.

#include <cstdint>
#include <string_view>
#include <vector>

namespace zv {

class TextIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit TextIndex(size_t expected = 0);

  // Number of the text; kNone when it was never added.
  uint32_t find(std::string_view text) const;
  // Number of the text, adding it under the next number when absent.
  uint32_t insert(std::string_view text, bool* added = nullptr);

  size_t size() const { return texts_.size(); }
  std::string_view text(uint32_t id) const { return texts_[id]; }

 private:
  struct Slot {
    uint32_t tag = 0;  // upper half of the text's hash
    uint32_t id = kNone;
  };
  static uint64_t hashOf(std::string_view text);
  void rebuild(size_t slots);

  std::vector<Slot> slots_;
  std::vector<std::string_view> texts_;
  size_t mask_ = 0;
};

}  // namespace zv
