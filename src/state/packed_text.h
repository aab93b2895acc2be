#pragma once
// Texts that a crawl keeps for every page (the HTML and text clips) are read
// rarely once the page is stored, so the crawler keeps them deflated in memory.
//
// PackedText holds a text either as it is (plain) or as raw deflate bytes together with the
// size of the plain text. Everything that makes a value from a std::string (assignment,
// construction, reading JSON) keeps it plain; only pack() deflates it, and only when the text
// is long enough and shrinks. Readers see the same text either way: size() is the plain size,
// equality compares the texts, and view() gives the text without a copy when it is plain.
//
// Values are immutable while shared: reading a packed value from several threads at once is
// safe (each reader inflates into its own buffer).

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv {

class PackedText {
 public:
  static constexpr size_t npos = std::string::npos;
  // Texts shorter than this stay plain: deflating them saves too little to pay for itself.
  static constexpr size_t kMinPackBytes = 128;

  PackedText() = default;
  PackedText(std::string text) noexcept : bytes_(std::move(text)) {}
  PackedText(std::string_view text) : bytes_(text) {}
  PackedText(const char* text) : bytes_(text) {}

  PackedText& operator=(std::string text) noexcept {
    bytes_ = std::move(text);
    packedSize_ = 0;
    packed_ = false;
    return *this;
  }
  PackedText& operator=(std::string_view text) { return *this = std::string(text); }
  PackedText& operator=(const char* text) { return *this = std::string(text); }

  // Size of the plain text in bytes.
  size_t size() const { return packed_ ? packedSize_ : bytes_.size(); }
  bool empty() const { return size() == 0; }
  bool packed() const { return packed_; }
  // Bytes the value keeps (the deflated size when packed).
  size_t storedBytes() const { return bytes_.size(); }

  // The text.
  std::string str() const;
  // The first maxBytes bytes of the text (all of it by default): a view of the value itself
  // when it is plain, else inflated into scratch (only as far as asked). The view is valid
  // while the value and scratch are left alone.
  std::string_view view(std::string& scratch, size_t maxBytes = npos) const;

  // Deflates the text when that is worth it; tells whether the value is packed now.
  bool pack();
  void clear() noexcept {
    bytes_.clear();
    packedSize_ = 0;
    packed_ = false;
  }
  void shrink_to_fit() { bytes_.shrink_to_fit(); }
  void swap(PackedText& other) noexcept {
    bytes_.swap(other.bytes_);
    std::swap(packedSize_, other.packedSize_);
    std::swap(packed_, other.packed_);
  }

  bool operator==(const PackedText& other) const;
  bool operator==(std::string_view text) const;
  bool operator==(const std::string& text) const { return *this == std::string_view(text); }
  bool operator==(const char* text) const { return *this == std::string_view(text); }

 private:
  std::string bytes_;        // the plain text, or its deflated bytes
  uint32_t packedSize_ = 0;  // plain size of a packed text
  bool packed_ = false;
};

std::ostream& operator<<(std::ostream& os, const PackedText& text);

}  // namespace zv
