#pragma once
// The CSV dialect of every export: UTF-8 with a byte-order mark, ";" between cells, every cell
// in double quotes with inner quotes doubled and nothing else escaped, CR LF after every row.
// Cell text is always valid UTF-8 (each invalid byte is written as U+FFFD), and a cell that a
// spreadsheet would take for a formula is written with a leading "'" (see csvNeedsFormulaGuard).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zv {

// The default text form of a cell value.
inline std::string csvValue(std::string_view s) { return std::string(s); }
inline std::string csvValue(const char* s) { return std::string(s); }
inline std::string csvValue(bool b) { return b ? "true" : "false"; }
inline std::string csvValue(int64_t v) { return std::to_string(v); }
inline std::string csvValue(int v) { return std::to_string(v); }

// Whether a cell's text gets a leading "'" so that a spreadsheet shows it as text instead of
// running it: it begins with "=", "+", "-", "@", a tab or a carriage return, and it is not a
// plain decimal number such as "-3" or "+1.5".
bool csvNeedsFormulaGuard(std::string_view text);

// The quoted cell text.
std::string csvCell(std::string_view text);

// A CSV file assembled in memory: the byte-order mark, then rows.
class csvBuffer {
 public:
  csvBuffer();
  // Appends one row of cell texts (each quoted here).
  void row(const std::vector<std::string>& cells);
  // Row building without a temporary list: cell() for each value, then endRow().
  void cell(std::string_view text);
  void endRow();
  void reserve(size_t n) { out_.reserve(n); }
  const std::string& bytes() const { return out_; }
  // Writes the whole buffer to path in one operation (permission bits 0644).
  Error writeTo(const std::string& path) const;

 private:
  std::string out_;
  bool rowStarted_ = false;
};

// The generic writer: a header row, then exactly the cells of each row (no padding or cutting).
Error exportIssueCSV(const std::string& path, const std::vector<std::string>& headers,
                     const std::vector<std::vector<std::string>>& rows);

}  // namespace zv
