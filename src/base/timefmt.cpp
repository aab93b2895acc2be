/*
 * Turns time points into text and back. The formatters split a time into whole seconds, which the
 * C library breaks into calendar fields, and a fraction added by hand; the parser does the reverse
 * and takes the offset away to reach UTC.
 */
#include "base/timefmt.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/strfmt.h"

namespace zv {

namespace {

std::time_t secondsOf(TimePoint t) {
  auto d = t.time_since_epoch();
  // Rounds down also before 1970: half a second before the epoch is second -1 with 500000000
  // nanoseconds, so the fraction is never negative.
  auto s = std::chrono::floor<std::chrono::seconds>(d);
  return static_cast<std::time_t>(s.count());
}

}  // namespace

long nanosOfSecond(TimePoint t) {
  auto d = t.time_since_epoch();
  auto s = std::chrono::floor<std::chrono::seconds>(d);
  return static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(d - s).count());
}

std::string localFormat(TimePoint t, const char* fmt) {
  std::time_t s = secondsOf(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  char buf[128];
  // strftime returns 0 when the result does not fit, which gives an empty string.
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

std::string utcFormat(TimePoint t, const char* fmt) {
  std::time_t s = secondsOf(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[128];
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

std::string rfc3339Local(TimePoint t) {
  std::time_t s = secondsOf(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  long off = tm.tm_gmtoff;
  if (off == 0) {
    out += "Z";
  } else {
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    // An offset of 19800 seconds gives +05:30.
    out += strf("%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
  }
  return out;
}

std::string rfc3339UTCNano(TimePoint t) {
  std::string out = utcFormat(t, "%Y-%m-%dT%H:%M:%S");
  long ns = nanosOfSecond(t);
  if (ns) {
    // Padded to nine digits before the zeros are dropped: 120000000 ns becomes .12, and 5000000 ns
    // becomes .005.
    std::string frac = strf("%09ld", ns);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  out += "Z";
  return out;
}

std::string localClock(TimePoint t) { return localFormat(t, "%H:%M:%S"); }

bool parseRFC3339(const std::string& text, TimePoint& out) {
  int Y, M, D, h, m, s;
  int consumed = 0;
  // The 19 characters must all be used, so a short field such as the month in 2026-1-05 is
  // refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &Y, &M, &D, &h, &m, &s, &consumed) != 6 ||
      consumed != 19) {
    return false;
  }
  size_t i = 19;
  long ns = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    int digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Digits after the ninth are read but dropped.
      if (digits < 9) {
        ns = ns * 10 + (text[i] - '0');
        ++digits;
      }
      ++i;
    }
    // A point needs at least one digit after it; fewer than nine are scaled up, so .12 becomes
    // 120000000.
    if (digits == 0) return false;
    while (digits++ < 9) ns *= 10;
  }
  long off = 0;
  if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) {
    ++i;
  } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    int oh, om;
    if (std::sscanf(text.c_str() + i + 1, "%2d:%2d", &oh, &om) != 2) return false;
    off = (oh * 3600L + om * 60L) * (text[i] == '-' ? -1 : 1);
    // Sign and HH:MM take six characters. A shorter +3:00 puts i past the end and fails the check
    // below.
    i += 6;
  } else {
    return false;
  }
  if (i != text.size()) return false;
  std::tm tm{};
  tm.tm_year = Y - 1900;
  tm.tm_mon = M - 1;
  tm.tm_mday = D;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  // The fields are local to the offset: 21:04:05+03:00 less 10800 seconds is 18:04:05 UTC.
  std::time_t secs = timegm(&tm) - off;
  out = TimePoint(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(secs) +
                                                              std::chrono::nanoseconds(ns)));
  return true;
}

}  // namespace zv
