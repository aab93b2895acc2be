#pragma once
// The free-text crawl settings turned into what the crawl uses: the URL list of list mode,
// the custom request headers and the include/exclude pattern test.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

// Absolute, unique URLs of a URL-list text, in order of first appearance. base may be empty.
std::vector<std::string> parseURLList(std::string_view text, std::string_view base);

// Header name (as typed) to value; a later line with the same name wins.
std::map<std::string, std::string> parseCustomHeaders(std::string_view text);

// Whether text matches the include/exclude pattern: a regular expression, or, when the
// pattern does not compile, a case-insensitive substring. An empty pattern matches.
bool crawlPatternMatch(std::string_view pattern, std::string_view text);

}  // namespace zv
