#include "crawler/html_parser.h"

#include <time.h>

#include <algorithm>

namespace zv {

namespace {

constexpr size_t kChunk = 16 * 1024;

bool isReferenceChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
}

// Where a piece that would end at `end` should end so that no character reference ("&#64;",
// "&#x40;", "&amp;") is split between two pieces: before the "&" of a reference still open at
// `end`. A piece that is one long run of name characters is cut where it would be.
size_t pieceEnd(std::string_view text, size_t begin, size_t end) {
  if (end >= text.size()) return text.size();
  size_t i = end;
  while (i > begin && isReferenceChar(text[i - 1])) --i;
  if (i > begin && text[i - 1] == '&' && i - 1 > begin) return i - 1;
  return end;
}

std::chrono::nanoseconds threadCPU() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace

HTMLParser::HTMLParser() {
  myhtml_ = myhtml_create();
  if (!myhtml_ || myhtml_init(myhtml_, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK) return;
  tree_ = myhtml_tree_create();
  if (!tree_ || myhtml_tree_init(tree_, myhtml_) != MyHTML_STATUS_OK) return;
  ready_ = true;
}

HTMLParser::~HTMLParser() {
  if (tree_) myhtml_tree_destroy(tree_);
  if (myhtml_) myhtml_destroy(myhtml_);
}

HTMLParser& HTMLParser::forThread() {
  thread_local HTMLParser parser;
  return parser;
}

myhtml_tree_t* HTMLParser::parse(std::string_view text) {
  cut_ = false;
  if (!ready_) return nullptr;
  myhtml_tree_clean(tree_);
  myhtml_encoding_set(tree_, MyENCODING_UTF_8);
  const auto start = threadCPU();
  // The tokenizer must have been fed before it is ended, even by an empty document.
  size_t pos = 0;
  do {
    size_t end = pieceEnd(text, pos, pos + std::min(kChunk, text.size() - pos));
    if (myhtml_parse_chunk(tree_, text.data() + pos, end - pos) != MyHTML_STATUS_OK) break;
    pos = end;
    if (pos < text.size() && threadCPU() - start > budget) {
      cut_ = true;
      break;
    }
  } while (pos < text.size());
  myhtml_parse_chunk_end(tree_);
  return tree_;
}

}  // namespace zv
