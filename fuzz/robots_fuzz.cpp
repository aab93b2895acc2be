// robots.txt reading and lint.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crawler/robots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)zv::validateRobots(text);
  auto prefixes = zv::robotsDisallowPrefixes(text);
  (void)zv::robotsBlocksAll(text);
  (void)zv::robotsAllowed("https://site.example/a/b?c=d", prefixes);
  return 0;
}
