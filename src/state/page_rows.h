#pragma once
// Page rows shared between the application state and the copies it hands out. A stored row is
// immutable once stored, so a copy of a list is a list of references plus the inlink count
// that belongs to each row at the time of the copy: copying 100,000 rows costs pointers, not
// the rows' texts.

#include <cstdint>
#include <memory>
#include <vector>

#include "state/types.h"

namespace zv {

using SharedPage = std::shared_ptr<const PageResult>;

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

using PageRows = std::vector<PageRow>;

// Private PageResult copies of rows, counts applied.
std::vector<PageResult> toPages(const PageRows& rows);
// Rows made shareable (the records are moved, not copied).
std::vector<SharedPage> sharePages(std::vector<PageResult> pages);

}  // namespace zv
