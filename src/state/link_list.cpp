#include "state/link_list.h"

#include <algorithm>
#include <concepts>
#include <iterator>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "base/huge_pages.h"
#include "base/parallel.h"
#include "base/text_index.h"

namespace zv {

// A crawl keeps tens of millions of records: their size is watched here.
static_assert(sizeof(LinkList::Stored) == 64);

const std::string& LinkList::View::textField(const LinkRecord& l, size_t field) {
  const std::string* fields[kTextFields] = {&l.Source, &l.SourceURL, &l.Target, &l.TargetURL, &l.NormalizedTarget, &l.Anchor,
                                            &l.ImageAlt, &l.Text, &l.Rel, &l.Type, &l.LinkType, &l.SourceTitle};
  return *fields[field];
}

void LinkList::View::fill(const Stored& s, LinkRecord& l) const {
  auto text = [&](uint32_t id) -> const std::string& { return texts_[id]; };
  l.Source = text(s.Source);
  l.SourceURL = text(s.SourceURL);
  l.Target = text(s.Target);
  l.TargetURL = text(s.TargetURL);
  l.NormalizedTarget = text(s.NormalizedTarget);
  l.Anchor = text(s.Anchor);
  l.ImageAlt = text(s.ImageAlt);
  l.Text = text(s.Text);
  l.Rel = text(s.Rel);
  l.Type = text(s.Type);
  l.LinkType = text(s.LinkType);
  const Numbers n = numbers(s);
  l.Status = n.Status;
  l.SourceStatus = n.SourceStatus;
  l.TargetStatus = n.TargetStatus;
  l.Depth = n.Depth;
  l.SourceDepth = n.SourceDepth;
  l.TargetDepth = n.TargetDepth;
  l.IsInternal = s.IsInternal;
  l.Nofollow = s.Nofollow;
  l.Sponsored = s.Sponsored;
  l.UGC = s.UGC;
  l.FromJS = s.FromJS;
  l.SourceTitle = text(s.SourceTitle);
}

std::vector<LinkRecord> LinkList::View::toVector() const {
  // A crawl's copy of its link records runs to tens of megabytes, each record touched once while
  // filled: huge pages spare most of the page faults that would cost the copy most of its time.
  std::vector<LinkRecord> out;
  out.reserve(size());
  if (size() * sizeof(LinkRecord) >= kHugePageWorthyBytes) adviseHugePages(out.data(), size() * sizeof(LinkRecord));
  out.resize(size());
  for (size_t i = 0; i < out.size(); ++i) fill(records_[i], out[i]);
  return out;
}

LinkList::Numbers LinkList::numbers(const Stored& s) const {
  if (!s.wide_) return narrowNumbers(s);
  std::lock_guard<std::mutex> lk(*wideMu_);
  return wide_.at(widePlace(s));
}

void LinkList::setNumbers(Stored& s, const Numbers& n) {
  const int64_t all[6] = {n.Status, n.SourceStatus, n.TargetStatus, n.Depth, n.SourceDepth, n.TargetDepth};
  const bool narrow = std::all_of(std::begin(all), std::end(all), [](int64_t v) {
    return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
  });
  if (narrow) {
    s.wide_ = false;
    for (size_t i = 0; i < 6; ++i) s.numbers_[i] = static_cast<int16_t>(all[i]);
    return;
  }
  std::lock_guard<std::mutex> lk(*wideMu_);
  if (wide_.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("too many link records with large numbers");
  const auto place = static_cast<uint32_t>(wide_.size());
  s.wide_ = true;
  s.numbers_[0] = static_cast<int16_t>(static_cast<uint16_t>(place & 0xffff));
  s.numbers_[1] = static_cast<int16_t>(static_cast<uint16_t>(place >> 16));
  for (size_t i = 2; i < 6; ++i) s.numbers_[i] = 0;
  wide_.push_back(n);
}

bool LinkList::viewedAsIs(const View& v) const {
  if (v.size() != size() || v.textCount() != texts_.size()) return false;
  return v.records_.identity() == records_.view().identity() && v.texts_.identity() == texts_.view().identity();
}

void LinkList::indexTexts() {
  if (indexed_) return;
  TextIndex ids(texts_.size());
  for (size_t i = 1; i < texts_.size(); ++i) ids.insert(texts_.at(i));
  ids_ = std::move(ids);
  indexed_ = true;
}

template <class Text>
uint32_t LinkList::intern(Text&& text) {
  if (text.empty()) return 0;
  // The index numbers the texts after the empty one, which is 0.
  indexTexts();
  const uint32_t found = ids_.find(text);
  if (found != TextIndex::kNone) return found + 1;
  if (texts_.size() >= std::numeric_limits<uint32_t>::max() - 1) throw std::length_error("too many link texts");
  const auto id = static_cast<uint32_t>(texts_.size());
  if constexpr (std::same_as<std::remove_cvref_t<Text>, std::string_view>) {
    texts_.push_back(std::string(text));
  } else {
    texts_.push_back(std::forward<Text>(text));
  }
  ids_.insert(texts_.back());
  return id;
}

uint32_t LinkList::textNumber(const std::string& text) {
  if (texts_.empty()) texts_.push_back(std::string());
  return intern(text);
}

template <class Record>
void LinkList::store(Record&& l) {
  // The texts of a record given as an rvalue are moved into the list, those of any other copied.
  using Plain = std::remove_cvref_t<Record>;
  using Text = std::conditional_t<std::same_as<Plain, LinkRecordView>, std::string_view,
                                  std::conditional_t<std::is_const_v<std::remove_reference_t<Record>>, const std::string&, std::string&&>>;
  auto text = [](auto& t) -> Text { return static_cast<Text>(t); };
  if (texts_.empty()) texts_.push_back(std::string());
  // The links of one page come together and share their source's texts, and a record's URL
  // forms and kinds mostly repeat its own texts: such a text is recognised by comparing it with
  // the one it repeats, without a look-up.
  const Stored none;
  const Stored& prev = records_.empty() ? none : records_.back();
  auto as = [&](auto& t, uint32_t hint, uint32_t other = 0) -> uint32_t {
    if (t.empty()) return 0;
    if (hint != 0 && texts_.at(hint) == t) return hint;
    if (other != 0 && texts_.at(other) == t) return other;
    return intern(text(t));
  };
  Stored s;
  s.Source = as(l.Source, prev.Source);
  s.SourceURL = as(l.SourceURL, s.Source, prev.SourceURL);
  s.Target = as(l.Target, prev.Target);
  s.TargetURL = as(l.TargetURL, s.Target, prev.TargetURL);
  s.NormalizedTarget = as(l.NormalizedTarget, s.Target, prev.NormalizedTarget);
  s.Anchor = as(l.Anchor, prev.Anchor);
  s.ImageAlt = as(l.ImageAlt, prev.ImageAlt);
  s.Text = as(l.Text, s.Anchor, prev.Text);
  s.Rel = as(l.Rel, prev.Rel);
  s.Type = as(l.Type, prev.Type);
  s.LinkType = as(l.LinkType, s.Type, prev.LinkType);
  setNumbers(s, {l.Status, l.SourceStatus, l.TargetStatus, l.Depth, l.SourceDepth, l.TargetDepth});
  s.IsInternal = l.IsInternal;
  s.Nofollow = l.Nofollow;
  s.Sponsored = l.Sponsored;
  s.UGC = l.UGC;
  s.FromJS = l.FromJS;
  s.SourceTitle = as(l.SourceTitle, prev.SourceTitle);
  records_.push_back(s);
}

namespace {

// The text fields of a record in the order store() numbers them, each with the field of the
// same record whose text it mostly repeats (kNoOther: none).
constexpr size_t kNoOther = SIZE_MAX;
struct TextField {
  std::string_view LinkRecordView::*view;
  uint32_t LinkList::Stored::*stored;
  size_t other;
};
constexpr TextField kTextFieldOrder[] = {
    {&LinkRecordView::Source, &LinkList::Stored::Source, kNoOther},
    {&LinkRecordView::SourceURL, &LinkList::Stored::SourceURL, 0},
    {&LinkRecordView::Target, &LinkList::Stored::Target, kNoOther},
    {&LinkRecordView::TargetURL, &LinkList::Stored::TargetURL, 2},
    {&LinkRecordView::NormalizedTarget, &LinkList::Stored::NormalizedTarget, 2},
    {&LinkRecordView::Anchor, &LinkList::Stored::Anchor, kNoOther},
    {&LinkRecordView::ImageAlt, &LinkList::Stored::ImageAlt, kNoOther},
    {&LinkRecordView::Text, &LinkList::Stored::Text, 5},
    {&LinkRecordView::Rel, &LinkList::Stored::Rel, kNoOther},
    {&LinkRecordView::Type, &LinkList::Stored::Type, kNoOther},
    {&LinkRecordView::LinkType, &LinkList::Stored::LinkType, 9},
    {&LinkRecordView::SourceTitle, &LinkList::Stored::SourceTitle, kNoOther},
};
static_assert(std::size(kTextFieldOrder) <= 16, "one bit per text field");

// A batch of records with the numbers of their texts, except the texts new to the list: a field
// whose bit is set in `fresh` holds the number of its text among `newTexts`.
struct NumberedBatch {
  std::vector<LinkList::Stored> records;
  std::vector<uint16_t> fresh;
  TextIndex newTexts;
};

}  // namespace

void LinkList::appendBatches(std::span<const std::span<const LinkRecordView>> batches) {
  if (texts_.empty()) texts_.push_back(std::string());
  indexTexts();
  std::vector<NumberedBatch> numbered(batches.size());
  // Only looked up here, the index and the texts are read by every thread at once.
  parallelRanges(batches.size(), 1, [&](size_t begin, size_t end) {
    for (size_t b = begin; b < end; ++b) {
      const std::span<const LinkRecordView> batch = batches[b];
      NumberedBatch& out = numbered[b];
      out.records.resize(batch.size());
      out.fresh.assign(batch.size(), 0);
      for (size_t i = 0; i < batch.size(); ++i) {
        const LinkRecordView& l = batch[i];
        Stored& s = out.records[i];
        uint16_t& fresh = out.fresh[i];
        for (size_t f = 0; f < std::size(kTextFieldOrder); ++f) {
          const TextField& field = kTextFieldOrder[f];
          const std::string_view text = l.*field.view;
          uint32_t number = 0;
          bool isNew = false;
          if (text.empty()) {
            // the empty text is 0
          } else if (field.other != kNoOther && l.*kTextFieldOrder[field.other].view == text) {
            number = s.*kTextFieldOrder[field.other].stored;
            isNew = (fresh >> field.other) & 1;
          } else if (i > 0 && batch[i - 1].*field.view == text) {
            number = out.records[i - 1].*field.stored;
            isNew = (out.fresh[i - 1] >> f) & 1;
          } else if (const uint32_t known = ids_.find(text); known != TextIndex::kNone) {
            number = known + 1;
          } else {
            number = out.newTexts.insert(text);
            isNew = true;
          }
          s.*field.stored = number;
          if (isNew) fresh |= static_cast<uint16_t>(1u << f);
        }
        s.IsInternal = l.IsInternal;
        s.Nofollow = l.Nofollow;
        s.Sponsored = l.Sponsored;
        s.UGC = l.UGC;
        s.FromJS = l.FromJS;
      }
    }
  });
  // The new texts join the list batch after batch in the order of their first use, as storing
  // record after record adds them; a text new to two batches is added by the first.
  // The statuses and depths are given here too, so that numbers kept whole are kept in order.
  std::vector<uint32_t> numbers;
  for (size_t b = 0; b < numbered.size(); ++b) {
    NumberedBatch& batch = numbered[b];
    numbers.resize(batch.newTexts.size());
    for (uint32_t k = 0; k < numbers.size(); ++k) numbers[k] = intern(batch.newTexts.text(k));
    for (size_t i = 0; i < batch.records.size(); ++i) {
      Stored& s = batch.records[i];
      const LinkRecordView& l = batches[b][i];
      setNumbers(s, {l.Status, l.SourceStatus, l.TargetStatus, l.Depth, l.SourceDepth, l.TargetDepth});
      if (const uint16_t fresh = batch.fresh[i]) {
        for (size_t f = 0; f < std::size(kTextFieldOrder); ++f) {
          if ((fresh >> f) & 1) s.*kTextFieldOrder[f].stored = numbers[s.*kTextFieldOrder[f].stored];
        }
      }
      records_.push_back(s);
    }
    batch.records = {};  // given back as soon as the batch is stored
    batch.fresh = {};
  }
}

void LinkList::push_back(const LinkRecord& l) { store(l); }
void LinkList::push_back(LinkRecord&& l) { store(std::move(l)); }
void LinkList::push_back(const LinkRecordView& l) { store(l); }

}  // namespace zv

