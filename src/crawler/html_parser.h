#pragma once
// The HTML5 tree builder of page extraction. One parser and tree per worker thread, reused
// from page to page. The work per document is bounded: the text is fed in chunks and feeding
// stops once the thread has spent its CPU budget on the document (tree building is quadratic
// in the nesting depth), keeping the tree built so far, as browsers bound their tree depth.

#include <myhtml/api.h>

#include <chrono>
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

}  // namespace zv
