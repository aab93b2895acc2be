// The URL parser, writer and resolver, and the URL rules built on them: nothing may crash, and a
// URL written back parses again to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/url.h"
#include "state/types.h"
#include "state/url_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The input is a base and a reference separated by the first line break.
  size_t nl = input.find('\n');
  std::string_view first = input.substr(0, nl);
  std::string_view second = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

  auto u = zv::url::parse(first);
  if (u) {
    std::string text = u->str();
    auto again = zv::url::parse(text);
    if (!again || again->str() != text) std::abort();
    (void)u->hostname();
    (void)u->port();
    (void)zv::url::redacted(text);
    (void)zv::url::parseQuery(u->RawQuery);
    if (auto ref = zv::url::parse(second)) (void)u->resolveReference(*ref).str();
    zv::CrawlOptions opts;
    opts.IgnoreFragments = size % 2 == 0;
    (void)zv::resolveLink(*u, second, "https://site.example/docs/");
    (void)zv::resolveLinkWithOptions(*u, second, "https://site.example/", opts);
  }
  zv::CrawlOptions opts;
  (void)zv::normalizeCrawlURL(first, opts);
  (void)zv::normalizeURLForCompare(first);
  (void)zv::isInternalAbs(first, second);
  return 0;
}
