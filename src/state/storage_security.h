#pragma once
// Redaction of page rows before they are stored in, or read back from, a crawl file or a
// history snapshot: request and response cookies and credentials never reach the disk.

#include <string>
#include <string_view>
#include <vector>

#include "state/types.h"

namespace zv {

// Copies of the rows with HeaderText redacted and CookiesText emptied; the input is unchanged.
std::vector<PageResult> pageResultsForStorage(const std::vector<PageResult>& pages);

// The same in place, for rows of one's own.
void redactPagesForStorage(std::vector<PageResult>& pages);
void redactPageForStorage(PageResult& page);

// Header text without its Cookie, Set-Cookie, Authorization and Proxy-Authorization lines,
// line ends as LF, trimmed.
std::string redactSensitiveResponseHeaders(std::string_view headerText);

}  // namespace zv
