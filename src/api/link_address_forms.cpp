#include "api/link_address_forms.h"

#include <string_view>

#include "base/utf8.h"
#include "state/url_rules.h"

namespace zv {

LinkAddressForms::Matcher::Matcher(LinkAddressForms& cache, const LinkList::View& links, std::string key)
    : lock_(cache.mu_), cache_(cache), links_(links), key_(std::move(key)) {
  if (cache_.kept_.textsIdentity() != links.textsIdentity()) cache_.moveTo(links);
  cache_.kept_ = links.textsOnly();
  if (cache_.entryOf_.size() < links.textCount()) cache_.entryOf_.resize(links.textCount(), kUnknown);
  // A key no text has yet is unknown; no entry equals it, and the first text of that form
  // makes it known.
  auto it = cache_.ids_.find(key_);
  keyID_ = it == cache_.ids_.end() ? kUnknown : it->second;
}

uint32_t LinkAddressForms::Matcher::learn(uint32_t text) {
  const std::string_view t = links_.textAt(text);
  const std::string form = normalizeURLForCompare(t);
  uint32_t e = cache_.formID(form);
  if (keyID_ == kUnknown && form == key_) keyID_ = e;
  if (utf8::isBlank(t)) e |= kBlankBit;
  cache_.entryOf_[text] = e;
  return e;
}

uint32_t LinkAddressForms::formID(const std::string& form) {
  auto [it, added] = ids_.try_emplace(form, static_cast<uint32_t>(ids_.size()));
  if (added) forms_.push_back(&it->first);
  return it->second;
}

void LinkAddressForms::moveTo(const LinkList::View& links) {
  // The entries of the texts known so far, by content; they point into the texts kept_ holds.
  std::unordered_map<std::string_view, uint32_t> known;
  for (uint32_t t = 0; t < entryOf_.size(); ++t) {
    if (entryOf_[t] != kUnknown) known.emplace(kept_.textAt(t), entryOf_[t]);
  }
  std::unordered_map<std::string, uint32_t> oldIDs;
  std::vector<const std::string*> oldForms;
  oldIDs.swap(ids_);
  oldForms.swap(forms_);
  std::vector<uint32_t> entries(known.empty() ? 0 : links.textCount(), kUnknown);
  for (uint32_t t = 0; t < entries.size(); ++t) {
    auto it = known.find(links.textAt(t));
    if (it == known.end()) continue;
    entries[t] = formID(*oldForms[it->second & kFormBits]) | (it->second & kBlankBit);
  }
  entryOf_.swap(entries);
}

LinkAddressForms& linkAddressForms() {
  static LinkAddressForms cache;
  return cache;
}

}  // namespace zv
