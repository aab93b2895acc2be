/*
 * Moves page records into shared rows and copies them back out as private records that carry the
 * inlink counts of the list they came from.
 */
#include "state/page_rows.h"

namespace zv {

PageRows::PageRows(std::vector<PageResult> pages)
    : list_(PageList(sharePages(std::move(pages))).view()), size_(list_.size()) {}

std::vector<PageResult> toPages(const PageRows& rows) {
  std::vector<PageResult> out;
  out.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    out.push_back(rows.page(i));
    out.back().Inlinks = rows.inlinks(i);
  }
  return out;
}

std::vector<SharedPage> sharePages(std::vector<PageResult> pages) {
  std::vector<SharedPage> out;
  out.reserve(pages.size());
  for (PageResult& p : pages) out.push_back(std::make_shared<PageResult>(std::move(p)));
  return out;
}

SharedRowList::SharedRowList(std::vector<PageResult>&& pages) {
  auto owner = std::make_shared<std::vector<PageResult>>(std::move(pages));
  rows_.reserve(owner->size());
  // Each handle points at one record but shares ownership of the whole vector, so one surviving
  // handle keeps all the records alive.
  for (const PageResult& p : *owner) rows_.emplace_back(owner, &p);
}

}  // namespace zv
