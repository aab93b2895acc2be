#pragma once
// The one JSON writer of the program and its tolerant readers.
//
// Writing
//   zv::json::Writer streams JSON text into a string, compact or indented by two spaces (the
//   indented layout puts every member and element on its own line, "key": value, and writes
//   empty containers as {} and []). Strings are escaped the same way everywhere:
//     - '"' and '\\' with a backslash; \b \f \n \r \t; other bytes below 0x20 as \u00XX;
//     - '<', '>', '&', U+2028 and U+2029 as \u003c, \u003e, \u0026, \u2028, \u2029;
//     - each byte that is not part of valid UTF-8 as \ufffd (one per byte); nothing throws.
//   Numbers: integers in decimal; a double with an integral value without a fraction (100);
//   other doubles in their shortest round-trip form, in exponent form only below 1e-6 or from
//   1e21 on (1e-7, 1.5e+21). NaN and infinities are written as 0 (they never belong in a file).
//   nlohmann::json values go through the same writer; their objects come out with keys in
//   ascending byte order. Never call nlohmann's dump() for output.
//   Types with a JSON form of their own provide write(Writer&, const T&) in this namespace;
//   toJSON(value[, indent]), Writer::field and lists of them then take them like any value.
//   How empty values are written is decided per field:
//     - "always" fields are written with their zero value ("" / 0 / false / [] or null);
//     - "omitted when empty" fields are left out when "", 0, false, an empty list or an empty map;
//     - lists that are always written use one of two forms when empty, fixed per field:
//       `null` or `[]`. A std::vector cannot tell "absent" from "empty"; the field's rule
//       decides. Code writing its own documents picks the form with Emit::NullIfEmpty /
//       Emit::Always.
//
// Reading
//   parseJSON(text, doc) parses a whole document into nlohmann::json; it refuses documents
//   nested deeper than kMaxDepth levels without recursing on the input, and never throws.
//   fromJSON(doc, value) fills a plain value tolerantly: null and values of the wrong type read
//   as the zero value. An integer takes only integer numbers. readJSON(text, value) reads the
//   text straight into the value (or list of values) with the pull reader, by the same rules,
//   and reports only syntax and depth errors; a type with read(Reader&, T&) in this namespace
//   is read the same way. Texts are tolerated as they are written: a byte that is not valid
//   UTF-8 reads as U+FFFD, and so does a lone UTF-16 surrogate escape.
//   json::Reader is the pull reader itself, for large documents read straight into values.

#include <atomic>
#include <charconv>
#include <concepts>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/packed_text.h"
#include "base/parallel.h"

namespace zv::json {

// Deepest nesting of objects and arrays that the readers accept.
inline constexpr int kMaxDepth = 512;

// How a field is written when its value is empty.
enum class Emit : uint8_t {
  Always,       // written with its zero value; an empty list as []
  OmitEmpty,    // left out when "", 0, false, an empty list or an empty/null map
  NullIfEmpty,  // an empty list (or null map) is written as null
};

class Writer {
 public:
  // Receives the written text piece by piece (see the streaming constructor).
  using Sink = std::function<void(std::string_view)>;

  explicit Writer(bool indent = false) : indent_(indent) {}
  // Streaming: whenever about chunkBytes are buffered the text is handed to sink, so a large
  // document (a crawl file) never sits in memory whole. Call flush() after the last value.
  Writer(Sink sink, bool indent = false, size_t chunkBytes = 1 << 20)
      : indent_(indent), sink_(std::move(sink)), chunk_(chunkBytes) {
    out_.reserve(chunk_ + chunk_ / 4);
  }

  // Structure. key() must precede every member value inside an object.
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view k);

  // Values.
  void null();
  void value(std::string_view s);
  void value(const std::string& s) { value(std::string_view(s)); }
  void value(const char* s) { value(std::string_view(s)); }
  // The plain text, packed or not.
  void value(const PackedText& s);
  void value(bool b);
  void value(double d);
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  void value(T v) {
    if constexpr (std::is_signed_v<T>) {
      writeInt(static_cast<int64_t>(v));
    } else {
      writeUint(static_cast<uint64_t>(v));
    }
  }
  void value(const nlohmann::json& j);
  // A list of texts; an empty list as [] (use field() with Emit::NullIfEmpty for null).
  void value(const std::vector<std::string>& list);
  void value(const PackedList& list);

