#include "state/link_list.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "state/huge_pages.h"

namespace zv {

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
  l.Status = s.Status;
  l.SourceStatus = s.SourceStatus;
  l.TargetStatus = s.TargetStatus;
  l.Depth = s.Depth;
  l.SourceDepth = s.SourceDepth;
  l.TargetDepth = s.TargetDepth;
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

template <class Text>
uint32_t LinkList::intern(Text&& text) {
  if (text.empty()) return 0;
  auto it = ids_.find(text);
  if (it != ids_.end()) return it->second;
  if (texts_.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("too many link texts");
  const auto id = static_cast<uint32_t>(texts_.size());
  texts_.push_back(std::forward<Text>(text));
  ids_.emplace(texts_.back(), id);
  return id;
}

template <class Record>
void LinkList::store(Record&& l) {
  // The texts of a record given as an rvalue are moved into the list, those of any other copied.
  using Text = std::conditional_t<std::is_const_v<std::remove_reference_t<Record>>, const std::string&, std::string&&>;
  auto text = [](auto& t) -> Text { return static_cast<Text>(t); };
  if (texts_.empty()) texts_.push_back(std::string());
  Stored s;
  s.Source = intern(text(l.Source));
  s.SourceURL = intern(text(l.SourceURL));
  s.Target = intern(text(l.Target));
  s.TargetURL = intern(text(l.TargetURL));
  s.NormalizedTarget = intern(text(l.NormalizedTarget));
  s.Anchor = intern(text(l.Anchor));
  s.ImageAlt = intern(text(l.ImageAlt));
  s.Text = intern(text(l.Text));
  s.Rel = intern(text(l.Rel));
  s.Type = intern(text(l.Type));
  s.LinkType = intern(text(l.LinkType));
  s.Status = l.Status;
  s.SourceStatus = l.SourceStatus;
  s.TargetStatus = l.TargetStatus;
  s.Depth = l.Depth;
  s.SourceDepth = l.SourceDepth;
  s.TargetDepth = l.TargetDepth;
  s.IsInternal = l.IsInternal;
  s.Nofollow = l.Nofollow;
  s.Sponsored = l.Sponsored;
  s.UGC = l.UGC;
  s.FromJS = l.FromJS;
  s.SourceTitle = intern(text(l.SourceTitle));
  records_.push_back(s);
}

void LinkList::push_back(const LinkRecord& l) { store(l); }
void LinkList::push_back(LinkRecord&& l) { store(std::move(l)); }

}  // namespace zv

