#pragma once
// Time stamps as the stored records write them.

#include <chrono>
#include <string>

namespace zv {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

// RFC 3339 local time with offset and whole seconds ("2026-12-15T21:04:05+03:00"; "Z" at offset 0).
std::string rfc3339Local(TimePoint t);
// RFC 3339 in UTC with up to nine fractional digits, trailing zeros dropped ("...T18:04:05.12Z").
std::string rfc3339UTCNano(TimePoint t);
// Parses either form back (offset or Z, optional fraction). Returns false on bad text.
bool parseRFC3339(const std::string& text, TimePoint& out);
// Local "HH:MM:SS".
std::string localClock(TimePoint t);
// strftime over the local time.
std::string localFormat(TimePoint t, const char* fmt);
// strftime over UTC.
std::string utcFormat(TimePoint t, const char* fmt);
// Nanoseconds within the current second (0..999999999).
long nanosOfSecond(TimePoint t);

}  // namespace zv
