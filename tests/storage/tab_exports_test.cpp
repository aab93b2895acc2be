/*
 * These tests cover the spreadsheet exports and the choice of rows for each tab. The workbook
 * tests write a file, open the package again and compare its parts as text, so the order of
 * elements and attributes counts, not just the cell values. The last test needs no file: it builds
 * pages that differ from a neutral one in a single property and checks which of them each tab name
 * selects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/tab_exports.h"
#include "storage/xlsx_package.h"
#include "storage/xlsx_test_support.h"

using namespace zv;
using namespace zv::testing_support;

namespace {

constexpr const char* kDeclStandalone = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// The letter takes two bytes in UTF-8, so a text of n characters is 2n bytes long. This tells a
// limit in characters from one in bytes.
std::string cyr(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "ж";
  return s;
}

// A neutral page that the filtering tabs leave out: its title has 22 characters, its description
// 80, and all five security headers are set. A test changes one field to bring it into one tab.
PageResult page(const std::string& url) {
  PageResult p;
  p.URL = url;
  p.Status = 200;
  p.Title = "A title of fair length";
  p.Desc = std::string(80, 'd');
  p.HSTS = p.CSP = p.XFrame = p.XContent = p.Referrer = "set";
  return p;
}

std::vector<std::string> urls(const std::vector<PageResult>& rows) {
  std::vector<std::string> out;
  for (const auto& p : rows) out.push_back(p.URL);
  return out;
}

}  // namespace

TEST(CompareWorkbook, EmptyComparisonHasHeaderRowWidthsAndFilter) {
  TestFolder dir;
  const std::string path = dir.file("c_compare.xlsx");
  ASSERT_FALSE(exportCompareXLSX(path, {}));
  EXPECT_EQ(permissionBits(path), 0644u);
  const auto pkg = readPackage(path);
  // The parts are collected in package order, because the comparison below fixes their sequence as
  // well as their names.
  std::vector<std::string> order;
  for (const auto& e : pkg.entries) {
    order.push_back(e.name);
    // Method 8 is deflate. The zero time and date mean the entries carry no moment of writing.
    EXPECT_EQ(e.method, 8);
    EXPECT_EQ(e.dosTime, 0);
    EXPECT_EQ(e.dosDate, 0);
    EXPECT_EQ(e.data.rfind(kDeclStandalone, 0), 0u) << e.name;
  }
  EXPECT_EQ(order, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                             "xl/worksheets/sheet1.xml"}));
  EXPECT_NE(partText(pkg, "[Content_Types].xml")
                .find("<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                      "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                      "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>"),
            std::string::npos);
  // The r:id here has to match the rId1 that the relationships part points at the worksheet, or
  // the sheet could not be found.
  EXPECT_NE(partText(pkg, "xl/workbook.xml").find("<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"),
            std::string::npos);
  EXPECT_NE(partText(pkg, "xl/_rels/workbook.xml.rels")
                .find("<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/></Relationships>"),
            std::string::npos);
  const std::string sheet = partText(pkg, "xl/worksheets/sheet1.xml");
  // Without a sheetViews element there is no frozen header row.
  EXPECT_EQ(sheet.find("sheetViews"), std::string::npos);
  // The widths follow from the header texts: 1.1 per character plus 3, and at least 8. "Change"
  // has 6 characters and gives 9.6, "Severity" has 8 and gives 11.8, while "URL" would give 6.3
  // and is raised to 8.0. The cols element has to come before sheetData in a worksheet.
  EXPECT_EQ(sheet.rfind(std::string(kDeclStandalone) +
                            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cols>"
                            "<col min=\"1\" max=\"1\" width=\"8.0\" customWidth=\"1\"/>"
                            "<col min=\"2\" max=\"2\" width=\"9.6\" customWidth=\"1\"/>"
                            "<col min=\"3\" max=\"3\" width=\"8.5\" customWidth=\"1\"/>"
                            "<col min=\"4\" max=\"4\" width=\"9.6\" customWidth=\"1\"/>"
                            "<col min=\"5\" max=\"5\" width=\"8.5\" customWidth=\"1\"/>"
                            "<col min=\"6\" max=\"6\" width=\"11.8\" customWidth=\"1\"/></cols><sheetData>",
                        0),
            0u);
  // With no data rows the filter covers the header row alone, from A1 to F1.
  EXPECT_NE(sheet.find("</row></sheetData><autoFilter ref=\"A1:F1\"/></worksheet>"), std::string::npos);
  EXPECT_EQ(sheetCells(sheet).rows,
            (std::vector<std::vector<std::string>>{{"URL", "Change", "Field", "Before", "After", "Severity"}}));
}

TEST(CompareWorkbook, RowsInFieldOrderAndLongTextsCapWidthAt70) {
  TestFolder dir;
  const std::string path = dir.file("c.xlsx");
  // By the width rule seen above, 300 and 90 characters would give 333 and 102, so both columns
  // hit the cap of 70.
  CompareRow r{"https://s/", "changed", "title", std::string(300, 'b'), std::string(90, 'a'), "high"};
  ASSERT_FALSE(exportCompareXLSX(path, {r}));
  const std::string sheet = partText(readPackage(path), "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<col min=\"4\" max=\"4\" width=\"70.0\" customWidth=\"1\"/>"
                       "<col min=\"5\" max=\"5\" width=\"70.0\" customWidth=\"1\"/>"),
            std::string::npos);
  // Only the width is capped: the cells still hold the full texts, in the order of the struct's
  // fields.
  EXPECT_EQ(dataRows(sheet), (std::vector<std::vector<std::string>>{{r.URL, r.Change, r.Field, r.Before, r.After, r.Severity}}));
}

TEST(SimpleWorkbook, RowsFilledUpOrCutToTheHeaderCount) {
  TestFolder dir;
  const std::string path = dir.file("s.xlsx");
  // Two headers fix the row length at two. The first row gets an empty second cell, and the third
  // value of the other row is dropped.
  ASSERT_FALSE(exportSimpleXLSX(path, {"A", "B"}, {{"1"}, {"1", "2", "3-not-written"}}));
  const std::string sheet = partText(readPackage(path), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(dataRows(sheet), (std::vector<std::vector<std::string>>{{"1", ""}, {"1", "2"}}));
  EXPECT_EQ(sheet.find("3-not-written"), std::string::npos);
  // An export into a folder that does not exist returns an error.
  EXPECT_TRUE(exportSimpleXLSX("/nonexistent-folder-zv/s.xlsx", {"A"}, {}));

  // No headers: no cells, and neither an empty cols element (which spreadsheet programs
  // reject) nor a filter.
  ASSERT_FALSE(exportSimpleXLSX(path, {}, {{"x"}}));
  // Both rows are still written, the header as row 1 and the data as row 2. They are empty because
  // "x" is cut to a header count of zero.
  const std::string bare = partText(readPackage(path), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(bare, std::string(kDeclStandalone) +
                      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                      "<row r=\"1\"></row><row r=\"2\"></row></sheetData></worksheet>");
}

TEST(TabRows, EachTabSelectsItsPages) {
  PageResult plain = page("https://s/plain");
  PageResult amp = page("https://s/amp");
  amp.AMPHTML = "https://s/amp.html";
  PageResult img = page("https://s/img");
  img.ImgCount = 1;
  // Either image counter is enough for the images tab: this page has only ImgCount set, the next
  // one only ImgNoAlt.
  PageResult noAlt = page("https://s/noalt");
  noAlt.ImgNoAlt = 1;
  PageResult t9 = page("https://s/t9");
  // Titles are tested on both sides of each limit: 10 to 70 characters are fine, 9 and 71 are not.
  // In bytes these nine letters are 18 and would pass a lower limit of 10, while the 70 letters
  // are 140 and would break the upper one.
  t9.Title = cyr(9);
  PageResult t10 = page("https://s/t10");
  t10.Title = cyr(10);
  PageResult t70 = page("https://s/t70");
  t70.Title = cyr(70);
  PageResult t70b = t70;  // shared titles do not count here
  t70b.URL = "https://s/t70b";
  PageResult t71 = page("https://s/t71");
  t71.Title = cyr(71);
  PageResult noTitle = page("https://s/notitle");
  // A missing title is reported along with those of the wrong length.
  noTitle.Title = "";
  PageResult d49 = page("https://s/d49");
  // Descriptions are handled the same way with limits of 50 and 170, both still acceptable.
  d49.Desc = cyr(49);
  PageResult d50 = page("https://s/d50");
  d50.Desc = cyr(50);
  PageResult d170 = page("https://s/d170");
  d170.Desc = cyr(170);
  PageResult d171 = page("https://s/d171");
  d171.Desc = cyr(171);
  PageResult href = page("https://s/href");
  href.Hreflang = "ru";
  PageResult prev = page("https://s/prev");
  // One direction is enough for the pagination tab, so this page has only a previous link and the
  // next page only a following one.
  prev.RelPrev = "https://s/1";
  PageResult next = page("https://s/next");
  next.RelNext = "https://s/3";
  PageResult schema = page("https://s/schema");
  // The flag and the list of types each count alone as structured data.
  schema.HasSchema = true;
  PageResult types = page("https://s/types");
  types.SchemaTypes = "Article";
  // The security headers are all set here, so the plain http scheme alone puts this page into the
  // security tab.
  PageResult insecure = page("http://s/insecure");

  // The rows of a tab keep this order, which the expected lists below rely on.
  const std::vector<PageResult> internal = {plain, amp, img, noAlt, t9,   t10,  t70,    t70b,  t71,   noTitle,
                                            d49,   d50, d170, d171, href, prev, next, schema, types, insecure};
  const std::vector<PageResult> external = {page("https://x/1"), page("https://x/2")};
  std::vector<std::string> all = urls(internal);

  struct Case {
    std::string tab;
    std::vector<std::string> want;
  };
  // Tab names are trimmed and compared without regard to case, as "  TITLES \t" and "Security"
  // show. A name without a filter, even an unknown or empty one, gives all internal pages rather
  // than none.
  const std::vector<Case> cases = {
      {"amp", {"https://s/amp"}},
      {"images", {"https://s/img", "https://s/noalt"}},
      {"titles", {"https://s/t9", "https://s/t71", "https://s/notitle"}},
      {"  TITLES \t", {"https://s/t9", "https://s/t71", "https://s/notitle"}},
      {"descriptions", {"https://s/d49", "https://s/d171"}},
      {"external", {"https://x/1", "https://x/2"}},
      {"hreflang", {"https://s/href"}},
      {"pagination", {"https://s/prev", "https://s/next"}},
      {"structured", {"https://s/schema", "https://s/types"}},
      {"Security", {"http://s/insecure"}},
      {"response", all},
      {"canonicals", all},
      {"no-such-tab", all},
      {"", all},
  };
  for (const auto& c : cases) EXPECT_EQ(urls(exportTabRows(c.tab, internal, external)), c.want) << c.tab;
  // The external tab reads only the second list, so it works without internal pages.
  EXPECT_EQ(urls(exportTabRows("external", {}, external)), (std::vector<std::string>{"https://x/1", "https://x/2"}));
  // The fallback to all pages means the internal ones: external rows do not fill in when that list
  // is empty.
  EXPECT_TRUE(exportTabRows("response", {}, external).empty());
}
