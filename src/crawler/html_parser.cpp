#include "crawler/html_parser.h"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/parallel.h"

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

// How long a borrower waits for a parser to come back when the pool has made its usual number,
// before it has one more made: longer than a page's parse and walk takes on a busy machine,
// short beside a page fetched (a parser held through a page's browser rendering makes the pool
// grow instead of holding other pages up).
constexpr auto kBorrowWait = std::chrono::milliseconds(50);

// The parsers the pool makes before a borrower waits for one: three quarters of the processor's
// cores (at least two). A page's parse and walk are about a third of the processor time a crawled
// page takes, but a crawl runs more workers than there are cores, and a worker that holds a
// parser waits its turn for a core like any other: the time a parser is held is several times
// the time it works. With half the cores, the workers queued for a parser and the crawl could not
// keep the cores busy (1.43-1.51 s against 1.31-1.38 s for a 5,000-page crawl on 8 cores, for the
// same peak memory); with all of them, it gained little more for about 3 MB more.
size_t poolParsersBeforeWaiting() { return std::max<size_t>(2, processorCount() * 3 / 4); }

// The parsers made and those not lent out, and the threads that have borrowed one and not yet
// ended. Never destroyed: a thread may end (and leave) after the program's static objects are.
struct ParserPool {
  std::mutex mu;
  std::condition_variable returned;
  std::vector<std::unique_ptr<HTMLParser>> idle;
  size_t made = 0;
  size_t borrowers = 0;
};

ParserPool& parserPool() {
  static ParserPool* pool = new ParserPool;
  return *pool;
}

// Counts the calling thread among the borrowers from its first borrowing to its end; the last
// borrower to end frees the parsers (none is lent out then).
struct PoolBorrower {
  PoolBorrower() {
    ParserPool& pool = parserPool();
    std::lock_guard<std::mutex> lk(pool.mu);
    ++pool.borrowers;
  }
  ~PoolBorrower() {
    ParserPool& pool = parserPool();
    std::vector<std::unique_ptr<HTMLParser>> freed;
    {
      std::lock_guard<std::mutex> lk(pool.mu);
      if (--pool.borrowers > 0) return;
      pool.made -= pool.idle.size();
      freed.swap(pool.idle);
    }
  }
  PoolBorrower(const PoolBorrower&) = delete;
  PoolBorrower& operator=(const PoolBorrower&) = delete;
};

}  // namespace

BorrowedHTMLParser::BorrowedHTMLParser() {
  thread_local PoolBorrower borrower;
  ParserPool& pool = parserPool();
  {
    std::unique_lock<std::mutex> lk(pool.mu);
    if (pool.idle.empty() && pool.made >= poolParsersBeforeWaiting())
      pool.returned.wait_for(lk, kBorrowWait, [&] { return !pool.idle.empty(); });
    if (!pool.idle.empty()) {
      parser_ = std::move(pool.idle.back());
      pool.idle.pop_back();
      return;
    }
    ++pool.made;
  }
  try {
    parser_ = std::make_unique<HTMLParser>();
  } catch (...) {
    std::lock_guard<std::mutex> lk(pool.mu);
    --pool.made;
    throw;
  }
}

size_t BorrowedHTMLParser::pooledParsers() {
  ParserPool& pool = parserPool();
  std::lock_guard<std::mutex> lk(pool.mu);
  return pool.made;
}

BorrowedHTMLParser::~BorrowedHTMLParser() {
  ParserPool& pool = parserPool();
  {
    std::lock_guard<std::mutex> lk(pool.mu);
    pool.idle.push_back(std::move(parser_));
  }
  pool.returned.notify_one();
}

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
