/*
 * Compresses entries one after another with zlib's raw Deflate into out_, which becomes the
 * archive itself or is drained in pieces to an output. An entry goes through begin, write and end:
 * begin emits a local header with zero CRC and sizes, write compresses, and end patches those
 * twelve bytes. Offsets are archive positions, handed_ plus what out_ still holds, so draining
 * never shifts them. finish builds the central directory from entries_, then empties the writer.
 * The first failure stays in err_ and is returned by every later step.
 */
#include "base/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

namespace zv {

const Error errZipTooLarge = Error::New("zip: 4 GiB or more, or more than 65534 entries, needs Zip64");

namespace {

// Sizes, offsets and counts stay below the all-ones values, which mark Zip64 fields.
constexpr uint64_t kMax32 = 0xFFFFFFFFull;
// 0xFFFE is 65,534: begin refuses the entry after that many, so the 16-bit count in finish never
// reads 0xFFFF.
constexpr size_t kMaxEntries = 0xFFFE;
// The fixed part that begin writes before the name: 4 for the signature, 5 * 2, 3 * 4 and 2 * 2
// bytes make 30.
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kOutChunk = 256 * 1024;
constexpr size_t kInChunk = 1u << 30;  // zlib counts in 32 bits
constexpr size_t kOutputPiece = 1u << 20;  // what is handed to an output at a time

// Little-endian: 0x1234 goes out as 34 12. Higher bits are dropped, so callers check ranges first.
void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}


// General purpose flags: bit 11 says the name is UTF-8, set only for a name that is not ASCII.
uint32_t nameFlags(std::string_view name) {
  // Read as unsigned: where char is signed, a byte such as 0xC3 would be negative and never reach
  // 0x80.
  for (unsigned char c : name) {
    if (c >= 0x80) return 1u << 11;
  }
  return 0;
}

z_stream* zs(void* p) { return static_cast<z_stream*>(p); }

}  // namespace

// The clamp turns 0 (no compression) and -1 (zlib's default) into 1.
ZipWriter::ZipWriter(int level) : level_(std::clamp(level, 1, 9)) {}

// Only the address of out is kept, so the output must live until the writer's last step.
ZipWriter::ZipWriter(ZipOutput& out, int level) : level_(std::clamp(level, 1, 9)), output_(&out) {}

// Without an output this does nothing and out_ keeps growing. handed_ grows and out_ empties only
// after append succeeded, which leaves archiveSize() the same before and after.
Error ZipWriter::handOver(bool all) {
  if (!output_ || out_.empty() || (!all && out_.size() < kOutputPiece)) return Error();
  if (Error e = output_->append(out_)) return e;
  handed_ += out_.size();
  out_.clear();
  return Error();
}

// The four bytes must have been written already, and may straddle the boundary. With at = 998 and
// handed_ = 1000, outside is 2: two bytes are rewritten through the output, the other two land in
// out_[0] and out_[1].
Error ZipWriter::set32At(uint64_t at, uint32_t v) {
  char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  // The bytes before handed_ are the output's, the others are still held here.
  const size_t outside = at >= handed_ ? 0 : static_cast<size_t>(std::min<uint64_t>(4, handed_ - at));
  if (outside > 0) {
    if (Error e = output_->rewrite(at, std::string_view(bytes, outside))) return e;
  }
  for (size_t i = outside; i < 4; ++i) out_[static_cast<size_t>(at + i - handed_)] = bytes[i];
  return Error();
}

// A stream is left here only when the writer dies with an entry open. deflateEnd frees zlib's
// internal buffers, which delete alone would leak.
ZipWriter::~ZipWriter() {
  if (stream_) {
    deflateEnd(zs(stream_));
    delete zs(stream_);
  }
}

// err_ keeps the first error, while the caller gets the one passed in. stream_ is nulled so that
// the destructor does not free it again.
Error ZipWriter::fail(Error e) {
  if (!err_) err_ = e;
  if (stream_) {
    deflateEnd(zs(stream_));
    delete zs(stream_);
    stream_ = nullptr;
  }
  open_ = false;
  return e;
}

