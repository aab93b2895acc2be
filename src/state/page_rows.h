#pragma once
// Page rows shared between the application state and the copies it hands out. A stored row is
// immutable once stored, so a copy of a list shares the state's chunks of rows and carries the
// inlink count that belongs to each row at the time of the copy: copying 100,000 rows costs a
// pointer per chunk and one count per row, not the rows' texts.

#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/chunked_list.h"
#include "state/types.h"

namespace zv {

using SharedPage = std::shared_ptr<const PageResult>;
using PageList = ChunkedList<SharedPage>;

// One row of a copy. The row's own `Inlinks` field is the value it was stored with; the count
// that belongs to the copy is inlinks() (page rows: from the inlink registry; outside-link rows:
// the stored value). toPage() gives a private PageResult with that count applied.
class PageRow {
 public:
  PageRow() = default;
  PageRow(SharedPage page, int64_t inlinks) : page_(std::move(page)), inlinks_(inlinks) {}
  explicit PageRow(SharedPage page) : page_(std::move(page)), inlinks_(page_ ? page_->Inlinks : 0) {}

  const PageResult& operator*() const { return *page_; }
  const PageResult* operator->() const { return page_.get(); }
  const SharedPage& shared() const { return page_; }
  int64_t inlinks() const { return inlinks_; }

  PageResult toPage() const {
    PageResult p = *page_;
    p.Inlinks = inlinks_;
    return p;
  }

 private:
  SharedPage page_;
  int64_t inlinks_ = 0;
};

// A copy of a list of page rows with their inlink counts. Cheap to copy and to keep: it shares
// the rows and the counts. Indexing gives PageRow values; page(i) and inlinks(i) read in place.
class PageRows {
 public:
  using Counts = std::shared_ptr<const std::vector<int64_t>>;

  PageRows() = default;
  // Rows of one's own (a stored crawl, a test); their counts are the stored ones.
  explicit PageRows(std::vector<PageResult> pages);
  // Items [offset, offset+size) of a list view; counts[countsOffset + i] belongs to item i, or,
  // without counts, each row's stored value.
  PageRows(PageList::View list, size_t offset, size_t size, Counts counts = nullptr, size_t countsOffset = 0)
      : list_(std::move(list)), offset_(offset), size_(size), counts_(std::move(counts)), countsOffset_(countsOffset) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The list the rows are items of, and the item that is row 0.
  const PageList::View& list() const { return list_; }
  size_t offset() const { return offset_; }
  const SharedPage& shared(size_t i) const { return list_[offset_ + i]; }
  const PageResult& page(size_t i) const { return *shared(i); }
  int64_t inlinks(size_t i) const { return counts_ ? (*counts_)[countsOffset_ + i] : page(i).Inlinks; }
  PageRow operator[](size_t i) const { return PageRow(shared(i), inlinks(i)); }
  PageRow at(size_t i) const {
    if (i >= size_) throw std::out_of_range("PageRows::at");
    return (*this)[i];
  }
  PageRow front() const { return at(0); }
  PageRow back() const { return at(size_ - 1); }

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = PageRow;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = PageRow;
    const_iterator(const PageRows* rows, size_t i) : rows_(rows), i_(i) {}
    PageRow operator*() const { return (*rows_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_ && rows_ == o.rows_; }

   private:
    const PageRows* rows_;
    size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  PageList::View list_;
  size_t offset_ = 0;
  size_t size_ = 0;
  Counts counts_;
  size_t countsOffset_ = 0;
};

// A list of shared page rows that reads like a vector of the records. The audit report keeps its
// rows this way, so that it shares them with the page rows instead of holding a second copy.
class SharedRowList {
 public:
  SharedRowList() = default;
  explicit SharedRowList(std::vector<SharedPage> rows) : rows_(std::move(rows)) {}
  // Takes the records over; each keeps its place in memory, so pointers into them stay valid.
  SharedRowList(std::vector<PageResult>&& pages);
  SharedRowList& operator=(std::vector<PageResult>&& pages) { return *this = SharedRowList(std::move(pages)); }

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const PageResult& operator[](size_t i) const { return *rows_[i]; }
  const std::vector<SharedPage>& shared() const { return rows_; }
  void clear() { rows_.clear(); }

 private:
  std::vector<SharedPage> rows_;
};

// Row i of either form of a list of rows, for code that reads both.
inline const PageResult& rowAt(const std::vector<PageResult>& rows, size_t i) { return rows[i]; }
inline const PageResult& rowAt(const PageRows& rows, size_t i) { return rows.page(i); }

// Private PageResult copies of rows, counts applied.
std::vector<PageResult> toPages(const PageRows& rows);
// Rows made shareable (the records are moved, not copied). Rows are made as modifiable objects
// behind their const handles: the state, once it alone holds a row, may move texts out of it.
std::vector<SharedPage> sharePages(std::vector<PageResult> pages);

}  // namespace zv
