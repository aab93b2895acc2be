// The validating scan of a large document on several threads: the text is cut after line feeds
// (which a valid text holds only between tokens), every piece is lexed and followed through the
// grammar from each state it may begin in, and the pieces' findings are joined in order.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_scan.h"
#include "base/json_scan_lexing.h"
#include "base/parallel.h"

namespace zv::json {

namespace {

using namespace lexing;

// What a piece may hold before the text is better scanned on one thread: containers opened
// before it that it closes plus those it leaves open, wanted keys that may be top-level members
// and their bytes, and the longest line.
constexpr size_t kMostNesting = 4096;
constexpr size_t kMostKeys = 256;
constexpr size_t kMostKeyBytes = size_t{64} << 10;
constexpr size_t kLongestLine = size_t{64} << 20;
constexpr size_t kPartBytes = size_t{256} << 10;  // read and scanned at a time

// Where the grammar stands between two tokens, by what may come next.
enum State : uint8_t {
  kValue,         // a value: after a colon, after a comma in an array, at the start
  kValueOrClose,  // a value or "]": after "["
  kKey,           // a key: after a comma in an object
  kKeyOrClose,    // a key or "}": after "{"
  kColon,         // the colon after a key
  kAfter,         // a comma or the container's closing bracket; at the top level, the end
  kStates
};

enum Container : char { kUnknown = 0, kObject = '{', kArray = '[' };

enum Token : uint8_t { kOpenObject, kOpenArray, kCloseObject, kCloseArray, kColonToken, kComma, kString, kScalar };

// One way through a piece: the states the piece may have begun in for it, the state reached,
// and what the container now around it must be when the piece did not open that container (a
// comma there said so; kUnknown while nothing has).
struct Lane {
  uint8_t entries;
  State state;
  Container outer;
};

struct Candidate {
  std::string key;    // as written, between its quotes
  uint64_t afterKey;  // the offset just past its closing quote
  long depth;         // the nesting around it, relative to the piece's start
};

struct PieceFindings {
  bool failed = false;   // the text is not valid JSON, wherever the piece lies in it
  bool tooMuch = false;  // more than the join is given to hold
  bool empty = true;     // white space only
  char first = 0;        // the first character of its first token
  std::vector<Lane> lanes;
  std::string closes;  // containers opened before the piece that it closes, innermost first
  std::string opens;   // containers it opens and leaves open, outermost first
  // Wanted keys standing where a top-level member's key may stand (see mayBeTopLevel), and a
  // wanted string there at the end of the piece, which is a key when the next piece begins with
  // the colon.
  std::vector<Candidate> keys;
  bool endsWithString = false;
  Candidate lastString;
};

// Follows one piece, fed to it in order in parts that each end after a line feed (or where the
// piece ends).
class PieceScanner {
 public:
  PieceScanner(const WantedMember& wanted, PieceFindings& out) : wanted_(wanted), out_(out) {
    for (int s = 0; s < kStates; ++s) lanes_[s] = Lane{static_cast<uint8_t>(1u << s), static_cast<State>(s), kUnknown};
    laneCount_ = kStates;
  }

  // The next part of the piece, which starts at that offset of the text; false once the piece
  // is found invalid or too much to hold.
  bool feed(std::string_view part, uint64_t offset) {
    const char* p = part.data();
    const char* const end = p + part.size();
    const auto offsetOf = [&](const char* at) { return offset + static_cast<uint64_t>(at - part.data()); };
    if (out_.empty) {
      skipSpace(p, end);
      if (p == end) return true;
      out_.empty = false;
      out_.first = *p;
    }
    for (;;) {
      skipSpace(p, end);
      if (p == end) break;
      const char c = *p;
      if (pending_) {
        pending_ = false;
        if (c == ':' && !keyFound(pendingText_, pendingDepth_, pendingAfter_)) return false;
      }
      Token t;
      switch (c) {
        case '{': t = kOpenObject; ++p; break;
        case '[': t = kOpenArray; ++p; break;
        case '}': t = kCloseObject; ++p; break;
        case ']': t = kCloseArray; ++p; break;
        case ':': t = kColonToken; ++p; break;
        case ',': t = kComma; ++p; break;
        case '"': {
          const char* s = ++p;
          if (!string(p, end)) return fail();
          t = kString;
          if (mayBeTopLevel(depth())) {
            pending_ = true;
            pendingText_ = std::string_view(s, static_cast<size_t>(p - 1 - s));
            pendingDepth_ = depth();
            pendingAfter_ = offsetOf(p);
          }
          break;
        }
        default:
          if (!scalar(p, end)) return fail();
          t = kScalar;
          break;
      }
      if (!step(t)) return false;
    }
    if (pending_) {
      // The string ends this part; its key text outlives the part.
      pendingKeep_.assign(pendingText_);
      pendingText_ = pendingKeep_;
    }
    return true;
  }

