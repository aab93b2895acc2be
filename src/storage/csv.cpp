#include "storage/csv.h"

#include "storage/file_io.h"

namespace zv {

namespace {

void appendQuotedCell(std::string& out, std::string_view text) {
  out += '"';
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      out.append(text.data() + start, i - start + 1);
      out += '"';
      start = i + 1;
    }
  }
  out.append(text.data() + start, text.size() - start);
  out += '"';
}

}  // namespace

std::string csvCell(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendQuotedCell(out, text);
  return out;
}

csvBuffer::csvBuffer() { out_ = "\xEF\xBB\xBF"; }

void csvBuffer::cell(std::string_view text) {
  if (rowStarted_) out_ += ';';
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