  // key + value following the emptiness rule (see the top of this file).
  template <class T>
  void field(std::string_view k, const T& v, Emit e = Emit::Always);

  // Elements of the open array made on several threads: write(sub, begin, end) writes the
  // elements [begin, end) into a writer of its own that stands where this one stands, and the
  // pieces of `grain` elements are appended here in order, so the text is byte for byte the one
  // that writing every element here, one after another, gives. write must be safe to run on
  // several threads at once; a streaming writer hands the text to its sink as usual.
  template <class F>
  void elementsInParallel(size_t n, size_t grain, F&& write);

  // How elementsInParallel spreads its work: `threads` in all, the calling one among them (0:
  // the calling one and parallelHelpers() others; 1: every element here, in order), and, when
  // not 0, `grain` elements a piece in place of the caller's. The text never depends on them;
  // tests vary them to cut a document at other places.
  struct Pieces {
    size_t threads = 0;
    size_t grain = 0;
  };
  void setPieces(Pieces p) { pieces_ = p; }

  // Hands the buffered text to the sink (streaming writers only).
  void flush();

  // The text written so far (not yet handed to the sink, when streaming).
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }
  void reserve(size_t n) { out_.reserve(n); }
  bool indented() const { return indent_; }

 private:
  void beforeValue();
  // Makes room for n more bytes (see grow()).
  void room(size_t n) {
    if (out_.capacity() - out_.size() < n) grow(n);
  }
  void grow(size_t n);
  void maybeFlush() {
    if (sink_ && out_.size() >= chunk_) flush();
  }
  void newline();
  void writeInt(int64_t v);
  void writeUint(uint64_t v);
  void writeNode(const nlohmann::json& j);
  // A writer for elements of the open array, as if this writer, with the open containers
  // `stack`, wrote them next; `continuing` when an element stands before them.
  Writer elementWriter(const std::vector<uint8_t>& stack, bool continuing) const;
  bool openHasMembers() const;
  // Text of whole elements written by an elementWriter, appended to the open array.
  void appendElements(std::string_view text);

  std::string out_;
  // One entry per open container: bit 0 = object, bit 1 = has members.
  std::vector<uint8_t> stack_;
  bool indent_ = false;
  bool afterKey_ = false;
  Sink sink_;
  size_t chunk_ = 0;
  Pieces pieces_;
};

template <class F>
void Writer::elementsInParallel(size_t n, size_t grain, F&& write) {
  grain = std::max<size_t>(pieces_.grain ? pieces_.grain : grain, 1);
  const size_t pieces = (n + grain - 1) / grain;
  if (pieces < 2 || pieces_.threads == 1) {
    if (n > 0) write(*this, size_t{0}, n);
    return;
  }
  const bool continuing = openHasMembers();
  // The open containers as they stand now: the pieces are made from this copy, as writing the
  // pieces here changes this writer's own.
  const std::vector<uint8_t> openStack = stack_;
  // The pieces' buffers go round: a written piece's buffer is handed to the next piece made, so
  // the text in flight stays within the window's buffers instead of a new one per piece.
  std::mutex spareMu;
  std::vector<std::string> spare;
  auto make = [&](size_t i) {
    Writer sub = elementWriter(openStack, continuing || i > 0);
    {
      std::lock_guard<std::mutex> lk(spareMu);
      if (!spare.empty()) {
        sub.out_ = std::move(spare.back());
        spare.pop_back();
      }
    }
    write(sub, i * grain, std::min(n, (i + 1) * grain));
    return sub.take();
  };
  auto consume = [&](size_t, std::string&& text) {
    appendElements(text);
    text.clear();
    std::lock_guard<std::mutex> lk(spareMu);
    spare.push_back(std::move(text));
  };
  // The pieces are appended in order from the threads that make them, mostly from the one that
  // made each: a file sink then copies it into the file while it is still in that thread's
  // caches, and no one thread does all the copying of a document of gigabytes.
  parallelPiecesConsumedInTurn<std::string>(pieces, pieces_.threads, make, consume);
}

