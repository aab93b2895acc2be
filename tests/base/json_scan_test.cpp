/*
 * Checks a JSON scan that either decides that a text is valid, handing back the wanted top-level
 * members as raw JSON, or leaves it undecided for a full parser. The scan of a text in memory is
 * the reference: its verdicts are held against nlohmann::json, and the streamed scan and the scan
 * cut into pieces must then match it in verdict, top-level kind, keys and values. The texts come
 * from fixed lists, prefixes, single-byte damage and seeded random edits. Readers that fail or
 * stop short must leave the text undecided.
 */
#include "base/json_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using namespace zv;

namespace {

bool anyMember(std::string_view) { return true; }

// The scan of the text read in pieces of at most `piece` bytes.
json::ScanOutcome scanInPieces(const std::string& text, size_t piece, const json::WantedMember& wanted) {
  // The position lives outside the reader and moves on with each call. Five bytes in pieces of 3
  // come as 3, then 2, then 0, which tells the scan that the text has ended.
  size_t at = 0;
  return json::scanDocumentFrom(
      [&](char* into, size_t room) -> ssize_t {
        const size_t n = std::min({room, piece, text.size() - at});
        std::memcpy(into, text.data() + at, n);
        at += n;
        return static_cast<ssize_t>(n);
      },
      wanted);
}

void expectSameOutcome(const json::ScanOutcome& a, const json::ScanOutcome& b, const std::string& text) {
  EXPECT_EQ(a.decided, b.decided) << text;
  EXPECT_EQ(a.topIsObject, b.topIsObject) << text;
  // The sizes must match before the loop indexes b with a's count; a failed ASSERT leaves only
  // this helper, and the calling test goes on.
  ASSERT_EQ(a.members.size(), b.members.size()) << text;
  for (size_t i = 0; i < a.members.size(); ++i) {
    EXPECT_EQ(a.members[i].key, b.members[i].key) << text;
    EXPECT_EQ(a.members[i].value, b.members[i].value) << text;
  }
}

// What the scan decides the document parser accepts, in memory and streamed alike.
void expectSound(const std::string& text) {
  const json::ScanOutcome whole = json::scanDocument(text, anyMember);
  // The check goes one way only: an undecided text may still be valid, as 1e308 is, since leaving
  // it to the parser costs time but not correctness.
  if (whole.decided) {
    EXPECT_TRUE(nlohmann::json::accept(text)) << "accepted what the parser refuses: " << text;
  }
  for (size_t piece : {size_t{1}, size_t{3}, size_t{64}}) expectSameOutcome(whole, scanInPieces(text, piece, anyMember), text);
}

const char* kCrawlLike = R"({
  "version": "5.1.2",
  "created_at": "2026-03-14T09:05:07+03:00",
  "base_url": "https://example.com",
  "site_info": {
    "base_url": "https://example.com",
    "robots_exists": true
  },
  "internal": [
    {
      "url": "https://example.com/a",
      "status": 200,
      "title": "Привет \u043c\u0438\u0440 \ud83d\ude00 <b>",
      "ratio": 0.125,
      "tiny": 1e-7,
      "big": -12345678901234567890123,
      "list": [1, 2.5E+3, null, false, true, [], {}, ""]
    }
  ],
  "history_summary": {
    "crawl_id": "example-com-1",
    "pages": 1
  }
}
)";

// The text with one to three random edits: a byte replaced by one of the alphabet, a few bytes
// dropped, one inserted, or the rest cut off.
std::string randomlyEdited(std::string text, const std::string& alphabet, std::mt19937& rng) {
  const int edits = 1 + static_cast<int>(rng() % 3);
  // A cut at 0 empties the text, and another edit would then take a remainder by zero; hence the
  // check before each round.
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const size_t at = rng() % text.size();
    switch (rng() % 4) {
      case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
      case 1: text.erase(at, 1 + rng() % 4); break;
      case 2: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
      default: text.resize(at); break;
    }
  }
  return text;
}

}  // namespace