  // After the last part.
  void finish() {
    if (pending_ && wanted_(pendingText_)) {
      out_.endsWithString = true;
      out_.lastString = Candidate{std::string(pendingText_), pendingAfter_, pendingDepth_};
    }
    out_.lanes.assign(lanes_, lanes_ + laneCount_);
    out_.opens.assign(stack_.begin(), stack_.end());
  }

 private:
  long depth() const { return depth_; }

  bool fail() {
    out_.failed = true;
    return false;
  }
  bool tooMuch() {
    out_.tooMuch = true;
    return false;
  }

  // Whether a key at this nesting may be a member of the top-level object. Within that object,
  // its members' keys lie at the least nesting the piece reaches; the piece that holds the start
  // of the text begins outside it (a level above, and goes no lower), and the one that closes it
  // ends outside it (a level above, so far only reached there).
  bool mayBeTopLevel(long depth) const { return depth == least_ || (depth == 1 && least_ == 0); }

  bool keyFound(std::string_view key, long depth, uint64_t afterKey) {
    if (!mayBeTopLevel(depth) || !wanted_(key)) return true;
    keyBytes_ += key.size();
    if (out_.keys.size() >= kMostKeys || keyBytes_ > kMostKeyBytes) return tooMuch();
    out_.keys.push_back(Candidate{std::string(key), afterKey, depth});
    return true;
  }

  // Moves every lane over the token and keeps the nesting; false when the piece is done with.
  bool step(Token t) {
    const bool inside = !stack_.empty();  // within a container the piece opened
    const Container around = inside ? static_cast<Container>(stack_.back()) : kUnknown;
    if (laneCount_ == 1 && stepAlone(t, inside, around)) return true;
    if ((t == kCloseObject && inside && around != kObject) || (t == kCloseArray && inside && around != kArray)) {
      return fail();
    }
    Lane next[2 * kStates * 3];
    int count = 0;
    for (int i = 0; i < laneCount_; ++i) {
      Lane lane = lanes_[i];
      const State s = lane.state;
      const bool valueWanted = s == kValue || s == kValueOrClose;
      switch (t) {
        case kOpenObject:
          if (!valueWanted) continue;
          lane.state = kKeyOrClose;
          break;
        case kOpenArray:
          if (!valueWanted) continue;
          lane.state = kValueOrClose;
          break;
        case kString:
          if (valueWanted) {
            lane.state = kAfter;
          } else if (s == kKey || s == kKeyOrClose) {
            lane.state = kColon;
          } else {
            continue;
          }
          break;
        case kScalar:
          if (!valueWanted) continue;
          lane.state = kAfter;
          break;
        case kColonToken:
          if (s != kColon) continue;
          lane.state = kValue;
          break;
        case kComma: {
          if (s != kAfter) continue;
          const Container c = inside ? around : lane.outer;
          if (c == kUnknown) {
            // A container opened before the piece: an object or an array, as what follows tells.
            next[count++] = Lane{lane.entries, kKey, kObject};
            lane.outer = kArray;
            lane.state = kValue;
          } else {
            lane.state = c == kObject ? kKey : kValue;
          }
          break;
        }
        case kCloseObject:
        case kCloseArray: {
          const Container closing = t == kCloseObject ? kObject : kArray;
          if (s != kAfter && s != (closing == kObject ? kKeyOrClose : kValueOrClose)) continue;
          if (!inside) {
            if (lane.outer != kUnknown && lane.outer != closing) continue;
            lane.outer = kUnknown;  // the container around the closed one is not known yet
          }
          lane.state = kAfter;
          break;
        }
      }
      next[count++] = lane;
    }
    // Lanes that stand alike from here on go as one.
    laneCount_ = 0;
    for (int i = 0; i < count; ++i) {
      int j = 0;
      while (j < laneCount_ && (lanes_[j].state != next[i].state || lanes_[j].outer != next[i].outer)) ++j;
      if (j < laneCount_) {
        lanes_[j].entries |= next[i].entries;
      } else {
        lanes_[laneCount_++] = next[i];
      }
    }
    if (laneCount_ == 0) return fail();
    switch (t) {
      case kOpenObject:
      case kOpenArray:
        stack_.push_back(t == kOpenObject ? kObject : kArray);
        ++depth_;
        if (stack_.size() + out_.closes.size() > kMostNesting) return tooMuch();
        break;
      case kCloseObject:
      case kCloseArray:
        --depth_;
        if (inside) {
          stack_.pop_back();
        } else {
          out_.closes.push_back(t == kCloseObject ? kObject : kArray);
          if (out_.closes.size() > kMostNesting) return tooMuch();
          least_ = depth();
          std::erase_if(out_.keys, [&](const Candidate& k) { return k.depth > least_ + 1; });
        }
        break;
      default:
        break;
    }
    return true;
  }

