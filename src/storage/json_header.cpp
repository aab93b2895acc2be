#include "storage/json_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <istream>
#include <streambuf>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_scan.h"

namespace zv {

namespace {

using njson = nlohmann::json;

// A read-only stream over bytes already in memory, so that the parser's stopping point is known.
class memoryBuffer : public std::streambuf {
 public:
  explicit memoryBuffer(std::string_view data) {
    char* b = const_cast<char*>(data.data());
    setg(b, b, b + data.size());
  }
  size_t consumed() const { return static_cast<size_t>(gptr() - eback()); }
};

std::string parseErrorText(const std::string& what) {
  // The parser prefixes its messages with an internal tag in brackets.
  if (!what.empty() && what[0] == '[') {
    size_t close = what.find("] ");
    if (close != std::string::npos) return what.substr(close + 2);
  }
  return what;
}

// What a value in the header is, for the type check.
enum class valueKind { Null, Boolean, Integer, Number, String, Array, Object };

const char* kindName(valueKind k) {
  switch (k) {
    case valueKind::Null: return "null";
    case valueKind::Boolean: return "boolean";
    case valueKind::Integer:
    case valueKind::Number: return "number";
    case valueKind::String: return "string";
    case valueKind::Array: return "array";
    case valueKind::Object: return "object";
  }
  return "value";
}

// Collects the header fields; every other value is passed over. Depth is tracked as a counter,
// so deeply nested input costs no recursion. A header field of the wrong type (null aside) makes
// the header undecodable; the first such mismatch is kept while the rest is still read, so that
// a syntax error anywhere in the value takes precedence.
class headerReader {
 public:
  explicit headerReader(historyFileHeader& h) : h_(h) {}

  std::string error;
  std::string typeError;

  bool null() {
    if (depth_ == 1 && topIsObject_ && key1_ == "history_summary") h_.HasSummary = false;
    return true;
  }
  bool boolean(bool v) {
    if (!check(valueKind::Boolean)) return true;
    if (inSummary() && key2_ == "legacy") h_.Summary.Legacy = v;
    return true;
  }
  bool number_integer(njson::number_integer_t v) {
    if (check(valueKind::Integer, std::to_string(v))) integer(v);
    return true;
  }
  bool number_unsigned(njson::number_unsigned_t v) {
    if (v > static_cast<njson::number_unsigned_t>(INT64_MAX)) {
      check(valueKind::Number, std::to_string(v));
    } else if (check(valueKind::Integer, std::to_string(v))) {
      integer(static_cast<int64_t>(v));
    }
    return true;
  }
  bool number_float(njson::number_float_t, const std::string& text) {
    // Counts are whole numbers written without fraction or exponent.
    check(valueKind::Number, text);
    return true;
  }
  bool string(njson::string_t& v) {
    if (!check(valueKind::String)) return true;
    if (depth_ == 1 && topIsObject_) {
      if (key1_ == "version") h_.Version = v;
      else if (key1_ == "created_at") h_.CreatedAt = v;
      else if (key1_ == "base_url") h_.BaseURL = v;
    } else if (inSiteInfo() && key2_ == "base_url") {
      h_.SiteInfoBaseURL = v;
    } else if (inSummary()) {
      HistorySummary& s = h_.Summary;
      if (key2_ == "crawl_id") s.CrawlID = v;
      else if (key2_ == "base_url") s.BaseURL = v;
      else if (key2_ == "status") s.Status = v;
      else if (key2_ == "started_at") s.StartedAt = v;
      else if (key2_ == "finished_at") s.FinishedAt = v;
      else if (key2_ == "version") s.Version = v;
    }
    return true;
  }
  bool binary(njson::binary_t&) { return true; }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(njson::string_t& k) {
    if (depth_ == 1) key1_ = k;
    else if (depth_ == 2) key2_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = parseErrorText(ex.what());
    return false;
  }

 private:
  bool inSiteInfo() const { return depth_ == 2 && topIsObject_ && key1_ == "site_info" && level2IsObject_; }
  bool inSummary() const { return depth_ == 2 && topIsObject_ && key1_ == "history_summary" && level2IsObject_; }

  // The kind a header field must have at the current place, with the field's name; Null when
  // the value there is not a header field (anything goes).
  valueKind expected(std::string& where) const {
    if (depth_ == 0) return valueKind::Object;
    if (depth_ == 1 && topIsObject_) {
      where = key1_;
      if (key1_ == "version" || key1_ == "created_at" || key1_ == "base_url") return valueKind::String;
      if (key1_ == "site_info" || key1_ == "history_summary") return valueKind::Object;
      return valueKind::Null;
    }
    if (inSiteInfo()) {
      where = key1_ + "." + key2_;
      return key2_ == "base_url" ? valueKind::String : valueKind::Null;
    }
    if (inSummary()) {
      where = key1_ + "." + key2_;
      if (key2_ == "crawl_id" || key2_ == "base_url" || key2_ == "status" || key2_ == "started_at" ||
          key2_ == "finished_at" || key2_ == "version") {
        return valueKind::String;
      }
      if (key2_ == "pages" || key2_ == "errors" || key2_ == "external") return valueKind::Integer;
      if (key2_ == "legacy") return valueKind::Boolean;
    }
    return valueKind::Null;
  }

