#include "crawler/html_parser.h"

#include <time.h>

#include <algorithm>

namespace zv {

namespace {

constexpr size_t kChunk = 16 * 1024;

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
  size_t pos = 0;
  while (pos < text.size()) {
    size_t n = std::min(kChunk, text.size() - pos);
    if (myhtml_parse_chunk(tree_, text.data() + pos, n) != MyHTML_STATUS_OK) break;
    pos += n;
    if (pos < text.size() && threadCPU() - start > budget) {
      cut_ = true;
      break;
    }
  }
  myhtml_parse_chunk_end(tree_);
  return tree_;
}

}  // namespace zv
