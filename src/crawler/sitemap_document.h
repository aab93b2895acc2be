#pragma once
// Reading one sitemap document: a URL set or a sitemap index, with their loc values.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zv {

struct SitemapDocument {
  std::string root;               // "urlset" or "sitemapindex"
  std::vector<std::string> locs;  // trimmed, non-empty loc texts in document order
};

// Elements match by local name (namespace prefixes are ignored). The XML is read without any
// entity expansion beyond the predefined and numeric references, and no DTD is loaded.
Result<SitemapDocument> parseSitemapDocument(std::string_view bytes);

}  // namespace zv
