#pragma once
// Bounded reading of a response body that may be gzip-compressed: the same limit bounds both
// the bytes taken from the network and the decoded bytes, and a body over the limit is reported
// as truncated instead of being read further.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "crawler/http_client.h"

namespace zv {

struct DecodedBody {
  std::string bytes;
  int64_t rawCount = 0;  // raw bytes taken, before decompression (at most limit + 1)
  bool truncated = false;
  Error err;
};

// True when the body is gzip data: the magic bytes 1F 8B at its start (`head`), a gzip
// Content-Encoding, a gzip Content-Type or a request path ending in ".gz". The requests ask for
// gzip themselves, so the HTTP layer hands such bodies over undecoded.
bool responseIsGzip(const HTTPResponse& resp, std::string_view head);

// Reads at most `limit` decoded bytes of the body (see DecodedBody). The request must have asked
// for at most limit + 1 body bytes. A body whose raw or decoded size exceeds the limit is
// truncated; a read or decode failure within the limit is an error.
DecodedBody readDecodedResponse(const HTTPResponse& resp, int64_t limit);

}  // namespace zv
