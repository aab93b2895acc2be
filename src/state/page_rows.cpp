#include "state/page_rows.h"

namespace zv {

std::vector<PageResult> toPages(const PageRows& rows) {
  std::vector<PageResult> out;
  out.reserve(rows.size());
  for (const PageRow& r : rows) out.push_back(r.toPage());
  return out;
}

std::vector<SharedPage> sharePages(std::vector<PageResult> pages) {
  std::vector<SharedPage> out;
  out.reserve(pages.size());
  for (PageResult& p : pages) out.push_back(std::make_shared<const PageResult>(std::move(p)));
  return out;
}

}  // namespace zv
