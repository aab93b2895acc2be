/*
 * Builds CSV text in memory and writes it in one go. Each cell, whether from csvCell or a
 * csvBuffer, passes through the same quoting step, which adds the formula guard, repairs UTF-8 and
 * doubles quotes. The buffer remembers whether a row has begun, so each row must be closed with
 * endRow before the next.
 */
#include "storage/csv.h"

#include "base/utf8.h"
#include "storage/file_io.h"

namespace zv {

namespace {

// A plain decimal number ("-3", "+1.5"): read as a number by a spreadsheet, never as a formula.
bool isPlainNumber(std::string_view text) {
  // At least one digit and at most one point: "-3" and ".5" pass, while "-", "1.2.3" and "1e5"
  // don't.
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits > 0;
}

// Copies whole runs, each up to and including a quote, then adds the second quote: a"b becomes
// a""b.
void appendEscapedQuotes(std::string& out, std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      out.append(text.data() + start, i - start + 1);
      out += '"';
      start = i + 1;
    }
  }
  out.append(text.data() + start, text.size() - start);
}

void appendQuotedCell(std::string& out, std::string_view text) {
  out += '"';
  // The guard goes inside the quotes, making it part of the cell's text.
  if (csvNeedsFormulaGuard(text)) out += '\'';
  if (utf8::valid(text)) {
    appendEscapedQuotes(out, text);
  } else {
    appendEscapedQuotes(out, utf8::toValid(text));
  }
  out += '"';
}

}  // namespace

bool csvNeedsFormulaGuard(std::string_view text) {
  if (text.empty()) return false;
  switch (text[0]) {
    case '=': case '+': case '-': case '@': case '\t': case '\r':
      // "-3" stays a number, but "-3+2" gets the guard.
      return !isPlainNumber(text);
    default:
      return false;
  }
}

std::string csvCell(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendQuotedCell(out, text);
  return out;
}

csvBuffer::csvBuffer() { out_ = "\xEF\xBB\xBF"; }

void csvBuffer::cell(std::string_view text) {
  if (rowStarted_) out_ += ';';
  // Set even for an empty cell, so the next one still gets its separator.
  rowStarted_ = true;
  appendQuotedCell(out_, text);
}

void csvBuffer::endRow() {
  out_ += "\r\n";
  rowStarted_ = false;
}

void csvBuffer::row(const std::vector<std::string>& cells) {
  for (const auto& c : cells) cell(c);
  endRow();
}

Error csvBuffer::writeTo(const std::string& path) const { return writeWholeFile(path, out_, 0644); }

Error exportIssueCSV(const std::string& path, const std::vector<std::string>& headers,
                     const std::vector<std::vector<std::string>>& rows) {
  csvBuffer buf;
  buf.row(headers);
  for (const auto& r : rows) buf.row(r);
  return buf.writeTo(path);
}

}  // namespace zv
