/*
 * Builds immutable, shared chains of error nodes. Wrapping links a new node to the cause's node,
 * and is() walks that chain comparing node addresses, so two errors with equal texts stay
 * different.
 */
#include "base/error.h"

namespace zv {

Error Error::New(std::string text) {
  return Error(std::make_shared<const Node>(Node{std::move(text), nullptr}));
}

Error Error::Wrap(std::string text, const Error& cause) {
  return Error(std::make_shared<const Node>(Node{std::move(text), cause.node_}));
}

Error Error::Wrapf(const std::string& prefix, const Error& cause) {
  return Wrap(prefix + ": " + cause.text(), cause);
}

const std::string& Error::text() const {
  static const std::string empty;
  return node_ ? node_->text : empty;
}

Error Error::cause() const { return node_ ? Error(node_->cause) : Error(); }

bool Error::is(const Error& target) const {
  // An empty target matches only an empty error.
  if (!target.node_) return !node_;
  for (const Node* n = node_.get(); n; n = n->cause.get()) {
    if (n == target.node_.get()) return true;
  }
  return false;
}

}  // namespace zv
