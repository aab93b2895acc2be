#pragma once
// The XML text escapers of every file the program writes as XML: the sitemaps use xmlText, the
// spreadsheet packages and the Word documents xmlEsc. Both turn any text, valid UTF-8 or not,
// into character data and attribute values that every XML reader accepts.

#include <cstddef>
#include <string>
#include <string_view>

namespace zv {

// Every character below U+0020 other than tab, line feed and carriage return removed; each byte
// that is not valid UTF-8 becomes U+FFFD. Everything else stays.
std::string cleanXMLText(std::string_view s);

// The text trimmed of Unicode white space at both ends, then escaped: "&", "<", ">", the double
// quote and the apostrophe as entities, tab, line feed and carriage return as character
// references, every other character outside the XML range (U+0000 to U+001F, U+FFFE, U+FFFF)
// and every invalid byte as U+FFFD.
std::string xmlText(std::string_view s);

// cleanXMLText, then escaped as xmlText escapes; not trimmed.
std::string xmlEsc(std::string_view s);

// Appends xmlEsc(s) to out. When the cleaned text is longer than maxUTF16 UTF-16 code units, only
// the characters that fit are written (a character is never split). Returns whether it was cut.
bool appendXMLEsc(std::string& out, std::string_view s, size_t maxUTF16 = static_cast<size_t>(-1));

}  // namespace zv
