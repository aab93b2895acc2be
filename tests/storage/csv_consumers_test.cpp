// The CSV exports as real consumers read them: Python's csv module reads each file strictly as
// UTF-8, and LibreOffice (headless, a private profile folder, formulas evaluated on import as a
// user's spreadsheet does) turns it into a workbook in which no crawled text became a formula.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "state/types.h"
#include "storage/csv.h"
#include "storage/exports.h"
#include "storage/test_folder.h"
#include "support/child_process.h"
#include "support/office_convert.h"

using namespace zv;
using namespace zv::testing_support;

namespace {

// The UTF-8 bytes of U+FFFD, the replacement character. The cases below expect one of it for each
// invalid byte, not one for a whole broken sequence.
const std::string kFFFD = "\xEF\xBF\xBD";

struct Hostile {
  std::string text;     // as crawled
  std::string written;  // the cell a reader gets back
};

// Crawled text as a hostile or careless page gives it.
const std::vector<Hostile>& hostileTexts() {
  // The first six texts open with =, +, -, @, tab or carriage return and gain a leading
  // apostrophe. An encoded surrogate, which strict UTF-8 forbids, turns into three replacement
  // characters, one per byte. The text that starts with two bad bytes gets no apostrophe, because
  // after the replacement its = is no longer first. Plain signed numbers such as -5 stay as they
  // are, so they still read as numbers.
  static const std::vector<Hostile> cases = {
      {"=HYPERLINK(\"http://127.0.0.1:9/\",\"click\")", "'=HYPERLINK(\"http://127.0.0.1:9/\",\"click\")"},
      {"+SUM(1,2)", "'+SUM(1,2)"},
      {"-2+3", "'-2+3"},
      {"@SUM(1+1)", "'@SUM(1+1)"},
      {"\t=1+1", "'\t=1+1"},
      {"\r=1+1", "'\r=1+1"},
      {"Title \xED\xA0\x80 end", "Title " + kFFFD + kFFFD + kFFFD + " end"},
      {"\xFF\xFE=x", kFFFD + kFFFD + "=x"},
      {"a = b", "a = b"},
      {"-5", "-5"},
      {"+1.5", "+1.5"},
  };
  return cases;
}

// Takes the CSV path and the path of a JSON file to write. The utf-8-sig codec drops the byte
// order mark, which would otherwise stick to the first header cell, and newline="" keeps a
// carriage return inside a cell from being translated, which the "\r=1+1" case relies on.
constexpr const char* kCSVReader = R"PY(
import csv, json, sys
with open(sys.argv[1], encoding="utf-8-sig", errors="strict", newline="") as f:
    rows = list(csv.reader(f, delimiter=";", quotechar='"', strict=True))
with open(sys.argv[2], "w") as f:
    json.dump(rows, f)
)PY";

// Lists each non-empty cell of the active sheet as a pair of type and text. openpyxl loads
// formulas as formulas by default, with data type "f", so an imported formula shows up here
// instead of its computed value.
constexpr const char* kWorkbookReader = R"PY(
import json, sys
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
cells = []
for row in wb.active.iter_rows():
    for c in row:
        if c.value is not None:
            cells.append([c.data_type, str(c.value)])
with open(sys.argv[2], "w") as f:
    json.dump(cells, f)
)PY";

// The tag names both the script and its output, so calls that share a folder need different tags.
// Without python3 the result is a null value, which the callers' is_array() check turns into a
// stop.
nlohmann::json runPython(const TestFolder& dir, const char* script, const std::string& in, const std::string& tag) {
  const std::string python = findProgram({"/usr/bin/python3"});
  if (python.empty()) {
    ADD_FAILURE() << "python3 is missing: run scripts/install-deps.sh";
    return {};
  }
  const std::string file = dir.file(tag + ".py");
  writeFile(file, script);
  const std::string out = dir.file(tag + ".json");
  const ChildResult r = runChild({python, file, in, out}, std::chrono::seconds(120));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // With exceptions switched off, missing or broken output becomes a discarded value and a test
  // failure that shows the child's output, instead of a throw.
  nlohmann::json j = nlohmann::json::parse(readFile(out), nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.output;
  return j;
}

// The CSV as LibreOffice imports it (";" between cells, UTF-8, formulas evaluated), saved as a
// workbook.
std::string libreOfficeImport(const TestFolder& dir, const std::string& csv) {
  const std::string outDir = dir.file("lo-out");
  std::filesystem::create_directories(outDir);
  const std::optional<ChildResult> converted = runOfficeConversion(
      dir.path(),
      {"--infilter=CSV:59,34,76,1,,0,false,true,false,false,false,-1,true", "--convert-to", "xlsx", "--outdir", outDir,
       csv},
      std::chrono::seconds(180));
  if (!converted) return {};
  const ChildResult& r = *converted;
  EXPECT_FALSE(r.timedOut) << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The result is named after the CSV's stem, so site_full.csv becomes site_full.xlsx, and inputs
  // with different stems can share the folder.
  return outDir + "/" + std::filesystem::path(csv).stem().string() + ".xlsx";
}

}  // namespace

