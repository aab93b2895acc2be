#include "api/link_address_forms.h"

#include "base/utf8.h"
#include "state/url_rules.h"

namespace zv {

LinkAddressForms::Matcher::Matcher(LinkAddressForms& cache, const LinkList::View& links, std::string key)
    : lock_(cache.mu_), cache_(cache), links_(links), key_(std::move(key)) {
  if (cache_.kept_.textsIdentity() != links.textsIdentity()) {
    cache_.entryOf_.clear();
    cache_.ids_.clear();
  }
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
  return ids_.try_emplace(form, static_cast<uint32_t>(ids_.size())).first->second;
}

LinkAddressForms& linkAddressForms() {
  static LinkAddressForms cache;
  return cache;
}

}  // namespace zv
