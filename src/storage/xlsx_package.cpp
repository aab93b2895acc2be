/*
 * Writes spreadsheet packages: zip archives of XML parts that refer to each other by part name and
 * relationship id. writeWorksheet makes the sheet text for every route, measuring all rows before
 * writing them. The workbook route compresses sheets straight into the target file through
 * FileZipOutput and can free each sheet's rows as it goes, while exportSimpleXLSX builds its
 * archive in memory and writes it at the end. The ids in the workbook, its relationships and the
 * content types must agree, so they are built side by side.
 */
#include "storage/xlsx_package.h"

#include <re2/re2.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/strfmt.h"
#include "base/utf8.h"
#include "base/zip_writer.h"
#include "storage/file_io.h"
#include "storage/xml_escape.h"

namespace zv {

namespace {

constexpr std::string_view kDeclStandalone = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::string_view kMainNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRelNS = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kContentTypesNS = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kWorkbookType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
constexpr std::string_view kStylesType = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
constexpr std::string_view kWorksheetType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

// How the two package forms write a worksheet.
struct SheetForm {
  bool frozenHeader;
  double factor, maxWidth, minWidth;
};
constexpr SheetForm kWorkbookForm{true, 1.05, 72, 9};
constexpr SheetForm kSingleSheetForm{false, 1.1, 70, 8};

void appendNumber(std::string& out, size_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Characters in s, counted only as far as needed to tell whether they exceed `floor`; returns
// floor when they do not.
size_t raiseMeasure(std::string_view s, size_t floor) {
  if (s.size() <= floor) return floor;  // a character takes at least one byte
  return std::max(floor, utf8::runeCount(s));
}

// One row with the column letters made once per sheet.
void appendRow(std::string& buf, size_t rowNumber, const std::vector<std::string>& texts,
               const std::vector<std::string>& letters, int style) {
  std::string num;
  appendNumber(num, rowNumber);
  const std::string styleText = std::to_string(style);
  buf += "<row r=\"";
  buf += num;
  buf += "\">";
  // The letters set the number of cells: a short row is filled up with empty cells, and texts
  // beyond the last column are left out.
  for (size_t c = 0; c < letters.size(); ++c) {
    buf += "<c r=\"";
    buf += letters[c];
    buf += num;
    buf += "\" t=\"inlineStr\" s=\"";
    buf += styleText;
    buf += "\"><is><t>";
    if (c < texts.size()) appendXMLEsc(buf, texts[c], kXLSXMaxCellUTF16);
    buf += "</t></is></c>";
  }
  buf += "</row>";
}

// Where a worksheet's text goes: into one string (sheetXML), or into an open archive entry in
// pieces of about a megabyte, so that a large sheet is never held whole.
class SheetSink {
 public:
  explicit SheetSink(ZipWriter* zip) : zip_(zip) {
    // The spare quarter takes the row that crosses the limit, as a piece is handed over only
    // between rows.
    if (zip_) buf_.reserve(kPiece + kPiece / 4);
  }
  std::string& buf() { return buf_; }
  // Hands a full piece to the archive.
  void piece() {
    // Without an archive nothing is flushed, and the text gathers until take.
    if (zip_ && buf_.size() >= kPiece) flush();
  }
  Error finish() {
    if (zip_) flush();
    return err_;
  }
  std::string take() { return std::move(buf_); }

 private:
  static constexpr size_t kPiece = 1 << 20;
  void flush() {
    // The first error is kept and later text is dropped, but the buffer is still cleared, so a
    // failed sheet does not grow in memory. The writer learns of the failure only at finish.
    if (!err_ && !buf_.empty()) err_ = zip_->write(buf_);
    buf_.clear();
  }
  ZipWriter* zip_;
  std::string buf_;
  Error err_;
};

// rowAt(r) gives data row r of the rowCount rows; each is asked for twice.
template <class RowAt>
void writeWorksheet(SheetSink& sink, const std::vector<std::string>& headers, size_t rowCount, RowAt&& rowAt,
                    const SheetForm& form) {
  const size_t cols = headers.size();
  // Rows past the limit are neither measured nor written, and no error tells of it.
  const size_t nrows = std::min(rowCount, kXLSXMaxDataRows);
  std::vector<std::string> letters;
  letters.reserve(cols);
  std::vector<size_t> measure(cols);
  for (size_t c = 0; c < cols; ++c) {
    letters.push_back(columnLetters(c + 1));
    measure[c] = utf8::runeCount(headers[c]);
  }
  // The column widths stand before the rows in the file, so every row has to be measured first.
  // That is why rowAt must give the same row both times.
  for (size_t r = 0; r < nrows; ++r) {
    const std::vector<std::string>& row = rowAt(r);
    const size_t n = std::min(row.size(), cols);
    for (size_t c = 0; c < n; ++c) measure[c] = raiseMeasure(row[c], measure[c]);
  }

  // This reference stays good through the flushes, which empty the buffer but do not replace it.
  std::string& out = sink.buf();
  out += kDeclStandalone;
  out += "<worksheet xmlns=\"";
  out += kMainNS;
  out += "\">";
  if (form.frozenHeader) {
    out += "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
           "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>";
  }
  // A cols element needs at least one col, so a sheet without headers has none.
  if (cols > 0) {
    out += "<cols>";
    for (size_t c = 0; c < cols; ++c) {
      // In the workbook form 20 characters give 20 * 1.05 + 3 = 24.0, 4 give 7.2 and are raised to
      // 9, and 100 give 108 and are cut to 72.
      double width = static_cast<double>(measure[c]) * form.factor + 3;
      if (width > form.maxWidth) width = form.maxWidth;
      if (width < form.minWidth) width = form.minWidth;
      out += "<col min=\"";
      appendNumber(out, c + 1);
      out += "\" max=\"";
      appendNumber(out, c + 1);
      out += "\" width=\"";
      out += strf("%.1f", width);
      out += "\" customWidth=\"1\"/>";
    }
    out += "</cols>";
  }
  out += "<sheetData>";
  // Style 1 is the bold entry in stylesXML, and style 0 the plain one.
  appendRow(out, 1, headers, letters, 1);
  for (size_t r = 0; r < nrows; ++r) {
    // Sheet rows count from 1 and the header has the first, so data row 0 becomes row 2.
    appendRow(out, r + 2, rowAt(r), letters, 0);
    sink.piece();
  }
  out += "</sheetData>";
  if (cols > 0) {
    out += "<autoFilter ref=\"A1:";
    // With three columns the range is A1:C1.
    out += letters.back();
    out += "1\"/>";
  }
  out += "</worksheet>";
}

// Compresses the worksheet into the archive entry `name` while it is being written.
template <class RowAt>
Error addWorksheet(ZipWriter& zip, const std::string& name, const std::vector<std::string>& headers, size_t rowCount,
                   RowAt&& rowAt, const SheetForm& form) {
  // If a step fails the entry is not ended; the callers then give up the whole archive.
  if (Error e = zip.begin(name)) return e;
  SheetSink sink(&zip);
  writeWorksheet(sink, headers, rowCount, rowAt, form);
  if (Error e = sink.finish()) return e;
  return zip.end();
}

// Cells name their style by position in cellXfs, so the order there is bound to the numbers given
// to appendRow: 0 is Arial 9, 1 the same in bold. A new style belongs at the end.
std::string stylesXML() {
  std::string out(kDeclStandalone);
  out += "<styleSheet xmlns=\"";
  out += kMainNS;
  out +=
      "\"><fonts count=\"2\"><font><sz val=\"9\"/><name val=\"Arial\"/></font><font><b/><sz val=\"9\"/>"
      "<name val=\"Arial\"/></font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/>"
      "<top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
      "fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" "
      "fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" "
      "xfId=\"0\"/></cellXfs></styleSheet>";
  return out;
}

std::string packageRelsXML(std::string_view decl) {
  std::string out(decl);
  out += "<Relationships xmlns=\"";
  out += kPackageRelNS;
  out += "\"><Relationship Id=\"rId1\" Type=\"";
  out += kRelNS;
  out += "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  return out;
}

void appendOverride(std::string& out, std::string_view part, std::string_view type) {
  out += "<Override PartName=\"";
  out += part;
  out += "\" ContentType=\"";
  out += type;
  out += "\"/>";
}

// Leaves the Types element open; the caller adds an override for each part and then the closing
// tag.
std::string contentTypesStart(std::string_view decl) {
  std::string out(decl);
  out += "<Types xmlns=\"";
  out += kContentTypesNS;
  out +=
      "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  return out;
}

void appendRelationship(std::string& out, size_t id, std::string_view kind, std::string_view target) {
  out += "<Relationship Id=\"rId";
  appendNumber(out, id);
  out += "\" Type=\"";
  out += kRelNS;
  out += '/';
  out += kind;
  out += "\" Target=\"";
  out += target;
  out += "\"/>";
}

// The number serves as both the sheet id and the relationship id, so appendRelationship must be
// called with the same number for this sheet's file. The name has to be escaped already, as it
// goes into an attribute.
void appendSheetEntry(std::string& out, std::string_view escapedName, size_t number) {
  out += "<sheet name=\"";
  out += escapedName;
  out += "\" sheetId=\"";
  appendNumber(out, number);
  out += "\" r:id=\"rId";
  appendNumber(out, number);
  out += "\"/>";
}

std::string workbookStart() {
  std::string out(kDeclStandalone);
  out += "<workbook xmlns=\"";
  out += kMainNS;
  out += "\" xmlns:r=\"";
  out += kRelNS;
  out += "\"><sheets>";
  return out;
}

std::string relationshipsStart(std::string_view decl) {
  std::string out(decl);
  out += "<Relationships xmlns=\"";
  out += kPackageRelNS;
  out += "\">";
  return out;
}

// Finishes the archive and writes it at path in one operation.
Error writePackage(const std::string& path, ZipWriter& zip) {
  Result<std::string> archive = zip.finish();
  if (!archive.ok()) return archive.err;
  return writeWholeFile(path, archive.value, 0644);
}

// Matches the characters a sheet name may not hold: square brackets, colon, asterisk, question
// mark and both slashes. The static is compiled on first use, once even when several threads
// arrive together.
const re2::RE2& sheetNamePattern() {
  static const re2::RE2 re("[\\[\\]\\:\\*\\?\\/\\\\]");
  return re;
}

}  // namespace

// Counts from 1 with no zero digit, hence the decrement before each division. For 28: 27 gives B
// and leaves 1, then 0 gives A, so the result is AB; 26 is Z and 27 is AA. Column 0 gives an empty
// text.
std::string columnLetters(size_t column) {
  std::string out;
  while (column > 0) {
    --column;
    out.insert(out.begin(), static_cast<char>('A' + column % 26));
    column /= 26;
  }
  return out;
}

// Makes the column letters anew on each call; writeWorksheet makes them once and calls appendRow
// directly.
void writeXLSXRow(std::string& buf, size_t rowNumber, const std::vector<std::string>& texts, size_t columnCount,
                  int style) {
  std::vector<std::string> letters;
  letters.reserve(columnCount);
  for (size_t c = 0; c < columnCount; ++c) letters.push_back(columnLetters(c + 1));
  appendRow(buf, rowNumber, texts, letters, style);
}

std::string sheetXML(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
  SheetSink sink(nullptr);
  // The rows are handed on by reference, so none is copied for either pass.
  writeWorksheet(sink, headers, rows.size(), [&](size_t r) -> const std::vector<std::string>& { return rows[r]; },
                 kWorkbookForm);
  return sink.take();
}

// Has the pattern compiled ahead of the first sheetName call.
void buildSheetNamePattern() { (void)sheetNamePattern(); }

// Forbidden characters become spaces before runs of space are joined, so "a/b: c" gives "a b c".
// The limit of 31 characters is applied to that final text, and a name with nothing left becomes
// "Sheet".
std::string sheetName(std::string_view name) {
  std::string s(utf8::trimSpace(name));
  re2::RE2::GlobalReplace(&s, sheetNamePattern(), " ");
  std::string out;
  for (std::string_view piece : utf8::fields(s)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  if (out.empty()) return "Sheet";
  if (utf8::runeCount(out) > 31) out = std::string(utf8::cutRunes(out, 31));
  return out;
}

namespace {

// The archive going into a file as it is compressed.
class FileZipOutput : public ZipOutput {
 public:
  explicit FileZipOutput(FileSink& file) : file_(file) {}
  Error append(std::string_view bytes) override {
    // The write's outcome is read from the sink's error afterwards.
    file_.write(bytes);
    return file_.error();
  }
  Error rewrite(uint64_t offset, std::string_view bytes) override {
    if (Error e = file_.error()) return e;
    size_t done = 0;
    while (done < bytes.size()) {
      // Writing at a given offset does not move the file position, so appending can go on where it
      // stopped.
      const ssize_t n = ::pwrite(file_.fd(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // A result of zero is reported as an input/output error, since retrying it could loop
      // forever. A short write goes round again for the rest.
      if (n <= 0) return Error::New(std::string("write the archive's header: ") + std::strerror(n < 0 ? errno : EIO));
      done += static_cast<size_t>(n);
    }
    return Error();
  }

 private:
  FileSink& file_;
};

// A failure of the package while its file is written, carried out of the writing function.
struct PackageFailure {
  Error err;
};

// The workbook package into zip; when the caller hands the sheets over (owned is the same
// list), each sheet's rows are freed once its worksheet is in the archive.
Error writeWorkbookInto(ZipWriter& zip, const std::vector<workbookSheet>& sheets, std::vector<workbookSheet>* owned) {
  std::string types = contentTypesStart(kDecl);
  appendOverride(types, "/xl/workbook.xml", kWorkbookType);
  appendOverride(types, "/xl/styles.xml", kStylesType);
  std::string workbook = workbookStart();
  std::string rels = relationshipsStart(kDecl);
  for (size_t i = 0; i < sheets.size(); ++i) {
    const size_t number = i + 1;
    const std::string file = "worksheets/sheet" + std::to_string(number) + ".xml";
    const workbookSheet& sheet = sheets[i];
    std::vector<std::string> scratch;
    // The row may be built in scratch, so a reference is good only until the next call;
    // writeWorksheet finishes with one row before asking for another.
    auto rowAt = [&](size_t r) -> const std::vector<std::string>& { return sheet.row(r, scratch); };
    if (Error e = addWorksheet(zip, "xl/" + file, sheet.Headers, sheet.rowCount(), rowAt, kWorkbookForm)) return e;
    if (owned) {
      // Swapping with an empty list gives the memory back, which clear would not. Name and headers
      // are left alone, as the name is still read below.
      std::vector<std::vector<std::string>>().swap((*owned)[i].Rows);
      (*owned)[i].MakeRow = nullptr;
      (*owned)[i].MadeRows = 0;
    }
    appendOverride(types, "/xl/" + file, kWorksheetType);
    // The name is shortened before escaping, so the limit counts real characters and cannot cut an
    // entity in two.
    appendSheetEntry(workbook, xmlEsc(sheetName(sheets[i].Name)), number);
    appendRelationship(rels, number, "worksheet", file);
  }
  types += "</Types>";
  workbook += "</sheets></workbook>";
  // Styles take the id after the last sheet: with three sheets, rId1 to rId3 are the sheets and
  // rId4 the styles.
  appendRelationship(rels, sheets.size() + 1, "styles", "styles.xml");
  rels += "</Relationships>";

  // These parts list every sheet, so they are complete only after the loop.
  if (Error e = zip.add("[Content_Types].xml", types)) return e;
  if (Error e = zip.add("_rels/.rels", packageRelsXML(kDecl))) return e;
  if (Error e = zip.add("xl/workbook.xml", workbook)) return e;
  if (Error e = zip.add("xl/_rels/workbook.xml.rels", rels)) return e;
  if (Error e = zip.add("xl/styles.xml", stylesXML())) return e;
  return zip.finish().err;
}

Error writeWorkbook(const std::string& path, const std::vector<workbookSheet>& sheets,
                    std::vector<workbookSheet>* owned) {
  // Refused before the file at path is touched.
  if (sheets.empty()) return Error::New("no data");
  try {
    return writeFileAtomicallyWith(
        path,
        [&](FileSink& file) {
          FileZipOutput output(file);
          ZipWriter zip(output);
          // The writing function returns nothing, so the error leaves it as an exception and
          // becomes an ordinary return value again in the catch below.
          if (Error e = writeWorkbookInto(zip, sheets, owned)) throw PackageFailure{e};
        },
        0644);
  } catch (const PackageFailure& f) {
    return f.err;
  }
}

}  // namespace

Error writeWorkbookXLSX(const std::string& path, const std::vector<workbookSheet>& sheets) {
  return writeWorkbook(path, sheets, nullptr);
}

Error writeWorkbookXLSX(const std::string& path, std::vector<workbookSheet>&& sheets) {
  // Both arguments are the same list, one for reading and one for freeing. After a failure the
  // sheets already written have lost their rows too.
  return writeWorkbook(path, sheets, &sheets);
}

Error exportSimpleXLSX(const std::string& path, const std::vector<std::string>& headers,
                       const std::vector<std::vector<std::string>>& rows) {
  ZipWriter zip;
  std::string types = contentTypesStart(kDeclStandalone);
  appendOverride(types, "/xl/workbook.xml", kWorkbookType);
  appendOverride(types, "/xl/worksheets/sheet1.xml", kWorksheetType);
  appendOverride(types, "/xl/styles.xml", kStylesType);
  types += "</Types>";
  std::string workbook = workbookStart();
  // Sheet number 1 pairs with rId1 below, so the styles take rId2.
  appendSheetEntry(workbook, "Sheet1", 1);
  workbook += "</sheets></workbook>";
  std::string rels = relationshipsStart(kDeclStandalone);
  appendRelationship(rels, 1, "worksheet", "worksheets/sheet1.xml");
  appendRelationship(rels, 2, "styles", "styles.xml");
  rels += "</Relationships>";

  if (Error e = zip.add("[Content_Types].xml", types)) return e;
  if (Error e = zip.add("_rels/.rels", packageRelsXML(kDeclStandalone))) return e;
  if (Error e = zip.add("xl/workbook.xml", workbook)) return e;
  if (Error e = zip.add("xl/_rels/workbook.xml.rels", rels)) return e;
  if (Error e = zip.add("xl/styles.xml", stylesXML())) return e;
  auto rowAt = [&](size_t r) -> const std::vector<std::string>& { return rows[r]; };
  if (Error e = addWorksheet(zip, "xl/worksheets/sheet1.xml", headers, rows.size(), rowAt, kSingleSheetForm)) return e;
  // The first point at which path is written; an earlier failure leaves it as it was.
  return writePackage(path, zip);
}

}  // namespace zv
