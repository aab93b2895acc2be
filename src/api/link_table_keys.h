#pragma once
// The search and sort keys of a link list's table, kept between requests. A link record's texts
// are indexes into the list's distinct texts, so a search is decided once per distinct text (its
// lower-cased form kept) and a record passes when one of its texts does; a sort by a text field
// ranks the distinct texts once and keeps the sorted order of the whole list, from which every
// later request takes the records that pass. Only requests whose answer these keys give exactly
// as the record-by-record walk gives it are served here (the links tab's own rows, no filter
// keyword, a search text without a blank that cannot be found in a number or a flag, a sort by a
// text field whose texts are all numbers or none); the others are left to the walk.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/table_pipeline.h"
#include "api/table_query.h"
#include "state/link_list.h"

namespace zv {

class LinkTableKeys {
 public:
  // The page of the links table for the query, or none when the walk must answer it.
  std::optional<table::PageOutcome> page(const LinkList::View& links, const TableQuery& q);

 private:
  struct Order {
    size_t field = 0;
    bool ascending = true;
    std::vector<uint32_t> positions;  // every record, sorted
  };
  struct Entry {
    std::weak_ptr<const void> handle;
    const void* identity = nullptr;
    uint64_t recordsVersion = 0;       // the records the orders were made for
    std::vector<std::string> lowered;  // by text index, lower-cased
    std::vector<Order> orders;
  };
  Entry& entryFor(const LinkList::View& links);
  const std::vector<uint32_t>* sortedOrder(Entry& e, const LinkList::View& links, size_t field, bool ascending);

  std::mutex mu_;
  std::list<Entry> entries_;  // most recently used first, at most two lists
};

LinkTableKeys& linkTableKeys();

}  // namespace zv
