/*
 * Reads an HTTP response body up to a byte limit and, when it looks like gzip, decodes it under
 * the same limit. The raw bytes are first cut to one more than the limit, so a body that is too
 * long shows itself without being used further. The gzip path opens a GzipStream over that slice,
 * reads up to the limit and then tries one more byte. Truncation takes priority over errors: a
 * decoding failure is reported only when the raw body fitted the limit.
 */
#include "crawler/decoded_body.h"

#include <zlib.h>

#include <algorithm>
#include <optional>

#include "base/url.h"
#include "base/utf8.h"

namespace zv {

namespace {

// Streaming gzip decoder over an in-memory input; several members in a row are read as one
// stream, as gzip tools do.
class GzipStream {
 public:
  // Keeps only a view, so the body must outlive the stream.
  explicit GzipStream(std::string_view in) : in_(in) {}
  ~GzipStream() {
    if (initialised_) inflateEnd(&z_);
  }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Checks the member header the way a decoder does before the first read.
  Error open(const Error& inputErr) {
    // Ten bytes is the fixed part of a gzip member header. When the input is shorter, a transport
    // error explains it better than a format error, so inputErr is preferred.
    if (in_.size() < 10) return shortInput(inputErr);
    if (!isMemberStart(in_)) return Error::New("gzip: invalid header");
    z_ = z_stream{};
    // Adding 16 to the window bits makes zlib expect the gzip wrapper and check each member's
    // checksum and length.
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) return Error::New("gzip: cannot start decoder");
    initialised_ = true;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in_.data()));
    z_.avail_in = static_cast<uInt>(in_.size());
    return {};
  }

  // Appends up to `want` decoded bytes. Returns end_of_stream when the data ended cleanly
  // before `want` bytes, or an error.
  enum class Status { ok, end_of_stream, failed };
  // Can be called again to continue where the last call stopped, because the position lives in z_
  // and memberDone_. Bytes decoded before a failure stay in `out`.
  Status read(std::string& out, size_t want, const Error& inputErr, Error& err) {
    while (want > 0) {
      if (memberDone_) {
        if (z_.avail_in == 0) {
          if (inputErr) {
            err = inputErr;
            return Status::failed;
          }
          return Status::end_of_stream;
        }
        std::string_view rest(reinterpret_cast<const char*>(z_.next_in), z_.avail_in);
        if (rest.size() < 10) {
          err = shortInput(inputErr);
          return Status::failed;
        }
        if (!isMemberStart(rest)) {
          err = Error::New("gzip: invalid header");
          return Status::failed;
        }
        // The reset leaves next_in and avail_in alone, so decoding goes on at the next member's
        // header.
        inflateReset(&z_);
        memberDone_ = false;
      }
      size_t before = out.size();
      // Growing in steps of 64 KiB avoids reserving the whole limit for a small document: a want
      // of 100000 is served as 65536 and then 34464 bytes.
      size_t chunk = std::min<size_t>(want, 1 << 16);
      out.resize(before + chunk);
      z_.next_out = reinterpret_cast<Bytef*>(out.data() + before);
      z_.avail_out = static_cast<uInt>(chunk);
      int rc = inflate(&z_, Z_NO_FLUSH);
      size_t got = chunk - z_.avail_out;
      out.resize(before + got);
      want -= got;
      if (rc == Z_STREAM_END) {
        memberDone_ = true;
        continue;
      }
      // Output room is above zero here, so a call without progress can only mean that input is
      // lacking.
      if (rc == Z_BUF_ERROR || (rc == Z_OK && got == 0 && z_.avail_in == 0)) {
        // The input ended inside a member.
        err = inputErr ? inputErr : Error::New("gzip: unexpected EOF");
        return Status::failed;
      }
      if (rc == Z_DATA_ERROR) {
        std::string msg = z_.msg ? z_.msg : "invalid data";
        // zlib words a trailer mismatch as "incorrect data check" or "incorrect length check".
        if (msg.find("check") != std::string::npos) {
          err = Error::New("gzip: invalid checksum");
        } else {
          err = Error::New("gzip: corrupt data: " + msg);
        }
        return Status::failed;
      }
      if (rc != Z_OK) {
        err = Error::New("gzip: decoder failure");
        return Status::failed;
      }
    }
    return Status::ok;
  }

 private:
  static bool isMemberStart(std::string_view s) {
    return s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0x1F &&
           static_cast<unsigned char>(s[1]) == 0x8B && static_cast<unsigned char>(s[2]) == 8;
  }
  static Error shortInput(const Error& inputErr) {
    return inputErr ? inputErr : Error::New("gzip: unexpected EOF");
  }

  std::string_view in_;
  z_stream z_{};
  bool initialised_ = false;
  bool memberDone_ = false;
};

}  // namespace

