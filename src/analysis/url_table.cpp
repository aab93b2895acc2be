/*
 * An insert-only hash table with linear probing. Slots hold a hash and a record pointer, while the
 * records lie in large blocks that never move, so growth replaces the slots and leaves handed-out
 * facts in place.
 */
#include "analysis/url_table.h"

#include <cstring>
#include <new>

#include "base/open_addressing.h"

namespace zv {

// Laid out as the facts, the text's length, then the text and the form bytes.
struct UrlTable::Record {
  UrlFacts facts;
  size_t textSize;
  // The text starts right behind the record and has no terminator; textSize marks its end.
  const char* text() const { return reinterpret_cast<const char*>(this + 1); }
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  bool holds(std::string_view t) const { return textSize == t.size() && std::memcmp(text(), t.data(), t.size()) == 0; }
};

namespace {
constexpr size_t kBlockBytes = size_t(1) << 20;
}  // namespace

UrlTable::UrlTable(size_t expected) {
  slots_.resize(openAddressingSlots(expected));
  // Masking replaces a modulo, which works only while the slot count is a power of two; doubling
  // in grow keeps it so.
  mask_ = slots_.size() - 1;
  all_.reserve(expected);
}

uint64_t UrlTable::hashOf(std::string_view text) { return openAddressingHash(text); }

UrlFacts* UrlTable::find(std::string_view text, uint64_t hash) const {
  // Ends at an empty slot, which exists because add keeps the table at most half full.
  for (size_t at = static_cast<size_t>(hash) & mask_;; at = (at + 1) & mask_) {
    const Slot& s = slots_[at];
    if (!s.record) return nullptr;
    if (s.hash == hash && s.record->holds(text)) return &s.record->facts;
  }
}

void UrlTable::prefetchSlot(uint64_t hash) const {
  __builtin_prefetch(&slots_[static_cast<size_t>(hash) & mask_]);
}

void UrlTable::prefetchRecord(uint64_t hash) const {
  for (size_t at = static_cast<size_t>(hash) & mask_;; at = (at + 1) & mask_) {
    const Slot& s = slots_[at];
    if (!s.record) return;
    // Matches by hash alone to avoid reading the record; a wrong guess only wastes a hint.
    if (s.hash == hash) {
      const char* r = reinterpret_cast<const char*>(s.record);
      __builtin_prefetch(r);
      __builtin_prefetch(r + 64);
      __builtin_prefetch(r + 128);
      return;
    }
  }
}

char* UrlTable::allocate(size_t bytes) {
  // Rounds up so the next record is aligned too: with alignment 8, 61 bytes take 64.
  bytes = (bytes + alignof(Record) - 1) & ~(alignof(Record) - 1);
  if (bytes > left_) {
    const size_t size = bytes > kBlockBytes ? bytes : kBlockBytes;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = blocks_.back().get();
    left_ = size;
  }
  char* out = free_;
  free_ += bytes;
  left_ -= bytes;
  return out;
}

// The text must be absent, since no check for a duplicate is made.
UrlFacts& UrlTable::add(std::string_view text, uint64_t hash, std::string_view form) {
  char* at = allocate(sizeof(Record) + text.size() + form.size());
  Record* r = new (at) Record{};
  r->textSize = text.size();
  char* bytes = r->bytes();
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  if (!form.empty()) std::memcpy(bytes + text.size(), form.data(), form.size());
  r->facts.form = std::string_view(bytes + text.size(), form.size());
  all_.push_back(&r->facts);
  // Must come before the slot is chosen, as growing changes the mask. With 8 slots the fifth text
  // triggers it (10 > 8).
  if (all_.size() * 2 > slots_.size()) grow();
  size_t i = static_cast<size_t>(hash) & mask_;
  while (slots_[i].record) i = (i + 1) & mask_;
  slots_[i] = Slot{hash, r};
  return r->facts;
}

void UrlTable::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  // Stored hashes suffice to place the entries again, without reading any text.
  for (const Slot& s : old) {
    if (!s.record) continue;
    size_t i = static_cast<size_t>(s.hash) & mask_;
    while (slots_[i].record) i = (i + 1) & mask_;
    slots_[i] = s;
  }
}

}  // namespace zv
