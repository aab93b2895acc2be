#include "base/packed_text.h"

#include <zstd.h>

#include <algorithm>
#include <limits>
#include <new>
#include <ostream>

#include "base/strfmt.h"

namespace zv {

namespace {

// Room a per-thread buffer may keep after an unusually large text.
constexpr size_t kKeptScratchBytes = 1u << 20;

// The fastest standard level: clips of a few kilobytes shrink about as far as at any level
// that costs little, and every read of a packed text decompresses it again.
constexpr int kPackLevel = 1;

// One compression context per thread, reused for every text: setting one up costs far more
// than compressing a few kilobytes. The frame leaves out the plain size (the value keeps it)
// and any checksum (the bytes never leave memory).
struct Packer {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  std::string out;
  Packer() {
    if (!ctx) return;
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, kPackLevel);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_contentSizeFlag, 0);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_checksumFlag, 0);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_dictIDFlag, 0);
  }
  ~Packer() { ZSTD_freeCCtx(ctx); }
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;
};

struct Unpacker {
  ZSTD_DCtx* ctx = ZSTD_createDCtx();
  Unpacker() = default;
  ~Unpacker() { ZSTD_freeDCtx(ctx); }
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;
};

Packer& threadPacker() {
  thread_local Packer p;
  return p;
}

ZSTD_DCtx* threadUnpacker() {
  thread_local Unpacker u;
  if (!u.ctx) throw std::bad_alloc();
  return u.ctx;
}

// Decompresses the start of a packed text into out (sized to the bytes wanted) and returns how
// many bytes came out: all of them unless the bytes are damaged. dict is the one the text was
// packed against, or null.
size_t unpackInto(std::string_view packed, const ZSTD_DDict* dict, char* out, size_t want, bool whole) {
  ZSTD_DCtx* d = threadUnpacker();
  if (whole) {
    const size_t n = dict ? ZSTD_decompress_usingDDict(d, out, want, packed.data(), packed.size(), dict)
                          : ZSTD_decompressDCtx(d, out, want, packed.data(), packed.size());
    return ZSTD_isError(n) ? 0 : n;
  }
  // Only the start is wanted: a stream stops once the room is full.
  ZSTD_DCtx_reset(d, ZSTD_reset_session_only);
  if (ZSTD_isError(ZSTD_DCtx_refDDict(d, dict))) return 0;
  ZSTD_inBuffer in{packed.data(), packed.size(), 0};
  ZSTD_outBuffer o{out, want, 0};
  while (o.pos < o.size) {
    const size_t inAt = in.pos, outAt = o.pos;
    const size_t rc = ZSTD_decompressStream(d, &o, &in);
    if (ZSTD_isError(rc) || rc == 0) break;                // damaged, or the whole frame is out
    if (in.pos == inAt && o.pos == outAt) break;           // nothing more to come
  }
  // The context's next text may have been packed without, and the dictionary may be gone by
  // then (the context only points at it): the reference is dropped, after the session is reset,
  // as a read that stopped inside the text leaves the context where it takes no other.
  ZSTD_DCtx_reset(d, ZSTD_reset_session_only);
  ZSTD_DCtx_refDDict(d, nullptr);
  return o.pos;
}

void putLength(std::string& out, size_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7f) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

}  // namespace

// ---- PackDictionary -------------------------------------------------------------------------

std::shared_ptr<const PackDictionary> PackDictionary::make(std::string_view content) {
  if (content.size() < PackedText::kMinPackBytes) return nullptr;
  std::shared_ptr<PackDictionary> d(new PackDictionary());
  // The bytes serve as they are (no trained tables): a page of the same site is the best guess
  // of what the next one holds. Both sides read them alike, so what is packed against them
  // always comes back whole.
  d->compress_ = ZSTD_createCDict(content.data(), content.size(), kPackLevel);
  d->decompress_ = ZSTD_createDDict(content.data(), content.size());
  if (!d->compress_ || !d->decompress_) return nullptr;
  return d;
}

PackDictionary::~PackDictionary() {
  ZSTD_freeCDict(compress_);
  ZSTD_freeDDict(decompress_);
}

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
  scratch.resize(unpackInto(bytes_, dict_ ? dict_->decompress_ : nullptr, scratch.data(), want, want == packedSize_));
  return scratch;
}

bool PackedText::pack(const std::shared_ptr<const PackDictionary>& dict) {
  if (packed_) return true;
  const size_t n = bytes_.size();
  if (n < kMinPackBytes || n > std::numeric_limits<uint32_t>::max()) return false;
  Packer& p = threadPacker();
  if (!p.ctx) return false;
  const size_t bound = ZSTD_compressBound(n);
  if (p.out.size() < bound) p.out.resize(bound);
  // The dictionary is the context's only while this text is packed.
  if (dict && ZSTD_isError(ZSTD_CCtx_refCDict(p.ctx, dict->compress_))) return false;
  const size_t m = ZSTD_compress2(p.ctx, p.out.data(), bound, bytes_.data(), n);
  // Dropped after the session is reset: a packing that failed midway leaves the context where it
  // takes no other, and the next text, packed without, would use a dictionary that may be gone.
  if (dict) {
    ZSTD_CCtx_reset(p.ctx, ZSTD_reset_session_only);
    ZSTD_CCtx_refCDict(p.ctx, nullptr);
  }
  // Worth keeping packed only when it saves more than an eighth: every read decompresses it.
  const bool worth = !ZSTD_isError(m) && m + m / 8 < n;
  if (worth) {
    bytes_ = std::string(p.out.data(), m);  // exactly the packed size; the plain room is freed
    dict_ = dict;
    packedSize_ = static_cast<uint32_t>(n);
    packed_ = true;
  }
  if (p.out.size() > kKeptScratchBytes) std::string().swap(p.out);
  return worth;
}

bool PackedText::operator==(const PackedText& other) const {
  if (size() != other.size()) return false;
  if (packed_ == other.packed_ && dict_ == other.dict_ && bytes_ == other.bytes_) return true;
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
