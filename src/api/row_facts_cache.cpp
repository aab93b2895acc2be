#include "api/row_facts_cache.h"

#include <algorithm>

namespace zv {

RowFactsCache::Lease::Lease(RowFactsCache& cache, const PageRows& rows) : lock_(cache.mu_), rows_(rows) {
  facts_ = cache.factsFor(rows);
}

const table::RowFacts* RowFactsCache::Lease::operator()(size_t i, unsigned parts) {
  if (!facts_) return nullptr;
  const size_t item = rows_.offset() + i;
  if (item >= facts_->size()) return nullptr;
  table::RowFacts& f = (*facts_)[item];
  if (!f.has(parts)) {
    // Numbers are left out of the facts, so the copy's inlink count does not matter.
    row_.reset(rows_.page(i));
    table::computeRowFacts(row_, f, parts & ~f.known);
  }
  return &f;
}

size_t RowFactsCache::keptRowsLocked() const {
  size_t n = 0;
  for (const List& l : lists_) n += l.facts.size();
  return n;
}

std::vector<table::RowFacts>* RowFactsCache::factsFor(const PageRows& rows) {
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
  return &facts;
}

size_t RowFactsCache::rowsKept() {
  std::lock_guard<std::mutex> lk(mu_);
  return keptRowsLocked();
}

size_t RowFactsCache::listsKept() {
  std::lock_guard<std::mutex> lk(mu_);
  return lists_.size();
}

RowFactsCache& rowFactsCache() {
  static RowFactsCache cache;
  return cache;
}

}  // namespace zv
