#pragma once
// Values taken from a crawl (titles, descriptions, addresses, issue texts) may hold line feeds.
// In report text every line is a paragraph whose kind the Word writer reads from its words, so a
// crawled value must never start a line of its own: its carriage returns and line feeds become
// blanks. Texts the user writes (template bodies) keep their lines and do not go through here.

#include <string>
#include <string_view>

namespace zv {

// Appends value with every CR and LF replaced by a blank.
inline void appendOneLine(std::string& out, std::string_view value) {
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\n' || value[i] == '\r') {
      out.append(value.data() + start, i - start);
      out.push_back(' ');
      start = i + 1;
    }
  }
  out.append(value.data() + start, value.size() - start);
}

inline std::string oneLine(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  appendOneLine(out, value);
  return out;
}

}  // namespace zv
