#pragma once
// The comparison forms of the address texts of the current link list, kept between requests:
// the page asks for the links of one page after another, and working out the form of every
// address of millions of links each time would cost seconds. The cache follows the list: texts
// appended since are worked out when first met, and a list replaced by another (the end of a
// crawl, a stored crawl) takes over the forms of the texts the two lists share. It holds one
// list's forms at most, each distinct form once, and whether each text is blank, so that a scan
// of the records never reads the texts themselves.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "state/link_list.h"

namespace zv {

class LinkAddressForms {
 public:
  // Tells, text by text of one list, whether an address's comparison form is the given key.
  // Holds the cache while it lives; use it for one scan.
  class Matcher {
   public:
    bool operator()(uint32_t text) { return (entry(text) & kFormBits) == keyID_; }
    // The text, or the fallback when the text is blank (white space only).
    uint32_t orWhenBlank(uint32_t text, uint32_t fallback) { return (entry(text) & kBlankBit) ? fallback : text; }

   private:
    friend class LinkAddressForms;
    Matcher(LinkAddressForms& cache, const LinkList::View& links, std::string key);
    uint32_t entry(uint32_t text) {
      const uint32_t e = cache_.entryOf_[text];
      return e != kUnknown ? e : learn(text);
    }
    uint32_t learn(uint32_t text);
    std::unique_lock<std::mutex> lock_;
    LinkAddressForms& cache_;
    const LinkList::View& links_;
    std::string key_;
    uint32_t keyID_;
  };

  Matcher matcher(const LinkList::View& links, std::string keyForm) { return Matcher(*this, links, std::move(keyForm)); }

 private:
  // An entry: the text's form id in the low bits, and the blank bit.
  static constexpr uint32_t kBlankBit = 1u << 31;
  static constexpr uint32_t kFormBits = kBlankBit - 1;
  static constexpr uint32_t kUnknown = UINT32_MAX;
  uint32_t formID(const std::string& form);
  // Starts on another list, keeping what is known of the texts it shares with the one before.
  void moveTo(const LinkList::View& links);

  std::mutex mu_;
  LinkList::View kept_;  // keeps the list's texts alive, so their identity stays theirs
  std::vector<uint32_t> entryOf_;
  std::unordered_map<std::string, uint32_t> ids_;
  std::vector<const std::string*> forms_;  // by id, the keys of ids_
};

// The process-wide cache of the routes.
LinkAddressForms& linkAddressForms();

}  // namespace zv
