#pragma once
// The facts of page rows (table_row_facts.h) kept between requests, list by list. A list is
// known by its first chunk, held without keeping it alive: the lists only grow, so the facts
// of the rows appended since are worked out when first asked for, and a list that is dropped or
// replaced (a new crawl, the end of a crawl) is forgotten. The cache holds at most a bounded
// number of rows' facts over all lists; the lists used longest ago go first, and rows beyond the
// bound are read directly.
//
// Beside the facts, the cache keeps the lower-cased texts of a list's rows for the searches the
// walk decides by texts alone (table::searchOfTextsAlone): a row holds the search text when its
// kept texts do, and is never read for it. They are made when a search first asks for them,
// within a bound of bytes over all lists.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/table_pipeline.h"
#include "api/table_row_facts.h"
#include "api/table_rows.h"
#include "state/page_rows.h"

namespace zv {

class RowFactsCache {
 public:
  // 72 bytes a row: the default bound keeps about 36 MB.
  static constexpr size_t kDefaultMaxRows = 500000;
  // The texts of a page row take one to two kilobytes: the default keeps 100,000 rows' or more.
  static constexpr size_t kDefaultMaxTextBytes = size_t{256} << 20;
  explicit RowFactsCache(size_t maxRows = kDefaultMaxRows, size_t maxTextBytes = kDefaultMaxTextBytes)
      : maxRows_(maxRows), maxTextBytes_(maxTextBytes) {}

  // One list's kept facts and texts.
  struct List {
    std::weak_ptr<const void> handle;
    const void* identity = nullptr;
    std::vector<table::RowFacts> facts;  // by item of the list
    // The lower-cased texts and list items of items [0, textEnds.size()), each followed by a
    // NUL; item k's end in texts.
    std::string texts;
    std::vector<uint64_t> textEnds;
    // Items [0, positions.size()) in the stable order of a sort, the latest few.
    struct Order {
      std::string field;
      bool ascending = true;
      std::vector<uint32_t> positions;
    };
    std::vector<Order> orders;
  };
  static constexpr size_t kKeptOrders = 4;

  // The facts of one list's rows for one scan; holds the cache while it lives (one lease at a
  // time on a thread).
  class Lease {
   public:
    // The facts of row i of the rows with the given parts (table::RowFactsPart), worked out now
    // when not known yet; null when the row lies beyond the cache's bound.
    const table::RowFacts* operator()(size_t i, unsigned parts);

    // For a lower-cased search of those the walk decides by the rows' texts alone: the number of
    // rows, from row 0, whose texts are kept (made now when not known yet, as far as the bound
    // allows); none for a search that holds a NUL.
    size_t keptTexts(std::string_view search);
    // Whether row i, one of the keptTexts() first, holds the search text.
    bool textsHold(size_t i, std::string_view search) const;

    // Every row in the stable order of its key under the sort, kept for the list (keyOf(i, key)
    // makes row i's key when the order is made); null for rows that are not a whole list, a
    // sort by the copy's own inlink counts, and keys that are no consistent order.
    template <class KeyOf>
    const std::vector<uint32_t>* sortedOrder(const table::SortRequest& sort, KeyOf&& keyOf) {
      if (!list_ || rows_.offset() != 0 || rows_.size() > UINT32_MAX || sortsByInlinks(sort.field)) return nullptr;
      for (const List::Order& o : list_->orders) {
        if (o.field == sort.field && o.ascending == sort.ascending && o.positions.size() == rows_.size()) {
          return &o.positions;
        }
      }
      std::vector<table::SortKey> keys(rows_.size());
      for (size_t i = 0; i < keys.size(); ++i) keyOf(i, keys[i]);
      List::Order made{sort.field, sort.ascending, {}};
      if (!table::stableOrderOfAll(keys, sort.ascending, made.positions)) return nullptr;
      std::erase_if(list_->orders, [&](const List::Order& o) {
        return o.positions.size() != rows_.size() || (o.field == sort.field && o.ascending == sort.ascending);
      });
      if (list_->orders.size() >= kKeptOrders) list_->orders.erase(list_->orders.begin());
      list_->orders.push_back(std::move(made));
      return &list_->orders.back().positions;
    }

   private:
    friend class RowFactsCache;
    Lease(RowFactsCache& cache, const PageRows& rows);
    // Whether the field names the inlink count, which belongs to the copy of the rows.
    static bool sortsByInlinks(std::string_view field);
    std::unique_lock<std::mutex> lock_;
    RowFactsCache& cache_;
    const PageRows& rows_;
    List* list_ = nullptr;
    table::RecordRow<PageResult> row_;
  };

  // The rows must outlive the lease.
  Lease lease(const PageRows& rows) { return Lease(*this, rows); }
  Lease lease(const PageRows&& rows) = delete;

  // Rows and lists whose facts are kept now, and the bytes of the rows' texts kept.
  size_t rowsKept();
  size_t listsKept();
  size_t textBytesKept();

 private:
  // The kept facts of the rows' list, most recently used first; room made for as many of its
  // rows as the bound allows.
  List* listFor(const PageRows& rows);
  // The texts of the list's items up to `items` made, as far as the bound allows.
  void makeTexts(List& l, const PageList::View& items, size_t upTo, table::RecordRow<PageResult>& row);
  size_t keptRowsLocked() const;
  size_t keptTextBytesLocked() const;

  std::mutex mu_;
  std::list<List> lists_;
  size_t maxRows_;
  size_t maxTextBytes_;
};

// The process-wide cache of the table routes.
RowFactsCache& rowFactsCache();

}  // namespace zv