// Appends s as a quoted, escaped JSON string (the writer's own escaping).
void appendQuoted(std::string& out, std::string_view s);
// Appends the text form of a number as the writer writes it.
void appendDouble(std::string& out, double d);

// A list of values that write() takes, as a JSON array ([] when empty).
template <class T>
  requires requires(Writer& w, const T& t) { write(w, t); }
void write(Writer& w, const std::vector<T>& list) {
  w.beginArray();
  for (const T& item : list) write(w, item);
  w.endArray();
}

// The JSON text of a value that write() takes (a record, a list of records) or of any value
// the writer takes.
template <class T>
std::string toJSON(const T& v, bool indent = false) {
  Writer w(indent);
  if constexpr (requires { write(w, v); }) {
    write(w, v);
  } else {
    w.value(v);
  }
  return w.take();
}

// ---------------------------------------------------------------------------------------------
// Reading

Error parseJSON(std::string_view text, nlohmann::json& out);

void fromJSON(const nlohmann::json& j, std::string& out);
void fromJSON(const nlohmann::json& j, PackedText& out);  // a plain value
void fromJSON(const nlohmann::json& j, int64_t& out);
void fromJSON(const nlohmann::json& j, double& out);
void fromJSON(const nlohmann::json& j, bool& out);
void fromJSON(const nlohmann::json& j, std::vector<std::string>& out);
void fromJSON(const nlohmann::json& j, PackedList& out);  // a plain value
// Copies an object (evidence, payloads); anything else reads as null.
void fromJSON(const nlohmann::json& j, nlohmann::json& out);

// ---------------------------------------------------------------------------------------------
// Records read tolerantly or strictly
//
// A record names its members once, in a function template found by argument-dependent lookup:
//   template <class Fields> void readFields(Fields& f, TovakMessage& m) { f("id", m.ID); ... }
// and is then read by either of two readers:
//   readTolerant(doc, record)  the rules of fromJSON: the record is reset, and a value of the
//                              wrong type (a record that is not an object, a list that is not
//                              an array) reads as the zero value;
//   readStrict(doc, record)    for files a user may edit by hand (the assistant's stores, the
//                              report templates): a missing key or null still reads as the zero
//                              value and unknown keys are ignored, but a value of another type
//                              is a decode error naming where it stands
//                              ("profiles[0].port: expected a whole number, found a text"),
//                              and the record is left unchanged.
// Members may be texts, whole numbers, numbers, true/false, lists of texts, JSON objects
// (nlohmann::json), records, lists of records and optional records.

namespace detail {
// The member `key` of an object, or null (also when j is not an object).
const nlohmann::json& memberOf(const nlohmann::json& j, const char* key);
}  // namespace detail

class TolerantFields {
 public:
  explicit TolerantFields(const nlohmann::json& obj) : obj_(obj) {}
  template <class T>
  void operator()(const char* key, T& out) {
    read(detail::memberOf(obj_, key), out);
  }

  static void read(const nlohmann::json& j, std::string& out) { fromJSON(j, out); }
  static void read(const nlohmann::json& j, int64_t& out) { fromJSON(j, out); }
  static void read(const nlohmann::json& j, double& out) { fromJSON(j, out); }
  static void read(const nlohmann::json& j, bool& out) { fromJSON(j, out); }
  static void read(const nlohmann::json& j, std::vector<std::string>& out) { fromJSON(j, out); }
  static void read(const nlohmann::json& j, nlohmann::json& out) { fromJSON(j, out); }
  template <class T>
  static void read(const nlohmann::json& j, T& out) {  // a record
    out = T{};
    TolerantFields f(j);
    readFields(f, out);
  }
  template <class T>
  static void read(const nlohmann::json& j, std::vector<T>& out) {
    out.clear();
    if (!j.is_array()) return;
    out.resize(j.size());
    size_t i = 0;
    for (const auto& item : j) read(item, out[i++]);
  }
  template <class T>
  static void read(const nlohmann::json& j, std::optional<T>& out) {
    out.reset();
    if (!j.is_object()) return;
    read(j, out.emplace());
  }

