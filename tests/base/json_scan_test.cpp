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
  ASSERT_EQ(a.members.size(), b.members.size()) << text;
  for (size_t i = 0; i < a.members.size(); ++i) {
    EXPECT_EQ(a.members[i].key, b.members[i].key) << text;
    EXPECT_EQ(a.members[i].value, b.members[i].value) << text;
  }
}

// What the scan decides the document parser accepts, in memory and streamed alike.
void expectSound(const std::string& text) {
  const json::ScanOutcome whole = json::scanDocument(text, anyMember);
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

}  // namespace

TEST(JSONScan, DecidesValidDocumentsAndReturnsTheWantedMembers) {
  const std::vector<std::string> valid = {
      kCrawlLike, "{}", "[]", "0", "-0.0e0", "\"x\"", "null", " \n\t\r{\"a\" : [ ] , \"b\":{}}\n\n", "[[[[[[1]]]]]]",
      "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\\uFFFF\"", "\"\xc2\xa0\xe0\xa0\x80\xed\x9f\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\"",
      "123456789012345678901234567890", "1.7e307", std::string(100000, ' ') + "{\"k\":\"" + std::string(100000, 'a') + "\"}",
  };
  for (const std::string& text : valid) {
    ASSERT_TRUE(nlohmann::json::accept(text)) << text;
    EXPECT_TRUE(json::scanDocument(text, anyMember).decided) << text;
    expectSound(text);
  }
  const json::ScanOutcome crawl = json::scanDocument(kCrawlLike, [](std::string_view k) { return k != "internal"; });
  ASSERT_TRUE(crawl.decided);
  EXPECT_TRUE(crawl.topIsObject);
  ASSERT_EQ(crawl.members.size(), 5u);
  EXPECT_EQ(crawl.members[0].key, "version");
  EXPECT_EQ(crawl.members[0].value, "\"5.1.2\"");
  EXPECT_EQ(crawl.members[3].key, "site_info");
  EXPECT_EQ(nlohmann::json::parse(crawl.members[3].value)["robots_exists"], true);
  EXPECT_EQ(crawl.members[4].key, "history_summary");
  expectSameOutcome(crawl, scanInPieces(kCrawlLike, 2, [](std::string_view k) { return k != "internal"; }), kCrawlLike);
}

TEST(JSONScan, LeavesEveryFaultAndDoubtToTheParser) {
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
    std::string text = base;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = rng() % text.size();
      switch (rng() % 4) {
        case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + rng() % 4); break;
        case 2: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        default: text.resize(at); break;
      }
    }
    const json::ScanOutcome scan = json::scanDocument(text, anyMember);
    ASSERT_EQ(scan.decided, nlohmann::json::accept(text)) << text;
    if (round % 50 == 0) expectSameOutcome(scan, scanInPieces(text, 1 + rng() % 17, anyMember), text);
  }
}

TEST(JSONScan, AFailedReadLeavesTheTextUndecided) {
  size_t calls = 0;
  const json::ScanOutcome scan = json::scanDocumentFrom(
      [&](char* into, size_t) -> ssize_t {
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
