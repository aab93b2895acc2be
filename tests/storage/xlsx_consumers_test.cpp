// The workbooks as real spreadsheet programs read them: LibreOffice converts every sheet to CSV,
// openpyxl reads the cells, fonts, panes, widths and filters. Both are started here, LibreOffice
// headless with a private profile folder and a time-out.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "storage/tab_exports.h"
#include "storage/test_folder.h"
#include "storage/xlsx_workbook.h"
#include "support/child_process.h"
#include "support/office_convert.h"

using namespace zv;
using namespace zv::testing_support;

namespace {

// U+FFFD, the replacement character, in UTF-8. The expected title below has it where the source
// text cannot be stored as it is.
const std::string kFFFD = "\xEF\xBF\xBD";

// Comma-separated cells with double quotes, as LibreOffice writes them.
std::vector<std::vector<std::string>> parseCSV(const std::string& text) {
  // One row is open from the start, so rows.back() is valid at each step. Text that is empty or
  // ends in a line break leaves this last row without cells, and it is dropped at the end.
  std::vector<std::vector<std::string>> rows(1);
  std::string cell;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote inside a quoted cell stands for one quote: "a""b" gives a"b. It must be
      // tested before the single quote, which closes the cell.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
      // Inside quotes, commas and line breaks are data. The Issues sheet depends on this, as its
      // URL cell holds several lines.
      continue;
    }
    if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      rows.back().push_back(cell);
      cell.clear();
    } else if (c == '\n' || c == '\r') {
      // Takes CR LF as one row end; otherwise the LF would add a row holding one empty cell.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      rows.back().push_back(cell);
      cell.clear();
      rows.emplace_back();
    } else {
      cell += c;
      any = true;
    }
  }
  // Keeps a last row that has no line break after it. For "a," the cell is empty but the row is
  // not, so the second, empty cell is still added.
  if (!cell.empty() || !rows.back().empty()) rows.back().push_back(cell);
  if (rows.back().empty()) rows.pop_back();
  (void)any;
  return rows;
}

// Every sheet of the package as CSV, by sheet name.
std::map<std::string, std::vector<std::vector<std::string>>> libreOfficeSheets(const TestFolder& dir,
                                                                              const std::string& xlsx) {
  std::map<std::string, std::vector<std::vector<std::string>>> out;
  const std::string outDir = dir.file("csv");
  std::filesystem::create_directories(outDir);
  const std::optional<ChildResult> converted = runOfficeConversion(
      dir.path(),
      {"--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1", "--outdir",
       outDir, xlsx},
      std::chrono::seconds(180));
  // With no conversion result the map is empty, and the size assertion in the calling test then
  // stops it.
  if (!converted) return out;
  const ChildResult& r = *converted;
  EXPECT_FALSE(r.timedOut) << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The converter is expected to write one file per sheet, named workbook, dash, sheet:
  // site_full-Internal.csv is stored under "Internal". Files with another prefix are passed over.
  const std::string stem = std::filesystem::path(xlsx).stem().string() + "-";
  for (const auto& entry : std::filesystem::directory_iterator(outDir)) {
    std::string name = entry.path().stem().string();
    if (name.rfind(stem, 0) != 0) continue;
    out[name.substr(stem.size())] = parseCSV(readFile(entry.path().string()));
  }
  EXPECT_FALSE(out.empty()) << r.output;
  return out;
}

// Loads the workbook named by the first argument and writes its findings as JSON to the second.
// Per sheet it gathers cell types, fonts of the header and of the data rows separately, column
// widths, filter, pane and the first three rows. Values are cut to 200 characters, so long cells
// must be checked through LibreOffice instead. The slice needs text cells; a number would end the
// script with an error. Sets are sorted into lists because JSON has no set type.
constexpr const char* kReader = R"PY(
import json, sys
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "per": {}}
for ws in wb.worksheets:
    types = set()
    header = []
    data_bold = False
    data_fonts = set()
    rows = []
    for r, row in enumerate(ws.iter_rows(), start=1):
        vals = []
        for c in row:
            types.add(c.data_type)
            vals.append((c.value if c.value is not None else "")[:200])
            if r == 1:
                header.append([c.font.b, c.font.name, float(c.font.sz)])
            else:
                data_bold = data_bold or bool(c.font.b)
                data_fonts.add("%s %s" % (c.font.name, float(c.font.sz)))
        if r <= 3:
            rows.append(vals)
    widths = {k: d.width for k, d in ws.column_dimensions.items()}
    out["per"][ws.title] = {
        "freeze": ws.freeze_panes, "filter": ws.auto_filter.ref, "widths": widths,
        "types": sorted(types), "header": header, "data_bold": data_bold,
        "data_fonts": sorted(data_fonts), "rows": rows, "max_row": ws.max_row}
with open(sys.argv[2], "w") as f:
    json.dump(out, f)
)PY";