  // The step of a single lane as the grammar goes within a container the piece opened (nearly
  // every token of a large text); false leaves the token to the step of all lanes.
  bool stepAlone(Token t, bool inside, Container around) {
    Lane& lane = lanes_[0];
    const State s = lane.state;
    const bool valueWanted = s == kValue || s == kValueOrClose;
    switch (t) {
      case kString:
        if (valueWanted) {
          lane.state = kAfter;
          return true;
        }
        if (s == kKey || s == kKeyOrClose) {
          lane.state = kColon;
          return true;
        }
        return false;
      case kScalar:
        if (!valueWanted) return false;
        lane.state = kAfter;
        return true;
      case kColonToken:
        if (s != kColon) return false;
        lane.state = kValue;
        return true;
      case kComma:
        if (s != kAfter || !inside) return false;
        lane.state = around == kObject ? kKey : kValue;
        return true;
      case kOpenObject:
      case kOpenArray:
        if (!valueWanted || stack_.size() + out_.closes.size() >= kMostNesting) return false;
        lane.state = t == kOpenObject ? kKeyOrClose : kValueOrClose;
        stack_.push_back(t == kOpenObject ? kObject : kArray);
        ++depth_;
        return true;
      case kCloseObject:
        if (!inside || around != kObject || (s != kAfter && s != kKeyOrClose)) return false;
        lane.state = kAfter;
        stack_.pop_back();
        --depth_;
        return true;
      case kCloseArray:
        if (!inside || around != kArray || (s != kAfter && s != kValueOrClose)) return false;
        lane.state = kAfter;
        stack_.pop_back();
        --depth_;
        return true;
    }
    return false;
  }

