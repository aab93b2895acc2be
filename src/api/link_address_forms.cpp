#include "api/link_address_forms.h"

#include "state/url_rules.h"

namespace zv {

LinkAddressForms::Matcher::Matcher(LinkAddressForms& cache, const LinkList::View& links, std::string key)
    : lock_(cache.mu_), cache_(cache), links_(links), key_(std::move(key)) {
  if (cache_.kept_.textsIdentity() != links.textsIdentity()) {
    cache_.formOf_.clear();
    cache_.ids_.clear();
  }
  cache_.kept_ = links.textsOnly();
  if (cache_.formOf_.size() < links.textCount()) cache_.formOf_.resize(links.textCount(), kUnknown);
  auto it = cache_.ids_.find(key_);
  keyID_ = it == cache_.ids_.end() ? kUnknown : it->second;
}

bool LinkAddressForms::Matcher::operator()(uint32_t text) {
  uint32_t& id = cache_.formOf_[text];
  if (id == kUnknown) {
    const std::string form = normalizeURLForCompare(links_.textAt(text));
    id = cache_.formID(form);
    if (keyID_ == kUnknown && form == key_) keyID_ = id;
  }
  return id == keyID_;
}

uint32_t LinkAddressForms::formID(const std::string& form) {
  auto [it, fresh] = ids_.try_emplace(form, static_cast<uint32_t>(ids_.size()));
  return it->second;
}

LinkAddressForms& linkAddressForms() {
  static LinkAddressForms cache;
  return cache;
}

}  // namespace zv
