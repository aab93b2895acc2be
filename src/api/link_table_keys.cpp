#include "api/link_table_keys.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "api/table_filters.h"
#include "api/table_rows.h"
#include "api/table_values.h"
#include "base/utf8.h"

namespace zv {

namespace {

using Row = table::RecordRow<LinkRecord>;
constexpr size_t kFields = LinkList::View::kTextFields;
constexpr size_t kKeptLists = 2;

// A record whose twelve texts are told apart, to learn what the table's row makes of them.
LinkRecord probeRecord() {
  LinkRecord l;
  for (size_t f = 0; f < kFields; ++f) {
    const_cast<std::string&>(LinkList::View::textField(l, f)) = "Probe Text " + std::to_string(f);
  }
  return l;
}

// Whether the row's text values are exactly the record's twelve texts as they stand (no list,
// no other text), so that a search of the distinct texts is a search of the row.
bool rowTextsAreTheRecordTexts() {
  static const bool same = [] {
    const LinkRecord l = probeRecord();
    Row row;
    row.reset(l);
    std::array<bool, kFields> seen{};
    bool other = false;
    row.forEachValue([&](const table::Value& v) {
      if (v.kind == table::Value::Kind::List || v.kind == table::Value::Kind::Object) other = true;
      if (v.kind != table::Value::Kind::Text) return;
      bool known = false;
      for (size_t f = 0; f < kFields; ++f) {
        if (v.text == LinkList::View::textField(l, f)) {
          known = !seen[f];
          seen[f] = true;
        }
      }
      if (!known) other = true;
    });
    return !other && std::all_of(seen.begin(), seen.end(), [](bool b) { return b; });
  }();
  return same;
}

// The text field a sort field names, when the row gives that field's text as it stands.
std::optional<size_t> sortTextField(std::string_view name) {
  const Row::Token token = Row::resolve(name);
  if (token < 0) return std::nullopt;
  const LinkRecord l = probeRecord();
  Row row;
  row.reset(l);
  const table::Value v = row.at(token);
  if (v.kind != table::Value::Kind::Text) return std::nullopt;
  for (size_t f = 0; f < kFields; ++f) {
    if (v.text == LinkList::View::textField(l, f)) return f;
  }
  return std::nullopt;
}

}  // namespace

LinkTableKeys::Entry& LinkTableKeys::entryFor(const LinkList::View& links) {
  const void* identity = links.textsIdentity();
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->handle.expired()) {
      it = entries_.erase(it);
    } else if (it->identity == identity) {
      entries_.splice(entries_.begin(), entries_, it);
      break;
    } else {
      ++it;
    }
  }
  if (entries_.empty() || entries_.front().identity != identity) {
    Entry fresh;
    fresh.handle = links.textsHandle();
    fresh.identity = identity;
    entries_.push_front(std::move(fresh));
    while (entries_.size() > kKeptLists) entries_.pop_back();
  }
  Entry& e = entries_.front();
  // The texts only grow: new ones are lower-cased as they come. The orders are made again when
  // the records changed in any way (added, replaced by enriched ones, changed where they stand).
  for (size_t i = e.lowered.size(); i < links.textCount(); ++i) {
    std::string lower;
    utf8::appendLower(lower, links.textAt(static_cast<uint32_t>(i)));
    e.lowered.push_back(std::move(lower));
  }
  if (e.recordsVersion != links.recordsVersion()) {
    e.orders.clear();
    e.recordsVersion = links.recordsVersion();
  }
  return e;
}

