#include "api/row_facts_cache.h"

#include <algorithm>
#include <cstring>


namespace zv {

RowFactsCache::Lease::Lease(RowFactsCache& cache, const PageRows& rows)
    : lock_(cache.mu_), cache_(cache), rows_(rows) {
  list_ = cache.listFor(rows);
}

const table::RowFacts* RowFactsCache::Lease::operator()(size_t i, unsigned parts) {
  if (!list_) return nullptr;
  const size_t item = rows_.offset() + i;
  if (item >= list_->facts.size()) return nullptr;
  table::RowFacts& f = list_->facts[item];
  if (!f.has(parts)) {
    // Numbers are left out of the facts, so the copy's inlink count does not matter.
    row_.reset(rows_.page(i));
    table::computeRowFacts(row_, f, parts & ~f.known);
  }
  return &f;
}

bool RowFactsCache::Lease::sortsByInlinks(std::string_view field) {
  const int slot = table::RecordRow<PageResult>::resolve(field);
  if (slot < 0) return false;
  static const PageResult probe;
  const char* at = reinterpret_cast<const char*>(&probe) + recordFields<PageResult>()[static_cast<size_t>(slot)].offset;
  return at == reinterpret_cast<const char*>(&probe.Inlinks);
}

size_t RowFactsCache::Lease::keptTexts(std::string_view search) {
  if (!list_ || search.empty() || search.find('\0') != std::string_view::npos) return 0;
  const size_t first = rows_.offset();
  cache_.makeTexts(*list_, rows_.list(), first + rows_.size(), row_);
  const size_t items = std::min(list_->textEnds.size(), first + rows_.size());
  return items > first ? items - first : 0;
}

bool RowFactsCache::Lease::textsHold(size_t i, std::string_view search) const {
  // A find never spans two texts, as the search holds no NUL.
  const size_t item = rows_.offset() + i;
  const uint64_t from = item == 0 ? 0 : list_->textEnds[item - 1];
  const uint64_t to = list_->textEnds[item];
  return memmem(list_->texts.data() + from, to - from, search.data(), search.size()) != nullptr;
}

void RowFactsCache::makeTexts(List& l, const PageList::View& items, size_t upTo, table::RecordRow<PageResult>& row) {
  upTo = std::min(upTo, items.size());
  if (l.textEnds.size() >= upTo) return;
  size_t others = keptTextBytesLocked() - l.texts.size();
  // Room is taken from the texts of the lists used longest ago; then the bound stops the making.
  auto roomLeft = [&] {
    for (auto it = lists_.rbegin(); others + l.texts.size() >= maxTextBytes_ && it != lists_.rend(); ++it) {
      if (&*it == &l || it->texts.empty()) continue;
      others -= it->texts.size();
      std::string().swap(it->texts);
      std::vector<uint64_t>().swap(it->textEnds);
    }
    return others + l.texts.size() < maxTextBytes_;
  };
  std::string lowered;
  const size_t start = l.textEnds.size();
  l.textEnds.reserve(upTo);
  for (size_t k = start; k < upTo; ++k) {
    if (!roomLeft()) break;
    if (k == start + 256) {
      // Room for the rest at the size of the rows made so far, so that the texts are not copied
      // over and over as they grow.
      const double perRow = static_cast<double>(l.texts.size()) / static_cast<double>(k);
      const size_t expect = static_cast<size_t>(perRow * 1.1 * static_cast<double>(upTo));
      l.texts.reserve(std::min(expect, maxTextBytes_ - std::min(others, maxTextBytes_)));
    }
    row.reset(*items[k]);
    // The row's grams come with its texts when not known yet (the same texts make them).
    table::RowFacts* facts = k < l.facts.size() && !l.facts[k].has(table::kSearchFacts) ? &l.facts[k] : nullptr;
    if (facts) facts->grams = table::SearchGrams{};
    table::forEachLoweredText(row, lowered, [&](std::string_view text) {
      l.texts.append(text);
      l.texts.push_back('\0');
      if (facts) facts->grams.addText(text);
    });
    if (facts) facts->known |= table::kSearchFacts;
    l.textEnds.push_back(l.texts.size());
  }
}

size_t RowFactsCache::keptRowsLocked() const {
  size_t n = 0;
  for (const List& l : lists_) n += l.facts.size();
  return n;
}

size_t RowFactsCache::keptTextBytesLocked() const {
  size_t n = 0;
  for (const List& l : lists_) n += l.texts.size();
  return n;
}

RowFactsCache::List* RowFactsCache::listFor(const PageRows& rows) {
  const PageList::View& list = rows.list();
  const void* identity = list.identity();
  if (!identity) return nullptr;
  // Lists that went are forgotten; the rows' own list moves to the front.
  auto found = lists_.end();
  for (auto it = lists_.begin(); it != lists_.end();) {
    if (it->handle.expired()) {
      it = lists_.erase(it);
      continue;
    }
    if (it->identity == identity) found = it;
    ++it;
  }
  if (found == lists_.end()) {
    List fresh;
    fresh.handle = list.identityHandle();
    fresh.identity = identity;
    lists_.push_front(std::move(fresh));
  } else if (found != lists_.begin()) {
    lists_.splice(lists_.begin(), lists_, found);
  }
  std::vector<table::RowFacts>& facts = lists_.front().facts;
  const size_t want = rows.offset() + rows.size();
  if (facts.size() < want) {
    // Room for the rows seen now, taken from the lists used longest ago when the bound is met.
    size_t others = keptRowsLocked() - facts.size();
    while (others + want > maxRows_ && lists_.size() > 1) {
      others -= lists_.back().facts.size();
      lists_.pop_back();
    }
    const size_t room = std::min(want, maxRows_);
    if (facts.capacity() < room) facts.reserve(std::min(maxRows_, std::max(room, facts.size() * 2)));
    if (facts.size() < room) facts.resize(room);
  }
  return &lists_.front();
}

size_t RowFactsCache::rowsKept() {
  std::lock_guard<std::mutex> lk(mu_);
  return keptRowsLocked();
}

size_t RowFactsCache::listsKept() {
  std::lock_guard<std::mutex> lk(mu_);
  return lists_.size();
}

size_t RowFactsCache::textBytesKept() {
  std::lock_guard<std::mutex> lk(mu_);
  return keptTextBytesLocked();
}

RowFactsCache& rowFactsCache() {
  static RowFactsCache cache;
  return cache;
}

}  // namespace zv