TEST(JSONScan, DecidesValidDocumentsAndReturnsTheWantedMembers) {
  const std::vector<std::string> valid = {
      kCrawlLike, "{}", "[]", "0", "-0.0e0", "\"x\"", "null", " \n\t\r{\"a\" : [ ] , \"b\":{}}\n\n", "[[[[[[1]]]]]]",
      "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\\uFFFF\"", "\"\xc2\xa0\xe0\xa0\x80\xed\x9f\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\"",
      "123456789012345678901234567890", "1.7e307", std::string(100000, ' ') + "{\"k\":\"" + std::string(100000, 'a') + "\"}",
  };
  for (const std::string& text : valid) {
    // Confirms first that the parser takes the text, so that a mistake in the list is not mistaken
    // for one in the scan.
    ASSERT_TRUE(nlohmann::json::accept(text)) << text;
    EXPECT_TRUE(json::scanDocument(text, anyMember).decided) << text;
    expectSound(text);
  }
  // Five of the six top-level members pass the filter, in document order, so history_summary moves
  // up to index 4 once internal is left out.
  const json::ScanOutcome crawl = json::scanDocument(kCrawlLike, [](std::string_view k) { return k != "internal"; });
  ASSERT_TRUE(crawl.decided);
  EXPECT_TRUE(crawl.topIsObject);
  ASSERT_EQ(crawl.members.size(), 5u);
  EXPECT_EQ(crawl.members[0].key, "version");
  // A value is the member's JSON text as it stands in the document, which is why the string keeps
  // its quotes.
  EXPECT_EQ(crawl.members[0].value, "\"5.1.2\"");
  EXPECT_EQ(crawl.members[3].key, "site_info");
  EXPECT_EQ(nlohmann::json::parse(crawl.members[3].value)["robots_exists"], true);
  EXPECT_EQ(crawl.members[4].key, "history_summary");
  expectSameOutcome(crawl, scanInPieces(kCrawlLike, 2, [](std::string_view k) { return k != "internal"; }), kCrawlLike);
}

TEST(JSONScan, LeavesEveryFaultAndDoubtToTheParser) {
  // Besides broken syntax and bad UTF-8, the list holds valid texts the scan declines to judge:
  // 1e308 fits a double, yet is left undecided, while 1.7e307 above is decided.
  const std::vector<std::string> undecided = {
      "", " ", "{", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "[1,]", "[1 2]", "{,}", "01", "1.", ".5", "-", "1e", "1e+",
      "+1", "tru", "nul", "falsey", "\"abc", "\"a\nb\"", "\"\t\"", "\"\\x\"", "\"\\u12\"", "\"\\uD800\"",
      "\"\\uD800\\u0041\"", "\"\\uDC00\"", "\"\xc0\x80\"", "\"\xe0\x80\x80\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"",
      "\"\xf5\x80\x80\x80\"", "\"\x80\"", "\"\xc3\"", "1e309", "-2e308", "1e308", "1" + std::string(400, '0'),
      "{} {}", "{} x", "\xef\xbb\xbf{}", "[1]]", "{\"a\":1}}", "{'a':1}", "[NaN]", "[Infinity]",
  };
  for (const std::string& text : undecided) {
    EXPECT_FALSE(json::scanDocument(text, anyMember).decided) << text;
    expectSound(text);
  }
}

TEST(JSONScan, NeverAcceptsABrokenCopyOfAValidDocument) {
  std::mt19937 rng(38);
  const std::string base = kCrawlLike;
  const std::string alphabet = "{}[]:,\"\\ \n0123456789.eE+-tfnulrsa\x80\xbf\xc3\xed\xf0";
  for (int round = 0; round < 20000; ++round) {
    const std::string text = randomlyEdited(base, alphabet, rng);
    const json::ScanOutcome scan = json::scanDocument(text, anyMember);
    // Stricter than expectSound: the verdict must equal the parser's both ways, so leaving a valid
    // edited copy undecided fails as well.
    ASSERT_EQ(scan.decided, nlohmann::json::accept(text)) << text;
    if (round % 50 == 0) expectSameOutcome(scan, scanInPieces(text, 1 + rng() % 17, anyMember), text);
  }
}

TEST(JSONScan, AFailedReadLeavesTheTextUndecided) {
  size_t calls = 0;
  const json::ScanOutcome scan = json::scanDocumentFrom(
      [&](char* into, size_t) -> ssize_t {
        // The first call delivers nine bytes, an object still open; later calls report failure as
        // read() does, with -1 and errno set.
        if (calls++ == 0) {
          std::memcpy(into, "{\"a\": 1,\n", 9);
          return 9;
        }
        errno = EIO;
        return -1;
      },
      anyMember);
  EXPECT_FALSE(scan.decided);
}

