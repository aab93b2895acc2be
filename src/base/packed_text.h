#pragma once
// Texts that a crawl keeps for every page (the HTML and text clips, the crawl path) are read
// rarely once the page is stored, so the crawler keeps them compressed in memory.
//
// PackedText holds a text either as it is (plain) or as compressed bytes (a zstd frame)
// together with the size of the plain text; the compressed bytes never leave the process.
// Everything that makes a value from a std::string (assignment, construction, reading JSON)
// keeps it plain; only pack() compresses it, and only when the text is long enough and
// shrinks. Readers see the same text either way: size() is the plain size, equality compares
// the texts, and view() gives the text without a copy when it is plain.
//
// PackedList is a list of texts kept in one PackedText (each text preceded by its length), so
// that a list of URLs costs one buffer instead of one allocation per URL, and packs the same way.
//
// Values are immutable while shared: reading a packed value from several threads at once is
// safe (each reader decompresses into its own buffer).
//
// The pages of one site share much of their markup and text (head, menus, footers): a text may
// be packed against a PackDictionary made of another such text, which it then keeps alive, and
// packs far smaller. Readers see the same text either way.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ZSTD_CDict_s;
struct ZSTD_DDict_s;

namespace zv {

// Bytes that texts are packed against, made once and shared; immutable.
class PackDictionary {
 public:
  // A dictionary of the given bytes; null when they are too few to help or it cannot be made.
  static std::shared_ptr<const PackDictionary> make(std::string_view content);
  ~PackDictionary();
  PackDictionary(const PackDictionary&) = delete;
  PackDictionary& operator=(const PackDictionary&) = delete;

 private:
  friend class PackedText;
  PackDictionary() = default;
  ZSTD_CDict_s* compress_ = nullptr;
  ZSTD_DDict_s* decompress_ = nullptr;
};

class PackedText {
 public:
  static constexpr size_t npos = std::string::npos;
  // Texts shorter than this stay plain: compressing them saves too little to pay for itself.
  static constexpr size_t kMinPackBytes = 128;

  PackedText() = default;
  PackedText(std::string text) noexcept : bytes_(std::move(text)) {}
  PackedText(std::string_view text) : bytes_(text) {}
  PackedText(const char* text) : bytes_(text) {}
  PackedText(const PackedText&) = default;
  PackedText& operator=(const PackedText&) = default;
  // A value moved from is empty.
  PackedText(PackedText&& other) noexcept
      : bytes_(std::move(other.bytes_)),
        dict_(std::move(other.dict_)),
        packedSize_(other.packedSize_),
        packed_(other.packed_) {
    other.clear();
  }
  PackedText& operator=(PackedText&& other) noexcept {
    if (this != &other) {
      bytes_ = std::move(other.bytes_);
      dict_ = std::move(other.dict_);
      packedSize_ = other.packedSize_;
      packed_ = other.packed_;
      other.clear();
    }
    return *this;
  }

  PackedText& operator=(std::string text) noexcept {
    bytes_ = std::move(text);
    dict_.reset();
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
  // Bytes the value keeps (the compressed size when packed).
  size_t storedBytes() const { return bytes_.size(); }

  // The text.
  std::string str() const;
  // The first maxBytes bytes of the text (all of it by default): a view of the value itself
  // when it is plain, else decompressed into scratch (only as far as asked). The view is valid
  // while the value and scratch are left alone.
  std::string_view view(std::string& scratch, size_t maxBytes = npos) const;

  // Deflates the text when that is worth it, against dict when one is given; tells whether the
  // value is packed now.
  bool pack(const std::shared_ptr<const PackDictionary>& dict = nullptr);
  void clear() noexcept {
    bytes_.clear();
    dict_.reset();
    packedSize_ = 0;
    packed_ = false;
  }
  void shrink_to_fit() { bytes_.shrink_to_fit(); }
  void swap(PackedText& other) noexcept {
    bytes_.swap(other.bytes_);
    dict_.swap(other.dict_);
    std::swap(packedSize_, other.packedSize_);
    std::swap(packed_, other.packed_);
  }

  bool operator==(const PackedText& other) const;
  bool operator==(std::string_view text) const;
  bool operator==(const std::string& text) const { return *this == std::string_view(text); }
  bool operator==(const char* text) const { return *this == std::string_view(text); }

 private:
  friend class PackedList;

  std::string bytes_;                          // the plain text, or its compressed bytes
  std::shared_ptr<const PackDictionary> dict_;  // what a packed text was packed against, if anything
  uint32_t packedSize_ = 0;                    // plain size of a packed text
  bool packed_ = false;
};

std::ostream& operator<<(std::ostream& os, const PackedText& text);

class PackedList {
 public:
  PackedList() = default;
  PackedList(const std::vector<std::string>& list) { assign(list); }
  PackedList(const PackedList&) = default;
  PackedList& operator=(const PackedList&) = default;
  // A list moved from is empty.
  PackedList(PackedList&& other) noexcept : buf_(std::move(other.buf_)), count_(other.count_) { other.count_ = 0; }
  PackedList& operator=(PackedList&& other) noexcept {
    if (this != &other) {
      buf_ = std::move(other.buf_);
      count_ = other.count_;
      other.count_ = 0;
    }
    return *this;
  }
  PackedList& operator=(const std::vector<std::string>& list) {
    assign(list);
    return *this;
  }

  // Number of texts in the list.
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  bool packed() const { return buf_.packed(); }
  size_t storedBytes() const { return buf_.storedBytes(); }

  // Appends a text (a packed list is made plain first).
  void push_back(std::string_view text);
  void clear() noexcept {
    buf_.clear();
    count_ = 0;
  }

  // Calls f(std::string_view) for each text in order; the views point into the value itself
  // when it is plain, else into scratch.
  template <class F>
  void forEach(std::string& scratch, F&& f) const {
    const std::string_view all = buf_.view(scratch);
    size_t at = 0;
    for (uint32_t i = 0; i < count_; ++i) f(next(all, at));
  }
  // The texts as a list.
  std::vector<std::string> list() const;

  bool pack() { return buf_.pack(); }
  void shrink_to_fit() { buf_.shrink_to_fit(); }
  void swap(PackedList& other) noexcept {
    buf_.swap(other.buf_);
    std::swap(count_, other.count_);
  }

  bool operator==(const PackedList& other) const { return count_ == other.count_ && buf_ == other.buf_; }
  bool operator==(const std::vector<std::string>& list) const;

 private:
  void assign(const std::vector<std::string>& list);
  // The text starting at at in the encoded buffer; at moves past it.
  static std::string_view next(std::string_view all, size_t& at);

  PackedText buf_;  // each text as its length (7 bits a byte, low bits first) and its bytes
  uint32_t count_ = 0;
};

std::ostream& operator<<(std::ostream& os, const PackedList& list);

}  // namespace zv