 private:
  const nlohmann::json& obj_;
};

// The first type error of a strict reading and the place where it stands.
class StrictDecoder {
 public:
  bool failed() const { return !error_.empty(); }
  Error error() const { return failed() ? Error::New(error_) : Error{}; }

  void read(const nlohmann::json& j, std::string& out);
  void read(const nlohmann::json& j, int64_t& out);
  void read(const nlohmann::json& j, double& out);
  void read(const nlohmann::json& j, bool& out);
  void read(const nlohmann::json& j, std::vector<std::string>& out);
  void read(const nlohmann::json& j, nlohmann::json& out);  // an object, or null
  template <class T>
  void read(const nlohmann::json& j, T& out);  // a record
  template <class T>
  void read(const nlohmann::json& j, std::vector<T>& out);
  template <class T>
  void read(const nlohmann::json& j, std::optional<T>& out);

  // The place of the value being read, for the error text.
  void enter(std::string piece) { path_.push_back(std::move(piece)); }
  void leave() { path_.pop_back(); }
  // Records that the value j is not of the expected kind ("a text", "a list", ...).
  void mismatch(const char* expected, const nlohmann::json& j);

 private:
  std::vector<std::string> path_;
  std::string error_;
};

class StrictFields {
 public:
  StrictFields(StrictDecoder& d, const nlohmann::json& obj) : d_(d), obj_(obj) {}
  template <class T>
  void operator()(const char* key, T& out) {
    if (d_.failed()) return;
    d_.enter(key);
    d_.read(detail::memberOf(obj_, key), out);
    d_.leave();
  }

 private:
  StrictDecoder& d_;
  const nlohmann::json& obj_;
};

template <class T>
void StrictDecoder::read(const nlohmann::json& j, T& out) {
  out = T{};
  if (j.is_null()) return;
  if (!j.is_object()) return mismatch("an object", j);
  StrictFields f(*this, j);
  readFields(f, out);
}

template <class T>
void StrictDecoder::read(const nlohmann::json& j, std::vector<T>& out) {
  out.clear();
  if (j.is_null()) return;
  if (!j.is_array()) return mismatch("a list", j);
  out.resize(j.size());
  size_t i = 0;
  for (const auto& item : j) {
    enter("[" + std::to_string(i) + "]");
    read(item, out[i++]);
    leave();
    if (failed()) return;
  }
}

template <class T>
void StrictDecoder::read(const nlohmann::json& j, std::optional<T>& out) {
  out.reset();
  if (j.is_null()) return;
  read(j, out.emplace());
  if (failed()) out.reset();
}

template <class T>
void readTolerant(const nlohmann::json& j, T& out) {
  TolerantFields::read(j, out);
}

template <class T>
Error readStrict(const nlohmann::json& j, T& out) {
  StrictDecoder d;
  T tmp;
  d.read(j, tmp);
  if (Error err = d.error()) return err;
  out = std::move(tmp);
  return {};
}


// ---------------------------------------------------------------------------------------------
// Pull reader

// Reads a JSON text straight into values, without building a document first. Reading is
// tolerant in the same way as fromJSON: a value of the wrong type is skipped and leaves the
// target at its zero value. Syntax errors and nesting deeper than kMaxDepth stop the reader:
// every later read does nothing, and finish() returns the first error. Never throws, never
// recurses on the depth of the input.
//
//   json::Reader r(text);
//   r.readObject([&](std::string_view key) {
//     if (key == "internal") json::read(r, file.Internal);
//     else r.skip();              // every member value must be consumed exactly once
//   });
//   if (Error err = r.finish()) ...
class Reader {
 public:
  explicit Reader(std::string_view text)
      : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