namespace {

// The scan of an in-memory text cut into pieces of `piece` bytes, on `threads` threads.
json::ScanOutcome scanCut(const std::string& text, size_t piece, size_t threads, const json::WantedMember& wanted) {
  json::PieceOptions options;
  options.pieceBytes = piece;
  options.threads = threads;
  return json::scanDocumentInPieces(
      text.size(),
      [&text](uint64_t offset, char* into, size_t room) -> ssize_t {
        // The reader keeps no position, so pieces may be asked for in any order and from several
        // threads. This test also keeps the unsigned subtraction below from wrapping past the end.
        if (offset >= text.size()) return 0;
        const size_t n = std::min<size_t>(room, text.size() - offset);
        std::memcpy(into, text.data() + offset, n);
        return static_cast<ssize_t>(n);
      },
      wanted, options);
}

bool headerLike(std::string_view key) { return key == "version" || key == "history_summary" || key.find('\\') != std::string_view::npos; }

// The scan in pieces answers as the whole scan, for pieces of these sizes (the first size on
// several threads too: the join does not depend on which thread read a piece).
void expectSameInPieces(const std::string& text, const std::vector<size_t>& pieces, const json::WantedMember& wanted) {
  const json::ScanOutcome whole = json::scanDocument(text, wanted);
  for (size_t piece : pieces) {
    for (size_t threads : {size_t{1}, size_t{3}}) {
      // Only the first size is repeated on three threads: sizes 1, 3 and 7 make four scans, two of
      // them with pieces of 1 byte.
      if (threads > 1 && piece != pieces.front()) continue;
      SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes on " + std::to_string(threads) + " threads");
      expectSameOutcome(whole, scanCut(text, piece, threads, wanted), text);
    }
  }
}

// A document written as the crawl files are: two spaces a level, a line feed after nearly every
// token, top-level members around a deeply nested one whose keys repeat the top level's.
std::string prettyNested(int depth) {
  std::string t = "{\n  \"version\": \"5.1.2\",\n  \"deep\": ";
  // Even levels open an object and odd ones an array, so the closing loop has to run backwards:
  // depth 2 opens { then [ and closes ] then }. The version and history_summary keys inside must
  // not be returned as top-level members.
  for (int i = 0; i < depth; ++i) t += (i % 2 ? "[\n" : "{\n\"version\": [1, {\"history_summary\": \"inner\"}],\n\"x\": ");
  t += "\"\\ud83d\\ude00 \\u0026 \xc3\xa9\"";
  for (int i = depth - 1; i >= 0; --i) t += (i % 2 ? "\n]" : "\n}");
  t += ",\n  \"history_summary\": {\n    \"crawl_id\": \"a\",\n    \"version\": \"x\"\n  }\n}\n";
  return t;
}

}  // namespace

TEST(JSONScanInPieces, AnswersAsTheWholeScanWhereverThePiecesAreCut) {
  std::vector<std::string> texts = {
      kCrawlLike, prettyNested(1), prettyNested(7), prettyNested(40),
      // top levels that are no object, and what may follow a value on a later line
      "[\n1,\n2\n]", "\"x\"\n", "1\n", "\n\n\n{\n}\n\n", "{}\n{}", "{}\n,", "1\n2", "[1]\n]", "{\"a\":1}\n}", "{\"a\":1\n,\n}",
      "[\n\"version\"\n,\n\"version\"\n]", "{\"a\": \"version\",\n\"version\"\n:\n\"b\"\n,\n\"c\": [\"version\"]}",
      // keys and colons on lines of their own, keys that repeat, escaped keys
      "{\n\"version\"\n:\n\"1\"\n,\n\"version\"\n:\n{\n\"version\"\n:\n2\n}\n}", "{\"vers\\u0069on\":\n\"e\", \"a\\nb\": [\n]\n}",
      // containers closed on the next line, empty ones and ones of the other kind
      "{\n\"a\": {\n}\n,\n\"b\": [\n]\n}", "{\"a\": [\n}\n", "{\"a\": {\n]\n}", "[{\n}\n,\n{\n\"k\": [\n[\n]\n]\n}\n]", "[\n,\n1]",
      "{\n\"a\"\n}", "{\n\"a\":\n}", "{\n:\n1}", "{\n,\n}", "[\n:\n]", "{\"a\": 1\n\"b\": 2}",
  };
  // Valid and broken texts are mixed because only agreement with the single pass is asked for.
  // Pieces of 1 byte cut inside every longer token; size_t{4} << 20 bytes takes each text whole.
  for (const std::string& text : texts) expectSameInPieces(text, {1, 2, 3, 5, 8, 13, 64, size_t{4} << 20}, headerLike);
  // Every prefix, as a file cut short anywhere is.
  for (const std::string& text : {std::string(kCrawlLike), prettyNested(5)}) {
    // The cut runs from 0, the empty text, up to the full size, so both ends are compared as well.
    for (size_t cut = 0; cut <= text.size(); ++cut) expectSameInPieces(text.substr(0, cut), {1, 4, 9, 100}, headerLike);
  }
}

