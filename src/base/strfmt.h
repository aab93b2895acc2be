#pragma once
// printf-style formatting into std::string, and Go-style %q quoting.

#include <string>
#include <string_view>

namespace zv {

std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Go's strconv.Quote: double quotes, \a \b \f \n \r \t \v \\ \" escapes, invalid bytes as \xhh,
// other non-printable runes as \uhhhh or \Uhhhhhhhh.
std::string quote(std::string_view s);

}  // namespace zv