Error ZipWriter::add(std::string_view name, std::string_view data) {
  if (Error e = begin(name)) return e;
  if (Error e = write(data)) return e;
  return end();
}

// Each refusal goes through fail, so even one invalid name ends the whole archive, finish
// included.
Error ZipWriter::begin(std::string_view name) {
  if (err_) return err_;
  if (open_) return fail(Error::New("zip: entry " + std::string(name) + " begun while another is open"));
  if (name.empty() || name.size() > 0xFFFF) return fail(Error::New("zip: invalid entry name"));
  if (entries_.size() >= kMaxEntries) return fail(Error::Wrapf("zip: entry " + std::string(name), errZipTooLarge));
  if (archiveSize() >= kMax32) return fail(Error::Wrapf("zip: entry " + std::string(name), errZipTooLarge));

  auto* z = new z_stream{};
  // Negative window bits ask for raw Deflate, without the zlib header and trailer that a ZIP entry
  // must not have.
  if (deflateInit2(z, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    delete z;
    return fail(Error::New("zip: deflate cannot start"));
  }
  // Set only after a successful start, so fail never calls deflateEnd on a stream that was not
  // initialised.
  stream_ = z;
  open_ = true;

  Entry e;
  e.name = std::string(name);
  // Taken before the header is written, since the directory must point at the header's first byte.
  e.offset = archiveSize();
  e.crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  // The local header; CRC and sizes are filled in when the entry ends.
  put32(out_, 0x04034b50);
  put16(out_, 20);  // version needed: Deflate
  put16(out_, nameFlags(name));
  put16(out_, 8);  // Deflate
  put16(out_, 0);  // time
  put16(out_, 0);  // date
  put32(out_, 0);  // CRC-32
  put32(out_, 0);  // compressed size
  put32(out_, 0);  // size
  put16(out_, static_cast<uint32_t>(name.size()));
  put16(out_, 0);  // no extra field
  out_.append(name);
  entries_.push_back(std::move(e));
  return Error();
}

Error ZipWriter::deflateChunk(std::string_view data, bool last) {
  z_stream* z = zs(stream_);
  z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z->avail_in = static_cast<uInt>(data.size());
  const int flush = last ? Z_FINISH : Z_NO_FLUSH;
  for (;;) {
    const size_t old = out_.size();
    size_t room = kOutChunk;
    // Spare capacity is used up to 2 MiB a call; otherwise the string grows by 256 KiB.
    if (out_.capacity() - old > room) room = std::min<size_t>(out_.capacity() - old, 8 * kOutChunk);
    out_.resize(old + room);
    z->next_out = reinterpret_cast<Bytef*>(out_.data() + old);
    z->avail_out = static_cast<uInt>(room);
    const int rc = deflate(z, flush);
    // Cut back to what deflate produced, before handOver can pass unused room on as archive bytes.
    out_.resize(old + (room - z->avail_out));
    if (rc == Z_STREAM_ERROR) return Error::New("zip: deflate failed");
    if (Error e = handOver(false)) return e;
    // Finishing takes as many rounds as needed until zlib reports the stream's end. Otherwise the
    // input must be used up and room left over, because a full buffer can mean more output is
    // waiting. The extra round may return Z_BUF_ERROR, which only says there was nothing to do.
    if (last) {
      if (rc == Z_STREAM_END) return Error();
    } else if (z->avail_in == 0 && z->avail_out != 0) {
      return Error();
    }
  }
}

Error ZipWriter::write(std::string_view data) {
  if (err_) return err_;
  if (!open_) return fail(Error::New("zip: write without an open entry"));
  Entry& e = entries_.back();
  e.size += data.size();
  // Checked before compressing, so an oversized piece costs no work.
  if (e.size >= kMax32) return fail(Error::Wrapf("zip: entry " + e.name, errZipTooLarge));
  while (!data.empty()) {
    std::string_view piece = data.substr(0, kInChunk);
    // The CRC covers the uncompressed bytes and is chained, so cutting 2.5 GiB into pieces of 1, 1
    // and 0.5 GiB gives the same value as one pass.
    e.crc = static_cast<uint32_t>(crc32(e.crc, reinterpret_cast<const Bytef*>(piece.data()),
                                        static_cast<uInt>(piece.size())));
    if (Error err = deflateChunk(piece, false)) return fail(err);
    data.remove_prefix(piece.size());
  }
  return Error();
}

Error ZipWriter::end() {
  if (err_) return err_;
  if (!open_) return fail(Error::New("zip: end without an open entry"));
  if (Error err = deflateChunk({}, true)) return fail(err);
  deflateEnd(zs(stream_));
  delete zs(stream_);
  stream_ = nullptr;
  open_ = false;

  Entry& e = entries_.back();
  // For an entry at offset 0 named "a.txt", data starts at 0 + 30 + 5 = 35; an archive size of 135
  // then means 100 compressed bytes.
  const size_t dataStart = e.offset + kLocalHeaderSize + e.name.size();
  e.compressed = archiveSize() - dataStart;
  if (e.compressed >= kMax32) return fail(Error::Wrapf("zip: entry " + e.name, errZipTooLarge));
  // The CRC sits at 14, after the 4-byte signature and five 2-byte fields; the two sizes follow at
  // 18 and 22.
  for (const auto& [at, v] : {std::pair<uint64_t, uint32_t>{e.offset + 14, e.crc},
                              {e.offset + 18, static_cast<uint32_t>(e.compressed)},
                              {e.offset + 22, static_cast<uint32_t>(e.size)}}) {
    if (Error err = set32At(at, v)) return fail(err);
  }
  return Error();
}

Result<std::string> ZipWriter::finish() {
  if (err_) return err_;
  if (open_) return fail(Error::New("zip: archive finished while an entry is open"));
  const uint64_t dirOffset = archiveSize();
  for (const Entry& e : entries_) {
    put32(out_, 0x02014b50);
    put16(out_, 20);  // made by: version 2.0
    put16(out_, 20);  // needed
    put16(out_, nameFlags(e.name));
    put16(out_, 8);
    put16(out_, 0);  // time
    put16(out_, 0);  // date
    put32(out_, e.crc);
    put32(out_, static_cast<uint32_t>(e.compressed));
    put32(out_, static_cast<uint32_t>(e.size));
    put16(out_, static_cast<uint32_t>(e.name.size()));
    put16(out_, 0);  // extra
    put16(out_, 0);  // comment
    put16(out_, 0);  // disk
    put16(out_, 0);  // internal attributes
    put32(out_, 0);  // external attributes
    put32(out_, static_cast<uint32_t>(e.offset));
    out_.append(e.name);
  }
  const uint64_t dirSize = archiveSize() - dirOffset;
  // The end record holds both values in 32 bits.
  if (dirOffset >= kMax32 || dirSize >= kMax32) return fail(Error::Wrapf("zip: archive", errZipTooLarge));
  put32(out_, 0x06054b50);
  put16(out_, 0);
  put16(out_, 0);
  put16(out_, static_cast<uint32_t>(entries_.size()));
  put16(out_, static_cast<uint32_t>(entries_.size()));
  put32(out_, static_cast<uint32_t>(dirSize));
  put32(out_, static_cast<uint32_t>(dirOffset));
  put16(out_, 0);  // comment
  entries_.clear();
  // With an output, this leaves out_ empty and the result is an empty string; without one, the
  // whole archive is moved out below.
  if (Error e = handOver(true)) return fail(e);
  std::string done = std::move(out_);
  out_.clear();
  handed_ = 0;
  return done;
}

}  // namespace zv
