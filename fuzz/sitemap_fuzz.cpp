// Sitemap documents: URL sets and sitemap indexes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crawler/sitemap_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)zv::parseSitemapDocument(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