  // True when a value of this kind may be taken here; otherwise records the first mismatch.
  // numberText is the number as read, for numbers.
  bool check(valueKind got, const std::string& numberText = "") {
    std::string where;
    valueKind want = expected(where);
    if (want == valueKind::Null || want == got) return true;
    if (typeError.empty()) {
      std::string found = kindName(got);
      if (!numberText.empty()) found += " " + numberText;
      const char* wantName = want == valueKind::Integer ? "integer" : kindName(want);
      typeError = where.empty() ? "crawl snapshot: " + found + " instead of an object"
                                : "crawl snapshot: " + found + " in key " + where + ", " + wantName + " expected";
    }
    return false;
  }

  void integer(int64_t v) {
    if (inSummary()) {
      if (key2_ == "pages") h_.Summary.Pages = v;
      else if (key2_ == "errors") h_.Summary.Errors = v;
      else if (key2_ == "external") h_.Summary.External = v;
    }
  }
  bool open(bool object) {
    check(object ? valueKind::Object : valueKind::Array);
    ++depth_;
    if (depth_ == 1) {
      topIsObject_ = object;
    } else if (depth_ == 2) {
      level2IsObject_ = object;
      key2_.clear();
      if (topIsObject_ && key1_ == "history_summary") {
        // A later duplicate key replaces an earlier one.
        h_.HasSummary = object;
        h_.Summary = HistorySummary{};
      }
    }
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  historyFileHeader& h_;
  long depth_ = 0;
  bool topIsObject_ = false;
  bool level2IsObject_ = false;
  std::string key1_, key2_;
};

// Accepts any value; used to tell trailing garbage from a second JSON value.
struct skipReader {
  std::string error;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(njson::number_integer_t) { return true; }
  bool number_unsigned(njson::number_unsigned_t) { return true; }
  bool number_float(njson::number_float_t, const std::string&) { return true; }
  bool string(njson::string_t&) { return true; }
  bool binary(njson::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_object() { return true; }
  bool end_array() { return true; }
  bool key(njson::string_t&) { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = parseErrorText(ex.what());
    return false;
  }
};

bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

Error parseCrawlFileHeader(std::string_view data, historyFileHeader& header) {
  header = historyFileHeader{};
  memoryBuffer buf(data);
  std::istream in(&buf);
  headerReader reader(header);
  bool ok = njson::sax_parse(in, &reader, njson::input_format_t::json, /*strict=*/false);
  if (!ok) return Error::New(reader.error.empty() ? "invalid JSON" : reader.error);
  if (!reader.typeError.empty()) return Error::New(reader.typeError);

  size_t pos = buf.consumed();
  while (pos < data.size() && isJSONSpace(data[pos])) ++pos;
  if (pos == data.size()) return {};
  memoryBuffer rest(data.substr(pos));
  std::istream restIn(&rest);
  skipReader skip;
  if (!njson::sax_parse(restIn, &skip, njson::input_format_t::json, /*strict=*/false)) {
    return Error::New(skip.error.empty() ? "invalid JSON" : skip.error);
  }
  return Error::New("multiple JSON values in snapshot");
}


namespace {

// The top-level members the header is read from. A key written with an escape may name one of
// them, so such members are kept as well.
bool headerMember(std::string_view key) {
  return key == "version" || key == "created_at" || key == "base_url" || key == "site_info" ||
         key == "history_summary" || key.find('\\') != std::string_view::npos;
}

// A valid document's header read from its wanted members alone: the members passed over hold
// nothing the header reader takes, so the parser answers for these exactly as for the whole.
bool headerOfScan(const json::ScanOutcome& scan, historyFileHeader& header) {
  // A top level that is no object is left to the parser, which names what it is.
  if (!scan.decided || !scan.topIsObject) return false;
  std::string reduced = "{";
  for (const json::ScannedMember& m : scan.members) {
    if (reduced.size() > 1) reduced += ',';
    reduced += '"';
    reduced += m.key;
    reduced += "\":";
    reduced += m.value;
  }
  reduced += '}';
  return !parseCrawlFileHeader(reduced, header);
}

}  // namespace

Error decodeCrawlFileHeader(std::string_view data, historyFileHeader& header) {
  if (headerOfScan(json::scanDocument(data, headerMember), header)) return {};
  return parseCrawlFileHeader(data, header);
}

bool decodeCrawlFileHeaderQuickly(const std::string& path, historyFileHeader& header, const json::PieceOptions& pieces) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  json::ScanOutcome scan;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    scan = json::scanDocumentInPieces(
        static_cast<uint64_t>(st.st_size),
        [fd](uint64_t offset, char* into, size_t room) { return ::pread(fd, into, room, static_cast<off_t>(offset)); },
        headerMember, pieces);
  }
  ::close(fd);
  return headerOfScan(scan, header);
}

}  // namespace zv
