// HTML extraction: the tree builder and the extraction walk over any bytes, as a page fetch
// runs them (legacy character sets decoded first).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crawler/charset.h"
#include "crawler/html_extract.h"
#include "crawler/html_parser.h"
#include "state/types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  std::string converted;
  std::string_view text = zv::decodeHTMLBodyView(body, "text/html", converted);

  zv::CrawlOptions opts;
  opts.CrawlImages = opts.CrawlCSS = opts.CrawlJS = opts.CrawlPDF = true;
  opts.CustomSearch = "a";
  zv::PageResult row;
  row.URL = "https://site.example/docs/page.html";
  row.IsHTTPS = true;
  zv::HTMLParser& parser = zv::HTMLParser::forThread();
  myhtml_tree_t* tree = parser.parse(text);
  if (!tree) return 0;
  zv::PageWalk walk;
  zv::walkPageTree(tree, "https://site.example/docs/", opts, row, walk);
  zv::PageExtras extras;
  zv::completePageRow(row, walk, text, false, opts, extras);
  return 0;
}