TEST(CSVCell, FormulaGuardRule) {
  // A sign is left alone only before a plain decimal number: "-3" and "-0.25" pass, while "-",
  // "-.", "--1" and "-1e5" are guarded. Only the first character can call for a guard, so " =1"
  // and "1-2" need none.
  const struct {
    const char* text;
    bool guarded;
  } cases[] = {
      {"=1", true},   {"+x", true},   {"-x", true},     {"@x", true},    {"\tx", true}, {"\rx", true},
      {"=", true},    {"-", true},    {"+", true},      {"-.", true},    {"--1", true}, {"-1e5", true},
      {"", false},    {" =1", false},   {"a=1", false},  {"1-2", false},
      {"-3", false},  {"+7", false},  {"-0.25", false}, {"12", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(csvNeedsFormulaGuard(c.text), c.guarded);
    // rfind from position 0 is a prefix test. A cell opens with a double quote, so a guard shows
    // as a quote followed by an apostrophe.
    EXPECT_EQ(csvCell(c.text).rfind("\"'", 0) == 0, c.guarded) << csvCell(c.text);
  }
}

TEST(CSVConsumers, HostileTitlesReadAsTextByPythonAndLibreOffice) {
  TestFolder dir;
  std::vector<PageResult> pages;
  std::vector<LinkRecord> links;
  // The same text goes into a page title and a link anchor, so one set of expectations serves both
  // exports.
  for (size_t i = 0; i < hostileTexts().size(); ++i) {
    PageResult p;
    p.URL = "http://127.0.0.1:9/p" + std::to_string(i);
    p.Status = 200;
    p.Title = hostileTexts()[i].text;
    pages.push_back(p);
    LinkRecord l;
    l.Source = p.URL;
    l.Target = p.URL + "/next";
    l.Anchor = hostileTexts()[i].text;
    links.push_back(l);
  }
  const std::string full = dir.file("site_full.csv");
  const std::string tab = dir.file("site_links.csv");
  ASSERT_FALSE(exportCSV(full, pages));
  ASSERT_FALSE(exportLinksCSV(tab, links));

  for (const std::string& csv : {full, tab}) {
    SCOPED_TRACE(csv);
    const nlohmann::json rows = runPython(dir, kCSVReader, csv, std::filesystem::path(csv).stem().string() + "-py");
    ASSERT_TRUE(rows.is_array());
    // One row per case plus the header: a carriage return inside a quoted cell must not split its
    // row.
    ASSERT_EQ(rows.size(), hostileTexts().size() + 1);
    std::vector<std::string> got;
    // Row 0 is the header, so row i belongs to case i - 1.
    for (size_t i = 1; i < rows.size(); ++i) {
      for (const auto& cell : rows[i]) {
        const std::string c = cell.get<std::string>();
        if (c == hostileTexts()[i - 1].written) got.push_back(c);
      }
    }
    EXPECT_EQ(got.size(), hostileTexts().size()) << rows.dump();

    const std::string xlsx = libreOfficeImport(dir, csv);
    const nlohmann::json cells = runPython(dir, kWorkbookReader, xlsx, std::filesystem::path(csv).stem().string() + "-lo");
    ASSERT_TRUE(cells.is_array());
    size_t hyperlinks = 0;
    for (const auto& c : cells) {
      EXPECT_NE(c[0].get<std::string>(), "f") << "a formula: " << c[1].get<std::string>();
      if (c[1].get<std::string>().find("HYPERLINK") != std::string::npos) ++hyperlinks;
    }
    // Only the first case contains HYPERLINK. Finding it once shows that the text really reached
    // the workbook, since an empty sheet would also pass the loop above.
    EXPECT_EQ(hyperlinks, 1u) << cells.dump();
  }
}