TEST(JSONScanInPieces, AnswersAsTheWholeScanForDamagedBytes) {
  // Each byte replaced in turn, inside strings, escapes, surrogate pairs, UTF-8, numbers,
  // literals and between tokens.
  const std::string base =
      "{\n  \"version\": \"v\\u00e9 \\ud83d\\ude00 \\\"q\\\" \xd0\x9f\xe2\x82\xac\xf0\x9f\x98\x80\",\n"
      "  \"n\": [-0.5e+3, 12, 1e-7, true, false, null],\n  \"history_summary\": {\"pages\": 3}\n}\n";
  // Damage tells something only if the undamaged text is decided.
  ASSERT_TRUE(json::scanDocument(base, headerLike).decided);
  // The length must follow any change to the literal: a smaller one drops replacements, and one
  // more than a byte too large reads beyond its terminator.
  const std::string replacements = std::string("\n\"\\\x01\x80\xbf\xc3\xed\xf4}],:0e-.uDdx ", 22);
  for (size_t at = 0; at < base.size(); ++at) {
    for (char r : replacements) {
      std::string text = base;
      text[at] = r;
      expectSameInPieces(text, {1, 3, 7}, headerLike);
    }
  }
}

TEST(JSONScanInPieces, TextsBeyondWhatThePiecesHoldAreScannedOnOneThread) {
  std::string deep = "{\"version\": \"1\", \"d\":\n";
  // Puts 5000 arrays inside one another, each bracket on its own line, so that small pieces hold
  // nothing but openings or nothing but closings.
  for (int i = 0; i < 5000; ++i) deep += "[\n";
  for (int i = 0; i < 5000; ++i) deep += "]\n";
  deep += ", \"history_summary\": {}}";
  std::string many = "{\n";
  for (int i = 0; i < 600; ++i) many += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",\n";
  many += "\"version\": \"last\"\n}";
  for (const std::string& text : {deep, many, deep.substr(0, deep.size() - 1), many.substr(0, many.size() / 2)}) {
    // Each member is wanted here, so the 600 numbered ones must all come back too, from pieces of
    // 7 bytes as from one piece larger than the text.
    expectSameInPieces(text, {7, size_t{1} << 20}, anyMember);
  }
  const json::ScanOutcome kept = scanCut(many, 7, 3, anyMember);
  ASSERT_TRUE(kept.decided);
  // The 600 numbered members and the final version make 601: none may be lost, however many pieces
  // they are spread over.
  EXPECT_EQ(kept.members.size(), 601u);
}

TEST(JSONScanInPieces, NeverDecidesOtherwiseThanTheWholeScanOnRandomDamage) {
  std::mt19937 rng(3838);
  const std::string base = std::string(kCrawlLike) + " ";
  // The line feed stands three times in the alphabet, so it is drawn three times as often as a
  // character listed once, and more edits break a line inside a token.
  const std::string alphabet = "{}[]:,\"\\ \n\n\n0123456789.eE+-tfnulrsa\x80\xbf\xc3\xed\xf0";
  for (int round = 0; round < 4000; ++round) {
    const std::string text = randomlyEdited(round % 2 ? base : prettyNested(3), alphabet, rng);
    const json::ScanOutcome whole = json::scanDocument(text, headerLike);
    // Pieces of 1 to 40 bytes on one or two threads are held against the single pass, members
    // included, whether or not it decided the text.
    expectSameOutcome(whole, scanCut(text, 1 + rng() % 40, 1 + rng() % 2, headerLike), text);
  }
}

TEST(JSONScanInPieces, AFailedOrShortReadLeavesTheTextUndecided) {
  const std::string text = prettyNested(4);
  // With pieces of 16 bytes, the reads break at the very start, inside the first piece and three
  // bytes before the end.
  for (uint64_t failAt : {uint64_t{0}, uint64_t{10}, uint64_t{text.size() - 3}}) {
    for (bool shortText : {false, true}) {
      json::PieceOptions options;
      options.pieceBytes = 16;
      const json::ScanOutcome scan = json::scanDocumentInPieces(
          text.size(),
          [&](uint64_t offset, char* into, size_t room) -> ssize_t {
            // Only a read reaching beyond failAt is disturbed: with failAt 10, a read of 16 bytes
            // at 0 fails or reports 10, less than the size announced. Testing offset >= failAt
            // first keeps failAt - offset from wrapping.
            if (offset + room > failAt) {
              if (shortText) return offset >= failAt ? 0 : static_cast<ssize_t>(failAt - offset);
              errno = EIO;
              return -1;
            }
            std::memcpy(into, text.data() + offset, room);
            return static_cast<ssize_t>(room);
          },
          headerLike, options);
      EXPECT_FALSE(scan.decided) << failAt << " " << shortText;
    }
  }
}
