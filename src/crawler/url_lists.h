#pragma once
// The free-text crawl settings turned into what the crawl uses: the URL list of list mode,
// the custom request headers and the include/exclude pattern test.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

// The scheme a text begins with, lower-cased ("ftp" of "ftp://x", "mailto" of "mailto:a@b");
// empty when it names none: "site.ru:8080/a" names a host and its port, not a scheme.
std::string leadingURLScheme(std::string_view text);

// Whether the crawl can fetch the text's address: it names http, https or no scheme at all.
bool namesWebScheme(std::string_view text);

// The text with "https://" in front when it names no scheme; a text that names one stays as is.
std::string withDefaultScheme(std::string_view text);

// Absolute, unique http(s) URLs of a URL-list text, in order of first appearance. base may be
// empty. An entry that names another scheme is left out; `dropped`, when given, counts them.
std::vector<std::string> parseURLList(std::string_view text, std::string_view base, size_t* dropped = nullptr);

// Header name (as typed) to value; a later line with the same name wins.
std::map<std::string, std::string> parseCustomHeaders(std::string_view text);

// Whether text matches the include/exclude pattern: a regular expression, or, when the
// pattern does not compile, a case-insensitive substring. An empty pattern matches.
bool crawlPatternMatch(std::string_view pattern, std::string_view text);

}  // namespace zv
