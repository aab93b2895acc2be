#pragma once
// Error values: a text and an optional wrapped cause. Errors made with Error::New have an
// identity; callers recognise a named error after any amount of wrapping with is().

#include <memory>
#include <string>
#include <utility>

namespace zv {

class Error {
 public:
  Error() = default;  // no error

  // A new error with its own identity.
  static Error New(std::string text);
  // An error whose text is `text` (usually "context: " + cause.text()) wrapping `cause`.
  static Error Wrap(std::string text, const Error& cause);
  // Convenience: "<prefix>: <cause text>" wrapping cause (Go's fmt.Errorf("prefix: %w", cause)).
  static Error Wrapf(const std::string& prefix, const Error& cause);

  explicit operator bool() const { return static_cast<bool>(node_); }
  bool ok() const { return !node_; }
  const std::string& text() const;
  Error cause() const;

  // True when this error or any error it wraps is `target` (same identity).
  bool is(const Error& target) const;

  bool operator==(const Error& other) const { return node_ == other.node_; }

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Node> cause;
  };
  explicit Error(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  std::shared_ptr<const Node> node_;
};

// A value together with an error. When err is set, value holds its zero value.
template <class T>
struct Result {
  T value{};
  Error err;

  Result() = default;
  Result(T v) : value(std::move(v)) {}  // NOLINT: implicit on purpose
  Result(Error e) : err(std::move(e)) {}  // NOLINT
  Result(T v, Error e) : value(std::move(v)), err(std::move(e)) {}
  bool ok() const { return !err; }
};

}  // namespace zv