const std::vector<uint32_t>* LinkTableKeys::sortedOrder(Entry& e, const LinkList::View& links, size_t field,
                                                        bool ascending) {
  for (const Order& o : e.orders) {
    if (o.field == field && o.ascending == ascending) return &o.positions;
  }
  const size_t n = links.size();
  // The sort key of every distinct text the field holds.
  std::vector<uint32_t> used;
  std::vector<uint8_t> isUsed(links.textCount(), 0);
  std::vector<uint32_t> textOf(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t t = links.textIndexes(i)[field];
    textOf[i] = t;
    if (!isUsed[t]) {
      isUsed[t] = 1;
      used.push_back(t);
    }
  }
  std::vector<table::SortKey> keys(used.size());
  std::string buf;
  size_t numbers = 0;
  for (size_t k = 0; k < used.size(); ++k) {
    table::makeSortKey(table::Value::ofText(links.textAt(used[k])), keys[k], buf);
    if (keys[k].isNumber) ++numbers;
  }
  // Numbers among other texts are no consistent order: the walk's own sort answers those.
  if (numbers != 0 && numbers != used.size()) return nullptr;
  std::vector<uint32_t> byKey(used.size());
  for (size_t k = 0; k < byKey.size(); ++k) byKey[k] = static_cast<uint32_t>(k);
  std::sort(byKey.begin(), byKey.end(),
            [&](uint32_t a, uint32_t b) { return table::sortsBefore(keys[a], keys[b], ascending); });
  // Equal keys share a rank; records of one rank keep their order in the list.
  std::vector<uint32_t> rankOfText(links.textCount(), 0);
  uint32_t rank = 0;
  for (size_t k = 0; k < byKey.size(); ++k) {
    if (k > 0 && table::sortsBefore(keys[byKey[k - 1]], keys[byKey[k]], ascending)) ++rank;
    rankOfText[used[byKey[k]]] = rank;
  }
  std::vector<uint32_t> start(static_cast<size_t>(rank) + 2, 0);
  for (size_t i = 0; i < n; ++i) ++start[rankOfText[textOf[i]] + 1];
  for (size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
  Order o;
  o.field = field;
  o.ascending = ascending;
  o.positions.resize(n);
  for (size_t i = 0; i < n; ++i) o.positions[start[rankOfText[textOf[i]]]++] = static_cast<uint32_t>(i);
  e.orders.push_back(std::move(o));
  return &e.orders.back().positions;
}

std::optional<table::PageOutcome> LinkTableKeys::page(const LinkList::View& links, const TableQuery& q) {
  if (links.empty() || links.size() > UINT32_MAX) return std::nullopt;
  if (table::tabRuleOf(q.tab) != table::TabRule::Every) return std::nullopt;
  const std::string_view kw = utf8::trimSpace(q.filter);
  if (!kw.empty() && kw != "all") return std::nullopt;
  const bool searching = !q.search.empty();
  if (searching && (!table::searchOfTextsAlone(q.search) || !rowTextsAreTheRecordTexts())) return std::nullopt;
  const table::SortRequest sort = table::parseSortParam(q.sort);
  std::optional<size_t> sortField;
  if (!sort.field.empty()) {
    if (table::derivedLengthOf(sort.field) != table::DerivedLength::None) return std::nullopt;
    sortField = sortTextField(sort.field);
    if (!sortField) return std::nullopt;
  }
  if (!searching && !sortField) return std::nullopt;  // the walk pages the plain list at once

  std::lock_guard<std::mutex> hold(mu_);
  Entry& e = entryFor(links);
  const size_t n = links.size();
  const std::vector<uint32_t>* order = nullptr;
  if (sortField) {
    order = sortedOrder(e, links, *sortField, sort.ascending);
    if (!order) return std::nullopt;
  }

  std::vector<uint8_t> passes;
  if (searching) {
    std::vector<uint8_t> textHit(e.lowered.size(), 0);
    for (size_t t = 0; t < e.lowered.size(); ++t) {
      const std::string& s = e.lowered[t];
      textHit[t] = memmem(s.data(), s.size(), q.search.data(), q.search.size()) != nullptr;
    }
    passes.resize(n);
    for (size_t i = 0; i < n; ++i) {
      bool hit = false;
      for (uint32_t t : links.textIndexes(i)) hit = hit || textHit[t];
      passes[i] = hit;
    }
  }

  table::PageOutcome out;
  int64_t count = 0;
  auto take = [&](uint32_t at) {
    if (count >= q.offset && count - q.offset < q.limit) out.positions.push_back(at);
    ++count;
  };
  for (size_t k = 0; k < n; ++k) {
    const uint32_t at = order ? (*order)[k] : static_cast<uint32_t>(k);
    if (!searching || passes[at]) take(at);
  }
  out.total = count;
  return out;
}

LinkTableKeys& linkTableKeys() {
  static LinkTableKeys keys;
  return keys;
}

}  // namespace zv