// Writes the script into the test's folder, runs it and parses the JSON file it leaves. Without
// python3 the test is marked failed and a null value is returned, which the callers' is_object()
// assertion catches.
nlohmann::json openpyxlRead(const TestFolder& dir, const std::string& xlsx) {
  const std::string python = findProgram({"/usr/bin/python3"});
  if (python.empty()) {
    ADD_FAILURE() << "python3 is missing: run scripts/install-deps.sh";
    return {};
  }
  const std::string script = dir.file("read_xlsx.py");
  writeFile(script, kReader);
  const std::string result = dir.file("read_xlsx.json");
  const ChildResult r = runChild({python, script, xlsx, result}, std::chrono::seconds(120));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // With exceptions turned off, bad or empty text gives a discarded value. A script that died
  // before writing its result thus shows up as a failed expectation along with its output.
  nlohmann::json j = nlohmann::json::parse(readFile(result), nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.output;
  return j;
}

// H1 is filled in, so pages made here stay off the H1 sheet, and the content type carries a
// charset so that its removal can be seen.
PageResult page(const std::string& url, int64_t status = 200) {
  PageResult p;
  p.URL = url;
  p.Status = status;
  p.Title = "Главная страница сайта";
  p.Desc = "Описание";
  p.H1 = "H";
  p.H2Count = 1;
  p.ContentType = "text/html; charset=utf-8";
  return p;
}

// One external page and one redirect issue are enough to bring in the two optional sheets, for 20
// in all. The odd page carries the difficult values: markup characters, bytes that are not valid
// UTF-8 and a description over the cell limit.
workbookSource sampleCrawl() {
  workbookSource src;
  src.Site.BaseURL = "https://s/";
  src.Site.PSStatus = "skipped";
  PageResult odd = page("https://s/odd?a=1&b=<2>");
  // The literal is split after \xFF and \x01 because the next letters, b and c, are hex digits and
  // would be read as part of the escape.
  odd.Title = "bad\xFF" "byte\x01" "ctl\xEF\xBF\xBF" "nonchar\nline <&> Привет";
  odd.Desc = std::string(40000, 'w');
  odd.Status = 404;
  src.Internal = {page("https://s/"), odd, page("https://s/moved", 301)};
  src.External = {page("https://other/x")};
  LinkRecord l;
  l.Source = "https://s/";
  l.Target = "https://s/odd?a=1&b=<2>";
  l.Anchor = "ссылка";
  l.IsInternal = true;
  src.Links = {l};
  IssueRecord i;
  i.Code = "missing_h1";
  i.Title = "Нет H1";
  i.URLs = {"https://s/a", "https://s/b"};
  i.Count = 2;
  src.Issues = {i};
  RedirectIssue ri;
  ri.URL = "https://s/moved";
  ri.Chain = {"https://s/moved", "https://s/"};
  src.RedirectIssues = {ri};
  return src;
}

// The stray byte FF and the noncharacter U+FFFF are each replaced by U+FFFD, the control character
// 01 is dropped, and the line break and markup characters survive. It is built from kFFFD, which
// must therefore be defined earlier in the file.
const std::string kOddTitle = "bad" + kFFFD + "byte" + "ctl" + kFFFD + "nonchar\nline <&> Привет";

}  // namespace

TEST(SpreadsheetConsumers, LibreOfficeReadsEverySheetOfTheAuditWorkbook) {
  TestFolder dir;
  const std::string path = dir.file("site_full.xlsx");
  // The export returns an error object that tests true on failure, so false means the file was
  // written.
  ASSERT_FALSE(exportAuditXLSX(path, sampleCrawl()));
  auto sheets = libreOfficeSheets(dir, path);
  ASSERT_EQ(sheets.size(), 20u);
  for (const char* name : {"Summary", "Internal", "404", "301-302 Redirects", "500", "Security", "Duplicates", "Titles",
                           "Descriptions", "H1", "H2", "Images", "Links", "Issues", "Canonicals", "Hreflang", "Sitemap",
                           "PageSpeed", "External", "Redirect Chains"}) {
    EXPECT_TRUE(sheets.count(name)) << name;
  }
  const auto& internal = sheets["Internal"];
  // The header and the three internal pages, in crawl order: the odd page is row 2.
  ASSERT_EQ(internal.size(), 4u);
  EXPECT_EQ(internal[0][0], "URL");
  EXPECT_EQ(internal[0][18], "In Sitemap");
  EXPECT_EQ(internal[2][0], "https://s/odd?a=1&b=<2>");
  EXPECT_EQ(internal[2][3], kOddTitle);
  // The 40,000 characters of the description are cut to 32,767, the most a cell may hold.
  EXPECT_EQ(internal[2][5], std::string(32767, 'w'));
  EXPECT_EQ(internal[2][17], "text/html");
  EXPECT_EQ(internal[1][3], "Главная страница сайта");
  EXPECT_EQ(sheets["404"].size(), 2u);
  EXPECT_EQ(sheets["404"][1][0], "https://s/odd?a=1&b=<2>");
  // Row 0 is the header and row 1 the base URL, which puts the page count in row 2.
  EXPECT_EQ(sheets["Summary"][2], (std::vector<std::string>{"Internal pages", "3"}));
  EXPECT_EQ(sheets["Links"][1][2], "ссылка");
  EXPECT_EQ(sheets["Issues"][1][7], "https://s/a\nhttps://s/b");
  EXPECT_EQ(sheets["Redirect Chains"][1][4], "https://s/moved -> https://s/");
  // Each sample page has an H1, so the sheet is present with its header alone.
  EXPECT_EQ(sheets["H1"].size(), 1u);
  EXPECT_EQ(sheets["H1"][0], (std::vector<std::string>{"URL", "Status", "H1"}));
}

