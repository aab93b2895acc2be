#include "base/packed_text.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <ostream>

#include "base/strfmt.h"

namespace zv {

namespace {

// Room a per-thread buffer may keep after an unusually large text.
constexpr size_t kKeptScratchBytes = 1u << 20;

// One deflate stream per thread, reset for every text: setting a stream up costs far more
// than deflating a few kilobytes at level 1.
struct Deflater {
  z_stream z{};
  bool ok = false;
  std::string out;
  Deflater() { ok = deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Deflater() {
    if (ok) deflateEnd(&z);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

struct Inflater {
  z_stream z{};
  bool ok = false;
  Inflater() { ok = inflateInit2(&z, -15) == Z_OK; }
  ~Inflater() {
    if (ok) inflateEnd(&z);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

Deflater& threadDeflater() {
  thread_local Deflater d;
  return d;
}

Inflater& threadInflater() {
  thread_local Inflater in;
  if (!in.ok) throw std::bad_alloc();
  return in;
}

void putLength(std::string& out, size_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7f) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

}  // namespace

// ---- PackedText -----------------------------------------------------------------------------

std::string PackedText::str() const {
  if (!packed_) return bytes_;
  std::string out;
  view(out);
  return out;
}

std::string_view PackedText::view(std::string& scratch, size_t maxBytes) const {
  if (!packed_) return std::string_view(bytes_).substr(0, maxBytes);
  const size_t want = std::min<size_t>(maxBytes, packedSize_);
  scratch.resize(want);
  if (want == 0) return scratch;
  Inflater& in = threadInflater();
  inflateReset(&in.z);
  in.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes_.data()));
  in.z.avail_in = static_cast<uInt>(bytes_.size());
  in.z.next_out = reinterpret_cast<Bytef*>(scratch.data());
  in.z.avail_out = static_cast<uInt>(want);
  // One call inflates as far as the room goes; the whole text ends the stream.
  inflate(&in.z, want == packedSize_ ? Z_FINISH : Z_SYNC_FLUSH);
  scratch.resize(want - in.z.avail_out);
  return scratch;
}

bool PackedText::pack() {
  if (packed_) return true;
  const size_t n = bytes_.size();
  if (n < kMinPackBytes || n > std::numeric_limits<uint32_t>::max()) return false;
  Deflater& d = threadDeflater();
  if (!d.ok) return false;
  deflateReset(&d.z);
  const size_t bound = deflateBound(&d.z, static_cast<uLong>(n));
  if (d.out.size() < bound) d.out.resize(bound);
  d.z.next_in = reinterpret_cast<Bytef*>(bytes_.data());
  d.z.avail_in = static_cast<uInt>(n);
  d.z.next_out = reinterpret_cast<Bytef*>(d.out.data());
  d.z.avail_out = static_cast<uInt>(bound);
  const int rc = deflate(&d.z, Z_FINISH);
  const size_t m = bound - d.z.avail_out;
  // Worth keeping packed only when it saves more than an eighth: every read inflates it.
  const bool worth = rc == Z_STREAM_END && m + m / 8 < n;
  if (worth) {
    bytes_ = std::string(d.out.data(), m);  // exactly the deflated size; the plain room is freed
    packedSize_ = static_cast<uint32_t>(n);
    packed_ = true;
  }
  if (d.out.size() > kKeptScratchBytes) std::string().swap(d.out);
  return worth;
}

bool PackedText::operator==(const PackedText& other) const {
  if (size() != other.size()) return false;
  if (packed_ == other.packed_ && bytes_ == other.bytes_) return true;
  if (!packed_ && !other.packed_) return false;
  std::string a, b;
  return view(a) == other.view(b);
}

bool PackedText::operator==(std::string_view text) const {
  if (size() != text.size()) return false;
  if (!packed_) return bytes_ == text;
  std::string s;
  return view(s) == text;
}

std::ostream& operator<<(std::ostream& os, const PackedText& text) { return os << quote(text.str()); }

// ---- PackedList -----------------------------------------------------------------------------

void PackedList::assign(const std::vector<std::string>& list) {
  size_t total = 0;
  for (const std::string& s : list) total += s.size() + 2;
  std::string enc;
  enc.reserve(total);
  for (const std::string& s : list) {
    putLength(enc, s.size());
    enc.append(s);
  }
  buf_ = std::move(enc);
  count_ = static_cast<uint32_t>(list.size());
}

void PackedList::push_back(std::string_view text) {
  if (buf_.packed()) buf_ = buf_.str();
  putLength(buf_.bytes_, text.size());
  buf_.bytes_.append(text);
  ++count_;
}

std::string_view PackedList::next(std::string_view all, size_t& at) {
  size_t n = 0;
  for (int shift = 0; at < all.size() && shift < 64; shift += 7) {
    const unsigned char c = static_cast<unsigned char>(all[at++]);
    n |= static_cast<size_t>(c & 0x7f) << shift;
    if (!(c & 0x80)) break;
  }
  const std::string_view text = all.substr(std::min(at, all.size()), n);
  at += text.size();
  return text;
}

std::vector<std::string> PackedList::list() const {
  std::vector<std::string> out;
  out.reserve(count_);
  std::string scratch;
  forEach(scratch, [&](std::string_view s) { out.emplace_back(s); });
  return out;
}

bool PackedList::operator==(const std::vector<std::string>& list) const {
  if (list.size() != count_) return false;
  size_t i = 0;
  bool same = true;
  std::string scratch;
  forEach(scratch, [&](std::string_view s) { same = same && s == list[i++]; });
  return same;
}

std::ostream& operator<<(std::ostream& os, const PackedList& list) {
  os << '{';
  size_t i = 0;
  std::string scratch;
  list.forEach(scratch, [&](std::string_view s) { os << (i++ ? ", " : " ") << quote(s); });
  return os << (i ? " }" : "}");
}

}  // namespace zv
