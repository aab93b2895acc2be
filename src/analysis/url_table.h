#pragma once
// The URL texts of one enrichment pass with what each resolves to. Each text has one record
// that holds the text, its comparison form and the answers together, so that a search touches
// one slot and one record. A search over a stream of texts can announce texts ahead
// (prefetchSlot, then prefetchRecord) so that the memory loads of several searches overlap.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace zv {

struct UrlFacts {
  std::string_view form;   // comparison form (normalizeURLForCompare)
  int64_t page = -1;       // internal page with exactly this URL, else with this form; -1 when none
  int64_t status = 0;      // status under exactly this URL, else under this form, else 0
  int64_t firstPage = -1;  // first internal page whose URL is exactly this text
  int64_t pageStatus = 0;  // Status and Depth of the page row named by page
  int64_t pageDepth = 0;
};

class UrlTable {
 public:
  explicit UrlTable(size_t expected = 0);
  UrlTable(const UrlTable&) = delete;
  UrlTable& operator=(const UrlTable&) = delete;

  static uint64_t hashOf(std::string_view text);

  // The facts of a text added before; nullptr when absent. hash is hashOf(text).
  UrlFacts* find(std::string_view text, uint64_t hash) const;
  // Adds an absent text with its form; the facts start at their defaults. The returned
  // reference and its form stay valid for the table's life.
  UrlFacts& add(std::string_view text, uint64_t hash, std::string_view form);

  // Hints for a search of hash coming soon: first the slot, a little later the record.
  void prefetchSlot(uint64_t hash) const;
  void prefetchRecord(uint64_t hash) const;

  // Every record's facts, in order of addition.
  const std::vector<UrlFacts*>& all() const { return all_; }

 private:
  struct Record;
  struct Slot {
    uint64_t hash = 0;
    Record* record = nullptr;
  };
  void grow();
  char* allocate(size_t bytes);

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  std::vector<UrlFacts*> all_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  size_t left_ = 0;
};

}  // namespace zv