TEST(SpreadsheetConsumers, OpenpyxlReadsStringsFontsPanesWidthsAndFilters) {
  TestFolder dir;
  const std::string path = dir.file("site_full.xlsx");
  ASSERT_FALSE(exportAuditXLSX(path, sampleCrawl()));
  const nlohmann::json j = openpyxlRead(dir, path);
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["sheets"].size(), 20u);
  EXPECT_EQ(j["sheets"][0], "Summary");
  EXPECT_EQ(j["sheets"][19], "Redirect Chains");
  for (const auto& [name, s] : j["per"].items()) {
    // "s" is openpyxl's type for text; a cell stored as a number would add "n" to the list.
    EXPECT_EQ(s["types"], nlohmann::json::array({"s"})) << name;
    EXPECT_EQ(s["freeze"], "A2") << name;
    for (const auto& h : s["header"]) EXPECT_EQ(h, nlohmann::json::array({true, "Arial", 9.0})) << name;
    EXPECT_FALSE(s["data_bold"].get<bool>()) << name;
    // A sheet with only a header has no data fonts to compare.
    if (s["max_row"].get<int>() > 1) {
      EXPECT_EQ(s["data_fonts"], nlohmann::json::array({"Arial 9.0"})) << name;
    }
  }
  const auto& internal = j["per"]["Internal"];
  EXPECT_EQ(internal["filter"], "A1:S1");
  // The audit widths expected here fit 1.05 per character plus 3, held between 9 and 72: 23 × 1.05
  // + 3 = 27.15, written as 27.2. The 40,000-character description in F reaches the upper bound.
  EXPECT_EQ(internal["widths"]["A"], 27.2);  // "https://s/odd?a=1&b=<2>": 23 characters
  EXPECT_EQ(internal["widths"]["E"], 12.5);
  EXPECT_EQ(internal["widths"]["F"], 72.0);
  EXPECT_EQ(internal["rows"][2][3], kOddTitle);
  EXPECT_EQ(j["per"]["H1"]["filter"], "A1:C1");
  // "URL" would give 3 × 1.05 + 3 = 6.15, which is raised to the lower bound of 9.
  EXPECT_EQ(j["per"]["H1"]["widths"]["A"], 9.0);
  EXPECT_EQ(j["per"]["Summary"]["rows"][1], nlohmann::json::array({"Base URL", "https://s/"}));
}

TEST(SpreadsheetConsumers, CompareWorkbookReadsBackWithoutAPane) {
  TestFolder dir;
  const std::string path = dir.file("site_compare.xlsx");
  std::vector<CompareRow> rows = {{"https://s/", "changed", "title", "Старый <заголовок>", "Новый & лучший", "medium"},
                                  {"https://s/x", "new", "", "", std::string(300, 'n'), "low"}};
  ASSERT_FALSE(exportCompareXLSX(path, rows));
  auto sheets = libreOfficeSheets(dir, path);
  ASSERT_EQ(sheets.size(), 1u);
  const auto& sheet = sheets.begin()->second;
  ASSERT_EQ(sheet.size(), 3u);
  EXPECT_EQ(sheet[0], (std::vector<std::string>{"URL", "Change", "Field", "Before", "After", "Severity"}));
  EXPECT_EQ(sheet[1], (std::vector<std::string>{"https://s/", "changed", "title", "Старый <заголовок>", "Новый & лучший", "medium"}));

  const nlohmann::json j = openpyxlRead(dir, path);
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["sheets"], nlohmann::json::array({"Sheet1"}));
  const auto& s = j["per"]["Sheet1"];
  // Unlike the audit sheets, this one has no frozen header row; openpyxl gives None, which becomes
  // null in JSON.
  EXPECT_TRUE(s["freeze"].is_null());
  EXPECT_EQ(s["filter"], "A1:F1");
  EXPECT_EQ(s["types"], nlohmann::json::array({"s"}));
  // Compare widths fit another scale, 1.1 per character plus 3 with a top of 70: 11 characters
  // give 15.1. In F the header "Severity" is longer than its values, and its 8 characters give
  // 11.8.
  EXPECT_EQ(s["widths"]["A"], 15.1);  // 11 characters
  EXPECT_EQ(s["widths"]["E"], 70.0);
  EXPECT_EQ(s["widths"]["F"], 11.8);
  for (const auto& h : s["header"]) EXPECT_EQ(h, nlohmann::json::array({true, "Arial", 9.0}));
}
