#include "base/json_scan.h"

#include "base/json_scan_lexing.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zv::json {

namespace {

constexpr size_t kPieceBytes = size_t{4} << 20;     // read at a time
constexpr size_t kLongestLine = size_t{256} << 20;  // a piece grows to a line feed up to this

using namespace lexing;

class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}
  explicit Scanner(const ReadFn& read) : read_(&read) {
    buffer_.resize(kPieceBytes);
    dataEnd_ = buffer_.data();
    p_ = end_ = buffer_.data();
    refill();
  }

  ScanOutcome run(const WantedMember& wanted) {
    ScanOutcome out;
    if (p_ < end_ && static_cast<unsigned char>(*p_) == 0xEF) return out;  // a byte order mark, perhaps
    ws();
    if (p_ >= end_) return out;
    if (*p_ != '{') {
      if (!value()) return out;
    } else if (!topObject(wanted, out.members)) {
      return ScanOutcome{};
    } else {
      out.topIsObject = true;
    }
    ws();
    if (p_ != end_ || failed_) return ScanOutcome{};  // the parser words what follows
    out.decided = true;
    return out;
  }

  // From just after a member's key: the colon and the member's value, with its text.
  bool memberValue(std::string& text) {
    ws();
    if (p_ >= end_ || *p_ != ':') return false;
    ++p_;
    ws();
    return capturedValue(text) && !failed_;
  }

 private:
  // Past white space, reading on when a piece ends (only white space lies between two pieces).
  void ws() {
    do {
      skipSpace();
    } while (p_ == end_ && refill());
  }

  // The next piece of a streamed text, from the byte after the last line feed of this one; false
  // at the end of the text or on failure.
  bool refill() {
    if (!read_ || atEnd_) return false;
    if (capturing_) {
      captured_.append(captureStart_, static_cast<size_t>(end_ - captureStart_));
      if (captured_.size() > kLongestMember) return fail();
    }
    const size_t carried = static_cast<size_t>(dataEnd_ - end_);
    std::memmove(buffer_.data(), end_, carried);
    size_t filled = carried;
    for (;;) {
      if (filled == buffer_.size()) {
        if (buffer_.size() >= kLongestLine) return fail();
        buffer_.resize(buffer_.size() * 2);
      }
      const size_t searchFrom = filled;
      ssize_t n;
      do {
        n = (*read_)(buffer_.data() + filled, buffer_.size() - filled);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return fail();
      if (n == 0) {
        atEnd_ = true;
        dataEnd_ = end_ = buffer_.data() + filled;
        break;
      }
      filled += static_cast<size_t>(n);
      const void* lastFeed = memrchr(buffer_.data() + searchFrom, '\n', filled - searchFrom);
      if (lastFeed) {
        dataEnd_ = buffer_.data() + filled;
        end_ = static_cast<const char*>(lastFeed) + 1;
        break;
      }
    }
    p_ = buffer_.data();
    captureStart_ = p_;
    return p_ < end_;
  }

  bool fail() {
    failed_ = true;
    atEnd_ = true;
    p_ = end_;
    return false;
  }

  void skipSpace() { lexing::skipSpace(p_, end_); }

  // One value of any kind at the position (white space before it already passed). Nesting is
  // followed on a stack of its own: 1 for an object, 0 for an array.
  bool value() {
    std::vector<unsigned char> stack;
    for (;;) {
      // A value starts here.
      if (p_ >= end_) return false;
      bool closed = false;  // a scalar or an empty container was read
      switch (*p_) {
        case '{':
          ++p_;
          ws();
          if (p_ < end_ && *p_ == '}') {
            ++p_;
            closed = true;
          } else {
            stack.push_back(1);
            if (!memberKey()) return false;
          }
          break;
        case '[':
          ++p_;
          ws();
          if (p_ < end_ && *p_ == ']') {
            ++p_;
            closed = true;
          } else {
            stack.push_back(0);
          }
          break;
        default:
          if (!scalar(p_, end_)) return false;
          closed = true;
          break;
      }
      if (!closed) {
        ws();
        continue;
      }
      // After a value: a comma and the next member or element, or the end of containers.
      for (;;) {
        if (stack.empty()) return true;
        ws();
        if (p_ >= end_) return false;
        const char c = *p_++;
        if (c == ',') {
          ws();
          if (stack.back() == 1 && !memberKey()) return false;
          break;
        }
        if (c != (stack.back() == 1 ? '}' : ']')) return false;
        stack.pop_back();
      }
    }
  }

  // A member's key and colon, with white space after the colon passed; at the key's quote.
  bool memberKey() {
    if (p_ >= end_ || *p_ != '"') return false;
    ++p_;
    if (!string(p_, end_)) return false;
    ws();
    if (p_ >= end_ || *p_ != ':') return false;
    ++p_;
    ws();
    return true;
  }

  // The value at the position (white space before it passed), with its text.
  bool capturedValue(std::string& text) {
    capturing_ = true;
    captureStart_ = p_;
    captured_.clear();
    const bool ok = value();
    capturing_ = false;
    if (!ok) return false;
    captured_.append(captureStart_, static_cast<size_t>(p_ - captureStart_));
    if (captured_.size() > kLongestMember) return false;
    text = std::move(captured_);
    captured_.clear();
    return true;
  }

  bool topObject(const WantedMember& wanted, std::vector<ScannedMember>& members) {
    ++p_;
    ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      if (p_ >= end_ || *p_ != '"') return false;
      const char* keyStart = ++p_;
      if (!string(p_, end_)) return false;
      // A token never spans two pieces, so the key lies in this one.
      std::string key(keyStart, static_cast<size_t>(p_ - 1 - keyStart));
      ws();
      if (p_ >= end_ || *p_ != ':') return false;
      ++p_;
      ws();
      if (wanted(key)) {
        std::string text;
        if (!capturedValue(text)) return false;
        members.push_back({std::move(key), std::move(text)});
      } else if (!value()) {
        return false;
      }
      ws();
      if (p_ >= end_) return false;
      const char c = *p_++;
      if (c == '}') return true;
      if (c != ',') return false;
      ws();
    }
  }

  const char* p_ = nullptr;
  const char* end_ = nullptr;  // the end of the text, or of the piece held (after a line feed)
  // A streamed text: the piece held, the bytes read beyond its last line feed, what is kept of
  // a wanted member that spans pieces.
  const ReadFn* read_ = nullptr;
  std::vector<char> buffer_;
  const char* dataEnd_ = nullptr;
  bool atEnd_ = false;
  bool failed_ = false;
  bool capturing_ = false;
  const char* captureStart_ = nullptr;
  std::string captured_;
};

}  // namespace

ScanOutcome scanDocument(std::string_view text, const WantedMember& wanted) { return Scanner(text).run(wanted); }

ScanOutcome scanDocumentFrom(const ReadFn& read, const WantedMember& wanted) { return Scanner(read).run(wanted); }

bool lexing::memberValueAfterKey(const ReadFn& read, std::string& value) { return Scanner(read).memberValue(value); }

}  // namespace zv::json