  const WantedMember& wanted_;
  PieceFindings& out_;
  Lane lanes_[kStates * 3];  // one per state and kind of container around, at most
  int laneCount_ = 0;
  std::vector<char> stack_;  // the containers opened in the piece and still open
  long depth_ = 0;           // the nesting, relative to the piece's start
  long least_ = 0;           // the least nesting reached so far
  size_t keyBytes_ = 0;
  // A string just read at a nesting where a top-level key may stand: a key if a colon follows.
  bool pending_ = false;
  std::string_view pendingText_;
  std::string pendingKeep_;
  long pendingDepth_ = 0;
  uint64_t pendingAfter_ = 0;
};

// Reads exactly `room` bytes at the offset; false on a failure or a short text.
bool readExactly(const ReadAtFn& readAt, uint64_t offset, char* into, size_t room) {
  while (room > 0) {
    const ssize_t n = readAt(offset, into, room);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    offset += static_cast<uint64_t>(n);
    into += n;
    room -= static_cast<size_t>(n);
  }
  return true;
}

enum class PieceRead { kRead, kFailed, kTooLong };

// Piece i of the text, read and fed to its scanner a part at a time (parts small enough to stay
// in the processor's cache between the read and the scan). The piece runs from just after the
// first line feed at or after its nominal start less one byte (so that a feed right before it
// counts), or from the text's start, to the same point of the next piece; it is empty when a
// line spans it whole.
PieceRead scanPiece(const ReadAtFn& readAt, uint64_t size, uint64_t pieceBytes, size_t partBytes, uint64_t index,
                    std::vector<char>& buffer, PieceScanner& scanner) {
  const uint64_t nominalStart = index * pieceBytes;
  const uint64_t nominalEnd = std::min(size, nominalStart + pieceBytes);
  const auto readPart = [&](uint64_t at, size_t room) {
    if (buffer.size() < room) buffer.resize(room);
    return readExactly(readAt, at, buffer.data(), room);
  };
  uint64_t at = 0;  // the first byte not fed yet
  if (index > 0) {
    bool found = false;
    for (at = nominalStart - 1; !found && at < nominalEnd;) {
      const size_t room = static_cast<size_t>(std::min<uint64_t>(partBytes, nominalEnd - at));
      if (!readPart(at, room)) return PieceRead::kFailed;
      const void* feed = std::memchr(buffer.data(), '\n', room);
      found = feed != nullptr;
      at = found ? at + static_cast<uint64_t>(static_cast<const char*>(feed) - buffer.data()) + 1 : at + room;
    }
    if (!found || at == nominalEnd) return PieceRead::kRead;
  }
  // The piece ends just after the first line feed at or after this offset, or with the text.
  const uint64_t endsAfterFeedFrom = nominalEnd - 1;
  size_t room = partBytes;
  for (;;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(room, size - at));
    if (!readPart(at, n)) return PieceRead::kFailed;
    const char* const data = buffer.data();
    size_t fed = 0;
    bool last = false;
    if (nominalEnd < size && at + n > endsAfterFeedFrom) {
      const size_t from = static_cast<size_t>(std::max(at, endsAfterFeedFrom) - at);
      if (const void* feed = std::memchr(data + from, '\n', n - from)) {
        fed = static_cast<size_t>(static_cast<const char*>(feed) - data) + 1;
        last = true;
      }
    }
    if (!last && at + n == size) {
      fed = n;
      last = true;
    }
    if (!last) {
      if (const void* feed = memrchr(data, '\n', n)) fed = static_cast<size_t>(static_cast<const char*>(feed) - data) + 1;
    }
    if (fed == 0) {
      // A line longer than the part: read it whole.
      if (room >= kLongestLine) return PieceRead::kTooLong;
      room *= 2;
      continue;
    }
    if (!scanner.feed(std::string_view(data, fed), at) || last) return PieceRead::kRead;
    at += fed;
    room = partBytes;
  }
}

// A text read in order from an offset on, up to its size.
ReadFn readOnFrom(const ReadAtFn& readAt, uint64_t size, uint64_t offset) {
  return [&readAt, size, offset](char* into, size_t room) mutable -> ssize_t {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(room, size - std::min(size, offset)));
    if (n == 0) return 0;
    const ssize_t got = readAt(offset, into, n);
    if (got > 0) offset += static_cast<uint64_t>(got);
    return got;
  };
}

enum class Joined { kDecided, kUndecided, kOneThread };

