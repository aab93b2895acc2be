#pragma once
// The HTML5 tree builder of page extraction. A parser and its tree are reused from document to
// document: the crawl's workers borrow one from a pool they share for each page (see
// BorrowedHTMLParser), other callers keep one of their own. The work per document is bounded:
// the text is fed in chunks and feeding stops once the thread has spent its CPU budget on the
// document (tree building is quadratic in the nesting depth), keeping the tree built so far, as
// browsers bound their tree depth.

#include <myhtml/api.h>

#include <chrono>
#include <memory>
#include <string_view>

namespace zv {

class HTMLParser {
 public:
  HTMLParser();
  ~HTMLParser();
  HTMLParser(const HTMLParser&) = delete;
  HTMLParser& operator=(const HTMLParser&) = delete;

  // Parses UTF-8 text into the parser's tree (replacing the previous document). Returns the
  // tree, or null when the parser could not be set up. The tree stays valid until the next
  // parse on this parser.
  myhtml_tree_t* parse(std::string_view text);

  // True when the last parse stopped early at the CPU budget.
  bool lastParseCut() const { return cut_; }

  // CPU time one document may take (default about one second).
  std::chrono::milliseconds budget{1000};

  // The parser of the calling thread.
  static HTMLParser& forThread();

 private:
  myhtml_t* myhtml_ = nullptr;
  myhtml_tree_t* tree_ = nullptr;
  bool ready_ = false;
  bool cut_ = false;
};

// A parser lent by the pool the crawl's workers share, for as long as this object lives (one
// document: its parse and the walks over its tree). A parser and its tree hold about a megabyte
// of caches, and a crawl runs more workers than the processor has cores, most of them busy with
// other parts of their pages at any moment: the pool makes parsers for three quarters of the
// cores, and more only while all of them are held longer than a page takes (see
// html_parser.cpp). The parsers are freed once every thread that borrowed one has ended (the
// crawl's workers at the end of a crawl), so that they do not outlast the crawl that used them.
// A thread borrows one parser at a time.
class BorrowedHTMLParser {
 public:
  BorrowedHTMLParser();
  ~BorrowedHTMLParser();
  BorrowedHTMLParser(const BorrowedHTMLParser&) = delete;
  BorrowedHTMLParser& operator=(const BorrowedHTMLParser&) = delete;

  HTMLParser& operator*() const { return *parser_; }
  HTMLParser* operator->() const { return parser_.get(); }

  // The parsers the pool holds, lent out or not.
  static size_t pooledParsers();

 private:
  std::unique_ptr<HTMLParser> parser_;
};

}  // namespace zv