bool responseIsGzip(const HTTPResponse& resp, std::string_view head) {
  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1F &&
      static_cast<unsigned char>(head[1]) == 0x8B) {
    return true;
  }
  std::string enc = resp.header("Content-Encoding");
  size_t pos = 0;
  // With "br, gzip" the parts are "br" and " gzip", and trimming lets the second match. An empty
  // header passes once with an empty part and stops.
  while (pos <= enc.size()) {
    size_t comma = enc.find(',', pos);
    std::string_view part = std::string_view(enc).substr(
        pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (utf8::equalFold(utf8::trimSpace(part), "gzip")) return true;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  std::string type = utf8::toLower(resp.header("Content-Type"));
  if (type.find("application/gzip") != std::string::npos ||
      type.find("application/x-gzip") != std::string::npos) {
    return true;
  }
  std::optional<url::URL> u = url::parse(resp.url);
  if (!u) return false;
  std::string path = utf8::toLower(u->Path);
  return path.size() >= 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
}

DecodedBody readDecodedResponse(const HTTPResponse& resp, int64_t limit) {
  DecodedBody out;
  // Also keeps a negative limit from becoming a huge size_t below.
  if (limit <= 0) {
    out.truncated = true;
    return out;
  }
  const size_t L = static_cast<size_t>(limit);
  // The raw body passes a cap of limit + 1 bytes; a transport failure beyond the cap is never
  // reached.
  std::string_view raw = resp.body;
  Error inputErr = resp.bodyErr;
  if (raw.size() > L) {
    // With a limit of 10 and a body of 15 bytes, 11 are kept: rawCount is 11, overRaw is true, and
    // a plain body yields 10 bytes marked truncated.
    raw = raw.substr(0, L + 1);
    inputErr = Error();
  }
  out.rawCount = static_cast<int64_t>(raw.size());
  const bool overRaw = raw.size() > L;

  if (!responseIsGzip(resp, raw.substr(0, std::min<size_t>(raw.size(), 4096)))) {
    if (overRaw) {
      out.bytes.assign(raw.substr(0, L));
      out.truncated = true;
      return out;
    }
    out.bytes.assign(raw);
    out.err = inputErr;
    return out;
  }

  GzipStream gz(raw);
  if (Error err = gz.open(inputErr)) {
    if (overRaw) {
      out.truncated = true;
    } else {
      out.err = Error::Wrapf("open gzip stream", err);
    }
    return out;
  }
  Error err;
  GzipStream::Status st = gz.read(out.bytes, L, inputErr, err);
  if (st == GzipStream::Status::failed) {
    if (overRaw) {
      out.truncated = true;
    } else {
      out.err = err;
    }
    return out;
  }
  // The raw size alone decides here, even if the gzip data ended within the limit.
  if (overRaw) {
    out.truncated = true;
    return out;
  }
  if (st == GzipStream::Status::end_of_stream) return out;  // fewer than L bytes: complete
  // Exactly L decoded bytes: one more byte tells whether the document goes on.
  std::string extra;
  Error extraErr;
  // This read also makes zlib reach a trailer it has not checked yet, so a bad checksum after
  // exactly L bytes still surfaces as an error.
  GzipStream::Status more = gz.read(extra, 1, inputErr, extraErr);
  if (!extra.empty()) {
    out.truncated = true;
  } else if (more == GzipStream::Status::failed) {
    out.err = extraErr;
  }
  return out;
}

}  // namespace zv
