#pragma once
// Spreadsheet packages (Office Open XML, transitional) whose cells are all inline strings: the
// multi-sheet workbook form of the audit workbook and the single-sheet form of the small table
// exports. Both share the cell form, the column letters, the style part (style "0" plain Arial 9,
// style "1" bold Arial 9 for the header row) and the archive writer.
//
// A worksheet is compressed while it is written, a megabyte at a time, and the workbook package
// goes to its file as it is compressed, so neither is ever held whole; a sheet of many rows can
// make each row only when it is written.
//
// Spreadsheet programs hold at most 32,767 UTF-16 units in a cell and 1,048,576 rows in a sheet:
// a longer cell text is cut at a character boundary and rows beyond the last one are left out.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zv {

// Longest cell text a spreadsheet program accepts, in UTF-16 code units.
inline constexpr size_t kXLSXMaxCellUTF16 = 32767;
// Data rows a sheet can hold below its header row.
inline constexpr size_t kXLSXMaxDataRows = 1048575;

// One sheet before it is written; every cell is text.
struct workbookSheet {
  std::string Name;
  std::vector<std::string> Headers;
  std::vector<std::vector<std::string>> Rows;
  // The rows of a large sheet made one at a time while it is written, in place of Rows: their
  // number and the maker of row i into its argument (asked twice a row, to measure the columns
  // and to write them).
  size_t MadeRows = 0;
  std::function<void(size_t, std::vector<std::string>&)> MakeRow = nullptr;

  size_t rowCount() const { return MakeRow ? MadeRows : Rows.size(); }
  // Row i, made into scratch when the rows are made.
  const std::vector<std::string>& row(size_t i, std::vector<std::string>& scratch) const {
    if (!MakeRow) return Rows[i];
    MakeRow(i, scratch);
    return scratch;
  }
};

// Bijective base 26: 1 is "A", 26 "Z", 27 "AA", 703 "AAA".
std::string columnLetters(size_t column);

// Appends one row element with exactly columnCount inline-string cells in style `style`: the
// texts in order, an empty text where there are fewer, the texts beyond the count left out.
void writeXLSXRow(std::string& buf, size_t rowNumber, const std::vector<std::string>& texts, size_t columnCount,
                  int style);

// The workbook's worksheet part: frozen header row, column widths, header row and data rows,
// auto filter over the header row.
std::string sheetXML(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);

// The cleaned sheet name: trimmed, "[", "]", ":", "*", "?", "/" and the backslash as spaces,
// runs of white space as one space, "Sheet" when empty, at most 31 characters.
std::string sheetName(std::string_view name);
// Builds the sheet-name expression (once per process; called at start-up).
void buildSheetNamePattern();

// Assembles the workbook package of the sheets, in their order, and writes it at path in one
// operation (permission bits 0644): into a hidden temporary file beside it, moved to path when
// complete. Nothing is written when building the archive fails; an empty sheet list is
// "no data".
Error writeWorkbookXLSX(const std::string& path, const std::vector<workbookSheet>& sheets);
// The same, freeing each sheet's rows as soon as its worksheet is in the archive.
Error writeWorkbookXLSX(const std::string& path, std::vector<workbookSheet>&& sheets);

// A package with the one sheet "Sheet1" (no frozen pane, its own width rule), written at path
// in one operation (permission bits 0644).
Error exportSimpleXLSX(const std::string& path, const std::vector<std::string>& headers,
                       const std::vector<std::vector<std::string>>& rows);

}  // namespace zv
