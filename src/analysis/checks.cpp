#include "analysis/checks.h"

#include <algorithm>

#include "base/parallel.h"
#include "base/utf8.h"
#include "state/url_rules.h"

namespace zv {

namespace {
constexpr size_t kMaxChain = 40;
}

Chain chainFrom(std::string_view start, const std::function<std::string(const std::string&)>& next) {
  Chain c;
  std::string current = utf8::trim(start);
  while (!current.empty() && c.urls.size() < kMaxChain) {
    // The chain itself is the seen set: it never holds more than 40 URLs.
    if (std::find(c.urls.begin(), c.urls.end(), current) != c.urls.end()) {
      c.urls.push_back(current);
      c.loop = true;
      return c;
    }
    c.urls.push_back(current);
    current = utf8::trim(next(c.urls.back()));
  }
  return c;
}

std::vector<HreflangEntry> parseHreflangEntries(std::string_view text) {
  std::vector<HreflangEntry> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) bar = text.size();
    std::string_view piece = utf8::trimSpace(text.substr(start, bar - start));
    if (!piece.empty()) {
      auto f = utf8::fields(piece);
      if (f.size() >= 2) out.push_back(HreflangEntry{std::string(f.front()), std::string(f.back())});
    }
    start = bar + 1;
  }
  return out;
}

CrawlLookup::CrawlLookup(std::vector<PageResult>& internal, const std::vector<PageResult>& external)
    : pages_(internal), urls_(internal.size() + external.size()), forms_(internal.size() + external.size()) {
  formFacts_.reserve(internal.size() + external.size());
  // The rows' hashes and comparison forms, a crawl's worth of each, are made on several threads;
  // the tables are filled here, in row order.
  const size_t rows = internal.size() + external.size();
  auto rowURL = [&](size_t i) -> const std::string& {
    return i < internal.size() ? internal[i].URL : external[i - internal.size()].URL;
  };
  std::vector<uint64_t> hashes(rows);
  std::vector<std::string> forms(rows);
  constexpr size_t kRowsPerRange = 512;
  parallelRanges(rows, kRowsPerRange, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      hashes[i] = UrlTable::hashOf(rowURL(i));
      forms[i] = normalizeURLForCompare(rowURL(i));
    }
  });
  // While the rows are added, a row text's page and status are those of its exact URL: the
  // last row of a text wins, external rows give statuses only.
  auto addRow = [&](size_t row, int64_t status, int64_t page) {
    const std::string& url = rowURL(row);
    const uint64_t hash = hashes[row];
    Facts* f = urls_.find(url, hash);
    if (!f) f = &urls_.add(url, hash, forms[row]);
    bool added = false;
    const uint32_t formId = forms_.insert(f->form, &added);
    if (added) formFacts_.emplace_back();
    FormFacts& ff = formFacts_[formId];
    if (page >= 0) {
      if (f->firstPage < 0) f->firstPage = page;
      f->page = page;
      ff.lastPage = page;
    }
    f->status = status;
    ff.hasStatus = true;
    ff.status = status;
  };
  for (size_t i = 0; i < internal.size(); i++) addRow(i, internal[i].Status, static_cast<int64_t>(i));
  for (size_t i = 0; i < external.size(); i++) addRow(internal.size() + i, external[i].Status, -1);
  // Every row text has an exact status; a text of external rows only takes its page by form.
  for (Facts* f : urls_.all()) {
    if (f->page < 0) f->page = formFacts_[forms_.find(f->form)].lastPage;
    if (f->page >= 0) {
      f->pageStatus = pages_[static_cast<size_t>(f->page)].Status;
      f->pageDepth = pages_[static_cast<size_t>(f->page)].Depth;
    }
  }
}

void CrawlLookup::resolveFromForm(Facts& f) const {
  const uint32_t formId = forms_.find(f.form);
  if (formId == TextIndex::kNone) return;
  const FormFacts& ff = formFacts_[formId];
  f.page = ff.lastPage;
  f.status = ff.hasStatus ? ff.status : 0;
}

const CrawlLookup::Facts& CrawlLookup::facts(std::string_view url, uint64_t hash) {
  if (const Facts* f = urls_.find(url, hash)) return *f;
  // A text no row holds: only its comparison form can name a page or a status.
  const std::string form = normalizeURLForCompare(url);
  Facts& f = urls_.add(url, hash, form);
  resolveFromForm(f);
  if (f.page >= 0) {
    f.pageStatus = pages_[static_cast<size_t>(f.page)].Status;
    f.pageDepth = pages_[static_cast<size_t>(f.page)].Depth;
  }
  return f;
}

PageResult* CrawlLookup::page(std::string_view url) {
  const int64_t i = pageIndex(url);
  return i < 0 ? nullptr : &pages_[static_cast<size_t>(i)];
}

bool isRedirectedPage(const PageResult& p) {
  return !p.RedirectTo.empty() || (p.Status >= 300 && p.Status <= 399);
}

bool looksLikeHTML(const PageResult& p) {
  if (!p.Title.empty() || !p.H1.empty() || !p.Desc.empty()) return true;
  thread_local std::string lower;  // reused, so the test allocates nothing
  lower.clear();
  utf8::appendLower(lower, p.ContentType);
  return lower.find("html") != std::string::npos;
}

}  // namespace zv
