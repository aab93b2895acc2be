/*
 * Maps texts to consecutive numbers by linear probing. A slot holds only a number and half a hash,
 * and the text itself is looked up in texts_ by that number. At least half of the slots stay empty
 * after an insert, which is what ends a search for an absent text.
 */
#include "base/text_index.h"

#include "base/open_addressing.h"


namespace zv {

TextIndex::TextIndex(size_t expected) {
  texts_.reserve(expected);
  rebuild(openAddressingSlots(expected));
}

uint64_t TextIndex::hashOf(std::string_view text) { return openAddressingHash(text); }

void TextIndex::rebuild(size_t slots) {
  slots_.assign(slots, Slot{});
  // The mask wraps a position only if slots is a power of two.
  mask_ = slots - 1;
  for (uint32_t id = 0; id < texts_.size(); id++) {
    const uint64_t h = hashOf(texts_[id]);
    size_t at = static_cast<size_t>(h) & mask_;
    while (slots_[at].id != kNone) at = (at + 1) & mask_;
    slots_[at] = Slot{static_cast<uint32_t>(h >> 32), id};
  }
}

uint32_t TextIndex::find(std::string_view text) const {
  const uint64_t h = hashOf(text);
  const uint32_t tag = static_cast<uint32_t>(h >> 32);
  for (size_t at = static_cast<size_t>(h) & mask_;; at = (at + 1) & mask_) {
    const Slot& s = slots_[at];
    if (s.id == kNone) return kNone;
    // The tag spares a text comparison for most other texts met on the way.
    if (s.tag == tag && texts_[s.id] == text) return s.id;
  }
}

uint32_t TextIndex::insert(std::string_view text, bool* added) {
  const uint64_t h = hashOf(text);
  const uint32_t tag = static_cast<uint32_t>(h >> 32);
  size_t at = static_cast<size_t>(h) & mask_;
  for (;; at = (at + 1) & mask_) {
    const Slot& s = slots_[at];
    if (s.id == kNone) break;
    if (s.tag == tag && texts_[s.id] == text) {
      if (added) *added = false;
      return s.id;
    }
  }
  const uint32_t id = static_cast<uint32_t>(texts_.size());
  texts_.push_back(text);
  if (added) *added = true;
  // With 8 slots the fifth text doubles them; rebuild() places it too, as it is already in texts_.
  if (texts_.size() * 2 > slots_.size()) {
    rebuild(slots_.size() * 2);
  } else {
    slots_[at] = Slot{tag, id};
  }
  return id;
}

}  // namespace zv
