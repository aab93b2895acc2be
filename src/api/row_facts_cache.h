#pragma once
// The facts of page rows (table_row_facts.h) kept between requests, list by list. A list is
// known by its first chunk, held without keeping it alive: the lists only grow, so the facts
// of the rows appended since are worked out when first asked for, and a list that is dropped or
// replaced (a new crawl, the end of a crawl) is forgotten. The cache holds at most a bounded
// number of rows' facts over all lists; the lists used longest ago go first, and rows beyond the
// bound are read directly.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "api/table_row_facts.h"
#include "api/table_rows.h"
#include "state/page_rows.h"

namespace zv {

class RowFactsCache {
 public:
  // 72 bytes a row: the default bound keeps about 36 MB.
  static constexpr size_t kDefaultMaxRows = 500000;
  explicit RowFactsCache(size_t maxRows = kDefaultMaxRows) : maxRows_(maxRows) {}

  // The facts of one list's rows for one scan; holds the cache while it lives (one lease at a
  // time on a thread).
  class Lease {
   public:
    // The facts of row i of the rows with the given parts (table::RowFactsPart), worked out now
    // when not known yet; null when the row lies beyond the cache's bound.
    const table::RowFacts* operator()(size_t i, unsigned parts);

   private:
    friend class RowFactsCache;
    Lease(RowFactsCache& cache, const PageRows& rows);
    std::unique_lock<std::mutex> lock_;
    const PageRows& rows_;
    std::vector<table::RowFacts>* facts_ = nullptr;  // by item of the list
    table::RecordRow<PageResult> row_;
  };

  // The rows must outlive the lease.
  Lease lease(const PageRows& rows) { return Lease(*this, rows); }
  Lease lease(const PageRows&& rows) = delete;

  // Rows and lists whose facts are kept now.
  size_t rowsKept();
  size_t listsKept();

 private:
  struct List {
    std::weak_ptr<const void> handle;
    const void* identity = nullptr;
    std::vector<table::RowFacts> facts;
  };
  // The kept facts of the rows' list, most recently used first; room made for as many of its
  // rows as the bound allows.
  std::vector<table::RowFacts>* factsFor(const PageRows& rows);
  size_t keptRowsLocked() const;

  std::mutex mu_;
  std::list<List> lists_;
  size_t maxRows_;
};

// The process-wide cache of the table routes.
RowFactsCache& rowFactsCache();

}  // namespace zv