  // Members of an object: onKey(key) is called for each member and must consume its value.
  // Anything but an object is skipped; the result tells whether it was an object.
  template <class F>
  bool readObject(F&& onKey) {
    if (!enterContainer('{')) return false;
    if (!closeIfEmpty('}')) {
      do {
        std::string_view k = readKey();
        if (failed_) return true;
        onKey(k);
        if (failed_) return true;
      } while (nextMember('}'));
    }
    return true;
  }

  // Elements of an array: onItem() is called for each element and must consume it.
  template <class F>
  bool readArray(F&& onItem) {
    if (!enterContainer('[')) return false;
    if (!closeIfEmpty(']')) {
      do {
        onItem();
        if (failed_) return true;
      } while (nextMember(']'));
    }
    return true;
  }

  void read(std::string& out);
  void read(int64_t& out);
  void read(double& out);
  void read(bool& out);
  void read(std::vector<std::string>& out);
  // An object is kept as a document; anything else reads as null.
  void read(nlohmann::json& out);
  // Any value as a document (objects, arrays and scalars alike).
  void readValue(nlohmann::json& out);
  // Consumes one value of any kind.
  void skip();
  // A text read as read(std::string&) reads it, as a view: of the text itself when it is stored
  // as it reads (no escape, no byte that reads as U+FFFD), else of its reading, kept in spill
  // (whose texts never move). Anything but a text is skipped and reads as empty.
  std::string_view readText(std::deque<std::string>& spill);

  // The same as read(*this, out) for a list of records, with the elements of a long list read
  // on several threads. The list's element texts are found first by a quick scan that follows
  // only strings and brackets; each is then read by a reader of its own that must consume it
  // whole. When the scan or any element fails, the list is read again here the usual way, so
  // errors and their offsets are those of read(*this, out).
  template <class T>
  void readListInParallel(std::vector<T>& out);
  // The same with done(T& element, std::string_view text) called for each element once it is
  // read, on the thread that read it, with the element's text (empty when the list was read the
  // usual way): work on each, such as making it smaller or giving back its text, keeps pace.
  template <class T, class Done>
  void readListInParallel(std::vector<T>& out, Done&& done);

  // A long list of objects read a window of about windowBytes of text at a time, each window cut
  // into pieces that are found and read on several threads at once: readElement(Reader& element,
  // Piece& piece) reads one element, with a reader of its own that must consume it whole, into
  // the piece of the window it lies in. onWindow(std::vector<Piece>& pieces, size_t end) is given
  // each window's pieces in the order of the text, with the offset in the whole text where the
  // next window starts (or just past the closing bracket), and may take them. A piece after the
  // first starts at an element that follows "}," in the text, which is checked: the piece before
  // it must end exactly there, element after element, as reading the list from its start finds
  // them. The result is false, with the reader left where it was, when the value is no array,
  // the elements are not found so or any element does not read whole: the windows handed over
  // are then to be dropped and the text read the usual way, which reports its errors.
  template <class Piece, class ReadElement, class OnWindow>
  bool readListInWindows(size_t windowBytes, ReadElement&& readElement, OnWindow&& onWindow);

  // Offset of the reader's position in the whole text.
  size_t offset() const { return static_cast<size_t>(p_ - begin_); }

  bool failed() const { return failed_; }
  // Checks that nothing but white space follows and returns the first error, if any.
  Error finish();

 private:
  // A reader of one element split off from an array whose elements lie at nesting depth
  // depth + 1 of the whole text.
  Reader(std::string_view text, int depth) : Reader(text) { depth_ = depth; }
  // The element texts of the array at the reader's position and the position after it;
  // nullptr when the value is no array or is visibly malformed. The reader is not moved.
  const char* splitArray(std::vector<std::string_view>& elements) const;
  // Where the elements of the array at the reader's position start (its first element, or the
  // closing bracket of an empty array); nullptr when the value is no array.
  const char* openArrayQuickly() const;
  // Up to `most` element texts of an array, from p (the start of an element), appended to
  // elements: the start of the next element, or the position after the closing bracket with
  // closed set; nullptr when the array is visibly malformed.
  const char* scanElements(const char* p, size_t most, std::vector<std::string_view>& elements, bool& closed) const;