// The pieces' findings joined in order: the nesting and state carried from each piece into the
// next, each piece's way through chosen by the state it begins in and the containers around it.
Joined join(const std::vector<PieceFindings>& pieces, std::vector<Candidate>& members, bool& topIsObject) {
  State state = kValue;
  std::string stack;  // the containers open, outermost first
  bool begun = false;
  bool pending = false;  // the last string of the piece before is a top-level key if a colon follows
  Candidate pendingKey;
  for (const PieceFindings& f : pieces) {
    if (f.empty) continue;
    if (!begun) {
      begun = true;
      topIsObject = f.first == '{';
    }
    if (pending && f.first == ':') members.push_back(std::move(pendingKey));
    pending = false;
    const size_t around = stack.size();
    const size_t closed = f.closes.size();
    if (closed > around) return Joined::kUndecided;
    for (size_t k = 0; k < closed; ++k) {
      if (stack[around - 1 - k] != f.closes[k]) return Joined::kUndecided;
    }
    const Lane* way = nullptr;
    for (const Lane& lane : f.lanes) {
      if (!(lane.entries & (1u << state))) continue;
      if (lane.outer != kUnknown && (around == closed || stack[around - 1 - closed] != lane.outer)) continue;
      if (way && way->state != lane.state) return Joined::kOneThread;
      way = &lane;
    }
    if (!way) return Joined::kUndecided;
    state = way->state;
    // A key nested in the top-level object alone is one of its members.
    auto topLevel = [&](const Candidate& k) { return topIsObject && static_cast<long>(around) + k.depth == 1; };
    for (const Candidate& k : f.keys) {
      if (topLevel(k)) members.push_back(k);
    }
    if (f.endsWithString && topLevel(f.lastString)) {
      pending = true;
      pendingKey = f.lastString;
    }
    stack.resize(around - closed);
    stack += f.opens;
  }
  return state == kAfter && stack.empty() ? Joined::kDecided : Joined::kUndecided;
}

}  // namespace

ScanOutcome scanDocumentInPieces(uint64_t size, const ReadAtFn& readAt, const WantedMember& wanted,
                                 const PieceOptions& options) {
  if (size == 0) return ScanOutcome{};
  const uint64_t pieceBytes = std::max<size_t>(options.pieceBytes, 1);
  const uint64_t count = (size + pieceBytes - 1) / pieceBytes;
  const size_t partBytes = static_cast<size_t>(std::min<uint64_t>(kPartBytes, pieceBytes));
  std::vector<PieceFindings> pieces(count);
  std::atomic<uint64_t> next{0};
  // A piece that is not valid JSON wherever it lies, or a failed read, leaves the text
  // undecided; one that holds more than the join takes has the text scanned on one thread.
  std::atomic<bool> stop{false}, undecided{false}, oneThread{false};
  auto work = [&] {
    std::vector<char> buffer;
    for (uint64_t i; !stop.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) {
      PieceScanner scanner(wanted, pieces[i]);
      const PieceRead read = scanPiece(readAt, size, pieceBytes, partBytes, i, buffer, scanner);
      if (read == PieceRead::kRead) {
        scanner.finish();
        if (pieces[i].failed) undecided = true;
        if (pieces[i].tooMuch) oneThread = true;
      } else {
        (read == PieceRead::kFailed ? undecided : oneThread) = true;
      }
      if (undecided || oneThread) stop = true;
    }
  };
  const size_t threads = std::min<uint64_t>(options.threads ? options.threads : parallelHelpers() + 1, count);
  runConcurrently(std::vector<std::function<void()>>(threads, work));
  if (undecided) return ScanOutcome{};
  if (oneThread) return scanDocumentFrom(readOnFrom(readAt, size, 0), wanted);

  std::vector<Candidate> keys;
  ScanOutcome out;
  const Joined joined = join(pieces, keys, out.topIsObject);
  if (joined == Joined::kOneThread) return scanDocumentFrom(readOnFrom(readAt, size, 0), wanted);
  if (joined == Joined::kUndecided) return ScanOutcome{};
  for (Candidate& k : keys) {
    std::string value;
    if (!memberValueAfterKey(readOnFrom(readAt, size, k.afterKey), value)) return ScanOutcome{};
    out.members.push_back({std::move(k.key), std::move(value)});
  }
  out.decided = true;
  return out;
}

}  // namespace zv::json
