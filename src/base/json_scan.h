#pragma once
// A validating pass over a JSON document at memory speed, for documents of many gigabytes of
// which only a few top-level members matter. It checks the whole text against the grammar
// (strings as well-formed UTF-8 with valid escapes and paired surrogates, numbers, literals,
// nesting without recursion) and returns the byte ranges of the top-level members it was asked
// for.
//
// It never accepts a text the document parser rejects; what it cannot vouch for (any error, a
// byte order mark, a number at the edge of the double range, anything after the value) it
// leaves undecided, for the caller's full parser to answer with its own words.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::json {

struct ScannedMember {
  std::string key;    // the key as written, between its quotes (escapes not decoded)
  std::string value;  // the value's text
};

struct ScanOutcome {
  bool decided = false;        // the text is one valid JSON value with nothing but white space after it
  bool topIsObject = false;    // that value is an object
  std::vector<ScannedMember> members;  // the top-level members that were wanted, in order
  // (an undecided text has neither members nor a kind)
};

// wanted(key as written) tells which top-level members to return (each at most 64 MB; a larger
// one leaves the text undecided). The scan in pieces calls it from several threads at once.
using WantedMember = std::function<bool(std::string_view key)>;
ScanOutcome scanDocument(std::string_view text, const WantedMember& wanted);

// The same over a text read piece by piece: read(into, room) gives up to room bytes, 0 at the
// end and a negative count on failure (which leaves the text undecided). The text is held a few
// megabytes at a time, cut after a line feed (which valid JSON holds only between tokens).
using ReadFn = std::function<ssize_t(char* into, size_t room)>;
ScanOutcome scanDocumentFrom(const ReadFn& read, const WantedMember& wanted);

// The same over a text of `size` bytes that can be read at any offset (readAt like pread(2)),
// scanned on several threads at once: the text is cut after line feeds into pieces of about
// pieceBytes, each piece is scanned without knowing where in the document it lies, and the
// pieces' findings (the nesting each opens and closes, the grammar states it may begin in and
// the state it leaves, the top-level members it may hold) are joined in order. The outcome is
// the one scanDocument gives for the whole text. A text the pieces cannot answer cheaply (very
// long lines, deep nesting, many wanted members) is scanned on one thread instead; a failed or
// short read leaves it undecided.
struct PieceOptions {
  size_t pieceBytes = size_t{4} << 20;
  size_t threads = 0;  // 0: as many as the machine has
};
using ReadAtFn = std::function<ssize_t(uint64_t offset, char* into, size_t room)>;
ScanOutcome scanDocumentInPieces(uint64_t size, const ReadAtFn& readAt, const WantedMember& wanted,
                                 const PieceOptions& options = {});

}  // namespace zv::json