  // Where the piece of a window that starts at `start` (an element) ends.
  struct PieceEnd {
    const char* after = nullptr;  // the next element, or past the closing bracket; nullptr: failed
    bool closed = false;
  };
  // Reads the elements of a piece from start until the next element starts at or past stop
  // (exactly at stop when `exact`), or the array closes.
  template <class Piece, class ReadElement>
  PieceEnd readPiece(const char* start, const char* stop, bool exact, Piece& piece, ReadElement& readElement) const;
  // Where the pieces of the window [from, to) start: from, then the elements after "}," found
  // nearest past even cuts of the window (at most `pieces` starts).
  std::vector<const char*> pieceStarts(const char* from, const char* to, size_t pieces) const;

  friend struct ReaderAccess;
  void ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool enterContainer(char open);
  bool closeIfEmpty(char close);
  bool nextMember(char close);
  std::string_view readKey();
  bool readStringInto(std::string& out);
  void skipString();
  template <class Builder>
  void walk(Builder& b);
  void fail(const char* what);
  void failDepth();

  const char* p_;
  const char* begin_;
  const char* end_;
  int depth_ = 0;
  bool failed_ = false;
  bool tooDeep_ = false;
  size_t errorOffset_ = 0;
  const char* errorWhat_ = nullptr;
  std::string keyBuf_;
};

inline void read(Reader& r, std::string& out) { r.read(out); }
// A plain value: the text read is moved in.
inline void read(Reader& r, PackedText& out) {
  std::string text;
  r.read(text);
  out = std::move(text);
}
inline void read(Reader& r, int64_t& out) { r.read(out); }
inline void read(Reader& r, double& out) { r.read(out); }
inline void read(Reader& r, bool& out) { r.read(out); }
inline void read(Reader& r, std::vector<std::string>& out) { r.read(out); }
// A plain value, read the way a list of texts is.
void read(Reader& r, PackedList& out);
inline void read(Reader& r, nlohmann::json& out) { r.read(out); }

// A list of records; anything but an array reads as an empty list.
template <class T>
  requires requires(Reader& r, T& t) { read(r, t); }
void read(Reader& r, std::vector<T>& out) {
  out.clear();
  r.readArray([&] {
    out.emplace_back();
    read(r, out.back());
  });
}

namespace detail {
// read(r, out) found from namespace scope, where the readers of every value type (the records'
// own among them, declared with the records) are seen; inside Reader its own members hide them.
template <class T>
void readInto(Reader& r, T& out) {
  read(r, out);
}
}  // namespace detail

template <class T>
void Reader::readListInParallel(std::vector<T>& out) {
  readListInParallel(out, [](T&, std::string_view) {});
}

template <class T, class Done>
void Reader::readListInParallel(std::vector<T>& out, Done&& done) {
  constexpr size_t kGrain = 128;  // elements per task
  auto readWhole = [&] {
    detail::readInto(*this, out);
    if (!failed_) {
      parallelRanges(out.size(), kGrain, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) done(out[i], std::string_view());
      });
    }
  };
  std::vector<std::string_view> items;
  const char* after = failed_ || depth_ >= kMaxDepth ? nullptr : splitArray(items);
  if (!after || items.size() < 4 * kGrain) {
    readWhole();
    return;
  }
  out.clear();
  out.resize(items.size());
  std::atomic<bool> bad{false};
  parallelRanges(items.size(), kGrain, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end && !bad.load(std::memory_order_relaxed); ++i) {
      Reader item(items[i], depth_ + 1);
      detail::readInto(item, out[i]);
      if (item.finish()) {
        bad = true;
      } else {
        done(out[i], items[i]);
      }
    }
  });
  if (bad) {
    readWhole();  // reports the error where the whole text has it
    return;
  }
  p_ = after;
}

namespace detail {
// Past the value that starts at p (no white space before it), following only strings and
// brackets; nullptr when the text visibly does not hold a value there.
const char* scanValueQuickly(const char* p, const char* end);
const char* skipSpace(const char* p, const char* end);
}  // namespace detail

template <class Piece, class ReadElement>
Reader::PieceEnd Reader::readPiece(const char* start, const char* stop, bool exact, Piece& piece,
                                   ReadElement& readElement) const {
  const char* p = start;
  for (;;) {
    const char* b = p;
    p = detail::scanValueQuickly(p, end_);
    if (!p) return {};
    Reader element(std::string_view(b, static_cast<size_t>(p - b)), depth_ + 1);
    readElement(element, piece);
    if (element.finish()) return {};
    p = detail::skipSpace(p, end_);
    if (p >= end_) return {};
    if (*p == ']') return {p + 1, true};
    if (*p != ',') return {};
    p = detail::skipSpace(p + 1, end_);
    if (p >= stop) {
      if (exact && p != stop) return {};
      return {p, false};
    }
  }
}

template <class Piece, class ReadElement, class OnWindow>
bool Reader::readListInWindows(size_t windowBytes, ReadElement&& readElement, OnWindow&& onWindow) {
  if (failed_ || depth_ >= kMaxDepth) return false;
  const char* p = openArrayQuickly();
  if (!p) return false;
  if (p < end_ && *p == ']') {
    p_ = p + 1;
    return true;
  }
  const size_t cuts = 2 * (parallelHelpers() + 1);
  std::vector<Piece> pieces;
  std::vector<PieceEnd> ends;
  for (bool closed = false; !closed;) {
    const char* windowEnd = p + std::min(std::max<size_t>(windowBytes, 1), static_cast<size_t>(end_ - p));
    const std::vector<const char*> starts = pieceStarts(p, windowEnd, cuts);
    pieces.clear();
    pieces.resize(starts.size());
    ends.assign(starts.size(), PieceEnd{});
    parallelRanges(starts.size(), 1, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const bool last = i + 1 == starts.size();
        ends[i] = readPiece(starts[i], last ? windowEnd : starts[i + 1], !last, pieces[i], readElement);
      }
    });
    // The pieces count in order up to the one that closes the list; those after it lie beyond.
    size_t used = 0;
    while (used < ends.size()) {
      const PieceEnd& e = ends[used++];
      if (!e.after) return false;
      p = e.after;
      if (e.closed) {
        closed = true;
        break;
      }
    }
    pieces.resize(used);
    onWindow(pieces, static_cast<size_t>(p - begin_));
  }
  p_ = p;
  return true;
}

// Parses text and reads it into out (a record, a list of records or a plain value), straight
// from the text. On an error out is left unchanged.
template <class T>
Error readJSON(std::string_view text, T& out) {
  try {
    Reader r(text);
    T tmp;
    read(r, tmp);
    if (Error err = r.finish()) return err;
    out = std::move(tmp);
    return {};
  } catch (const std::exception& ex) {  // out of memory
    return Error::New(std::string("read JSON: ") + ex.what());
  }
}

// ---------------------------------------------------------------------------------------------
// Writer::field

namespace detail {
template <class T>
bool isEmpty(const T& v) {
  if constexpr (std::same_as<T, nlohmann::json>) {
    return v.is_null() || ((v.is_object() || v.is_array()) && v.empty());
  } else if constexpr (std::same_as<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();  // texts and lists
  } else {
    return false;  // records are never "empty"
  }
}
}  // namespace detail

template <class T>
void Writer::field(std::string_view k, const T& v, Emit e) {
  if (e != Emit::Always && detail::isEmpty(v)) {
    if (e == Emit::OmitEmpty) return;
    key(k);
    null();
    return;
  }
  key(k);
  if constexpr (requires { write(*this, v); }) {
    write(*this, v);
  } else {
    value(v);
  }
}

}  // namespace zv::json
