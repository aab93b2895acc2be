/*
 * Checks the audit workbook in stages: which pages land on which sheet, how records become rows of
 * text, how sheet names and column letters are formed, and the exact XML of the package. Tests
 * fill a workbookSource with page() records that pass the title, description, heading and security
 * checks, then change a few fields, so that a listed URL points to the changed field. Selections
 * are read from the sheets built in memory; package tests either inspect the XML string from
 * sheetXML or write a file and unzip it. The XML is compared as text, so a change in attribute
 * order or spacing fails too.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "storage/xlsx_test_support.h"
#include "storage/xlsx_workbook.h"

using namespace zv;
using namespace zv::testing_support;

namespace {

// Worksheets, the workbook part and the styles start with the standalone form; the content types
// and both relationship parts start with the plain one.
constexpr const char* kDeclStandalone = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Gives n characters in 2n bytes, so that a limit counted in bytes gives a different result from
// one counted in characters.
std::string cyr(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "ж";
  return s;
}

PageResult page(const std::string& url, int64_t status = 200) {
  PageResult p;
  p.URL = url;
  p.Status = status;
  p.Title = "A fine title for " + url;
  p.Desc = std::string(60, 'd') + url;
  p.H1 = "Heading";
  p.H2Count = 2;
  p.ContentType = "text/html";
  p.HSTS = p.CSP = p.XFrame = p.XContent = p.Referrer = "set";
  return p;
}

// The pointer refers into the given vector and holds only while that vector lives. A missing sheet
// gives null, which column() accepts.
const workbookSheet* sheetNamed(const std::vector<workbookSheet>& sheets, const std::string& name) {
  for (const auto& s : sheets) {
    if (s.Name == name) return &s;
  }
  return nullptr;
}

// Goes through rowCount() and row() instead of reading Rows directly, with one scratch vector for
// all rows; the cell is copied out before the next call can reuse it. A row too short for the
// column gives an empty string, and a null sheet gives no values, so a missing sheet fails against
// any non-empty expectation.
std::vector<std::string> column(const workbookSheet* s, size_t c) {
  std::vector<std::string> out;
  if (!s) return out;
  std::vector<std::string> scratch;
  for (size_t i = 0; i < s->rowCount(); ++i) {
    const auto& r = s->row(i, scratch);
    out.push_back(c < r.size() ? r[c] : "");
  }
  return out;
}

std::vector<std::string> names(const std::vector<workbookSheet>& sheets) {
  std::vector<std::string> out;
  for (const auto& s : sheets) out.push_back(s.Name);
  return out;
}

// Expected in this order for any crawl, with or without rows for a sheet. The names also serve as
// input to the sheet name test, which wants them unchanged.
const std::vector<std::string> kFixedSheets = {
    "Summary", "Internal", "404",   "301-302 Redirects", "500",   "Security",   "Duplicates", "Titles",  "Descriptions",
    "H1",      "H2",       "Images", "Links",            "Issues", "Canonicals", "Hreflang",   "Sitemap", "PageSpeed"};

}  // namespace

TEST(AuditWorkbookSheets, EighteenFixedSheetsThenExternalThenRedirectChains) {
  workbookSource src;
  src.Internal = {page("https://s/")};
  EXPECT_EQ(names(buildAuditWorkbookSheets(src)), kFixedSheets);

  // A redirect issue with no field set is enough; the sheet depends on the list not being empty.
  src.RedirectIssues = {RedirectIssue{}};
  auto withRedirects = kFixedSheets;
  withRedirects.push_back("Redirect Chains");
  EXPECT_EQ(names(buildAuditWorkbookSheets(src)), withRedirects);

  src.External = {page("https://other/")};
  // External comes before Redirect Chains even though the redirect issue was put into the source
  // first.
  auto all = kFixedSheets;
  all.push_back("External");
  all.push_back("Redirect Chains");
  EXPECT_EQ(names(buildAuditWorkbookSheets(src)), all);
}

TEST(AuditWorkbookSheets, TitleAndDescriptionSelectionCountsCharacters) {
  struct Case {
    std::string title;
    bool shared;
    bool listed;
  };
  // Lengths 10 and 70 are the inclusive ends of the accepted range, so 9 and 71 are listed. An
  // empty title is listed as well, and a title used by two pages is listed even when its length is
  // fine. As each letter takes two bytes, the 70-character case would be listed if bytes were
  // counted.
  const std::vector<Case> titles = {
      {cyr(9), false, true},  {cyr(10), false, false}, {cyr(70), false, false}, {cyr(71), false, true},
      {"", false, true},      {cyr(10), true, true},   {cyr(70), true, true},
  };
  for (const auto& c : titles) {
    workbookSource src;
    PageResult p = page("https://s/p");
    p.Title = c.title;
    src.Internal = {p, page("https://s/other")};
    // The second page normally has its own title; giving it the same one makes the text shared
    // without touching its length.
    if (c.shared) src.Internal[1].Title = c.title;
    const auto sheets = buildAuditWorkbookSheets(src);
    const auto urls = column(sheetNamed(sheets, "Titles"), 0);
    // Rows keep crawl order and the page under test comes first, so if it is selected at all it is
    // in row 0, even when the second page is listed too.
    const bool listed = !urls.empty() && urls[0] == "https://s/p";
    // Every non-empty title here is made of two-byte letters, so half the byte size is the length
    // in characters.
    EXPECT_EQ(listed, c.listed) << c.title.size() / 2 << " shared=" << c.shared;
    if (listed) {
      const auto& row = sheetNamed(sheets, "Titles")->Rows[0];
      EXPECT_EQ(row[3], std::to_string(c.title.size() / 2));
      // The number of pages using the title: 2 when shared, 1 when unique, and 0 for an empty
      // title, which is not counted as a text in use.
      EXPECT_EQ(row[4], c.title.empty() ? "0" : c.shared ? "2" : "1");
    }
  }

  struct DescCase {
    size_t len;
    bool shared;
    bool listed;
  };
  // The same scheme as for titles with the range 50 to 170: 49 and 171 are listed for their
  // length, 0 as missing, and the two shared cases in spite of a fitting length.
  const std::vector<DescCase> descs = {{49, false, true}, {50, false, false}, {170, false, false},
                                       {171, false, true}, {0, false, true},   {50, true, true},
                                       {170, true, true}};
  for (const auto& c : descs) {
    workbookSource src;
    PageResult p = page("https://s/p");
    p.Desc = cyr(c.len);
    src.Internal = {p, page("https://s/other")};
    if (c.shared) src.Internal[1].Desc = p.Desc;
    const auto sheets = buildAuditWorkbookSheets(src);
    const auto urls = column(sheetNamed(sheets, "Descriptions"), 0);
    const bool listed = !urls.empty() && urls[0] == "https://s/p";
    EXPECT_EQ(listed, c.listed) << c.len << " shared=" << c.shared;
    if (listed) {
      EXPECT_EQ(sheetNamed(sheets, "Descriptions")->Rows[0][3], std::to_string(c.len));
    }
  }
}

TEST(AuditWorkbookSheets, StatusSheetsAndSummaryCounts) {
  workbookSource src;
  src.Site.BaseURL = "https://s/";
  src.Site.PSMobilePerformance = 41;
  src.Site.PSPerformance = 88;
  src.Site.PSStatus = "ok";
  // Covers both sides of each status group, in an order that is deliberately not numeric, to show
  // that the sheets keep crawl order. Status 0 belongs to no group and adds only to the number of
  // internal pages.
  for (int64_t st : {200, 404, 410, 302, 301, 503, 500, 0}) src.Internal.push_back(page("https://s/" + std::to_string(st), st));
  src.Internal[0].Title = "";
  // The summary adds up images, not pages: 3 + 4 gives the 7 expected below.
  src.Internal[1].ImgNoAlt = 3;
  src.Internal[2].ImgNoAlt = 4;
  src.Links.resize(7);
  src.External = {page("https://x/")};
  const auto sheets = buildAuditWorkbookSheets(src);
  // This sheet takes status 404 alone, while the 4xx line of the summary also counts the 410 and
  // so says 2.
  EXPECT_EQ(column(sheetNamed(sheets, "404"), 0), std::vector<std::string>{"https://s/404"});
  EXPECT_EQ(column(sheetNamed(sheets, "301-302 Redirects"), 0),
            (std::vector<std::string>{"https://s/302", "https://s/301"}));
  // The server error sheet, despite its name, takes the 503 too, and lists it first because it was
  // crawled first.
  EXPECT_EQ(column(sheetNamed(sheets, "500"), 0), (std::vector<std::string>{"https://s/503", "https://s/500"}));

  // Comparing as a map shows a wrong value next to its label. A map sorts its keys, so the order
  // of the lines is checked separately through column().
  std::map<std::string, std::string> summary;
  for (const auto& r : sheetNamed(sheets, "Summary")->Rows) summary[r[0]] = r[1];
  const std::map<std::string, std::string> want = {
      {"Base URL", "https://s/"}, {"Internal pages", "8"},      {"External URLs", "1"},
      {"Links", "7"},             {"4xx", "2"},                 {"5xx", "2"},
      {"Redirects", "2"},         {"Missing Title", "1"},       {"Missing Description", "0"},
      {"Missing H1", "0"},        {"Images missing alt", "7"},  {"PageSpeed Mobile", "41"},
      {"PageSpeed Desktop", "88"}, {"PageSpeed Status", "ok"},  {"PageSpeed Error", ""}};
  EXPECT_EQ(summary, want);
  EXPECT_EQ(column(sheetNamed(sheets, "Summary"), 0),
            (std::vector<std::string>{"Base URL", "Internal pages", "External URLs", "Links", "4xx", "5xx",
                                      "Redirects", "Missing Title", "Missing Description", "Missing H1",
                                      "Images missing alt", "PageSpeed Mobile", "PageSpeed Desktop",
                                      "PageSpeed Status", "PageSpeed Error"}));
  EXPECT_EQ(sheetNamed(sheets, "PageSpeed")->Rows.size(), 14u);
}

TEST(AuditWorkbookSheets, PageColumnsAndTheOtherSelections) {
  PageResult p = page("https://s/a");
  // The type is cut at the semicolon without trimming, so the space before it stays in the
  // expected cell "text/html ".
  p.ContentType = "text/html ; charset=utf-8";
  p.Title = "Заголовок";
  p.Depth = 2;
  p.Inlinks = 5;
  p.Links = 9;
  p.LoadTime = 120;
  p.Size = 2048;
  p.InSitemap = true;
  p.H1 = "";
  p.H2Count = 0;
  p.ImgCount = 2;
  // The next page gets the same hash, which makes the two duplicates of each other; the third has
  // a hash of its own and must stay off the sheet.
  p.ContentHash = "h1";
  PageResult q = page("http://s/b");  // plain http: a security finding
  q.ContentHash = "h1";
  PageResult r = page("https://s/c");
  r.ContentType = "application/pdf";
  r.ContentHash = "h2";
  workbookSource src;
  src.Internal = {p, q, r};
  const auto sheets = buildAuditWorkbookSheets(src);

  const auto row = pageRow(p);
  ASSERT_EQ(row.size(), 19u);
  // Lengths are in characters: "Заголовок" is 9 though it takes 18 bytes, and the description is
  // 60 letters plus the 11 of the URL, 71. Numbers and booleans are turned into text, as all cells
  // are strings.
  EXPECT_EQ(row, (std::vector<std::string>{"https://s/a", "200", "", "Заголовок", "9", p.Desc, "71", "", "0", "0",
                                           "", "2", "5", "9", "120", "2048", "", "text/html ", "true"}));
  EXPECT_EQ(pageRow(r)[17], "application/pdf");

  EXPECT_EQ(column(sheetNamed(sheets, "Duplicates"), 0), (std::vector<std::string>{"https://s/a", "http://s/b"}));
  // Each duplicate row carries the size of its group, here 2.
  EXPECT_EQ(column(sheetNamed(sheets, "Duplicates"), 4), (std::vector<std::string>{"2", "2"}));
  EXPECT_EQ(column(sheetNamed(sheets, "H1"), 0), std::vector<std::string>{"https://s/a"});
  EXPECT_EQ(column(sheetNamed(sheets, "H2"), 0), std::vector<std::string>{"https://s/a"});
  // Having images is enough to be listed here; no missing alt text was set on this page.
  EXPECT_EQ(column(sheetNamed(sheets, "Images"), 0), std::vector<std::string>{"https://s/a"});
  const workbookSheet* sec = sheetNamed(sheets, "Security");
  // All three pages have their security headers set, so the plain http scheme alone puts this one
  // on the sheet. The assertion is fatal because the next lines index into row 0.
  ASSERT_EQ(column(sec, 0), std::vector<std::string>{"http://s/b"});
  EXPECT_EQ(sec->Rows[0][2], "false");
  EXPECT_EQ(sec->Rows[0][10], "HTTP без TLS");
}

TEST(AuditWorkbookSheets, DiagnosticTableRows) {
  LinkRecord l;
  l.Source = "https://s/";
  l.Target = "https://s/t";
  l.Anchor = "go";
  l.Status = 200;
  l.IsInternal = true;
  l.SourceTitle = "Home";
  // Fields left unset show the defaults: numbers become "0", texts stay empty and booleans are
  // written as "true" or "false".
  EXPECT_EQ(linkRows({l})[0], (std::vector<std::string>{"https://s/", "https://s/t", "go", "", "", "200", "0", "0",
                                                        "0", "0", "true", "false", "Home"}));
  IssueRecord i;
  i.Code = "c";
  i.Count = 2;
  i.URLs = {"u1", "u2"};
  // The URLs share one cell, joined by line breaks with none after the last.
  EXPECT_EQ(issueRows({i})[0], (std::vector<std::string>{"c", "", "", "2", "", "", "", "u1\nu2"}));
  RedirectIssue ri;
  ri.Chain = {"a", "b", "c"};
  ri.FinalStatus = 200;
  // The steps of a redirect chain are joined with " -> ", so three entries give two arrows.
  EXPECT_EQ(redirectRows({ri})[0], (std::vector<std::string>{"", "", "", "", "a -> b -> c", "0", "200", "0"}));
  CanonicalIssue ci;
  ci.Chain = {"x"};
  ci.External = true;
  // In contrast to redirects, the chain is not written out: "x" appears in none of the expected
  // cells.
  EXPECT_EQ(canonicalRows({ci})[0], (std::vector<std::string>{"", "", "", "", "0", "0", "0", "true"}));
  HreflangIssue hi;
  hi.Lang = "ru";
  EXPECT_EQ(hreflangRows({hi})[0], (std::vector<std::string>{"", "", "ru", "", "", "0", "0", "0"}));
  SitemapIssue si;
  si.InSitemap = true;
  EXPECT_EQ(sitemapIssueRows({si})[0], (std::vector<std::string>{"", "", "", "0", "0", "false", "true"}));
}

TEST(SheetNames, CleanedForTheWorkbook) {
  for (const auto& name : kFixedSheets) EXPECT_EQ(sheetName(name), name);
  EXPECT_EQ(sheetName("Redirect Chains"), "Redirect Chains");
  EXPECT_EQ(sheetName("a/b?c"), "a b c");
  // Characters a sheet name may not hold become spaces, runs of white space shrink to one space
  // and the ends are trimmed. Here the four characters between x and y leave a single space, as do
  // the spaces and tab before z.
  EXPECT_EQ(sheetName("  [x]:*\\y  \t z "), "x y z");
  // Nothing is left after cleaning, so the fallback name is used, as for an empty input.
  EXPECT_EQ(sheetName(" /?: "), "Sheet");
  EXPECT_EQ(sheetName(""), "Sheet");
  // Sheet names end at 31 characters. The Cyrillic case keeps 31 letters, which are 62 bytes, so
  // the cut is not made by bytes.
  EXPECT_EQ(sheetName(std::string(40, 'n')), std::string(31, 'n'));
  EXPECT_EQ(sheetName(cyr(40)), cyr(31));
}

// Columns count from 1 and there is no zero digit, so the carry comes after Z: 27 = 1 × 26 + 1
// gives AA, 702 = 26 × 26 + 26 gives ZZ, and 703 needs a third letter. 19 is S, the last column of
// the page table.
TEST(ColumnLetters, BijectiveBase26) {
  const std::vector<std::pair<size_t, std::string>> cases = {{1, "A"},   {19, "S"},  {26, "Z"},   {27, "AA"},
                                                             {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
  for (const auto& [n, s] : cases) EXPECT_EQ(columnLetters(n), s) << n;
}

TEST(AuditWorkbookPackage, PartsOrderDeclarationsAndStyles) {
  TestFolder dir;
  const std::string path = dir.file("w_full.xlsx");
  workbookSource src;
  src.Internal = {page("https://s/")};
  // One external page adds a sheet to the 18 fixed ones, hence the 19 used throughout this test.
  src.External = {page("https://x/")};
  ASSERT_FALSE(exportAuditXLSX(path, src));
  EXPECT_EQ(permissionBits(path), 0644u);
  const auto pkg = readPackage(path);
  std::vector<std::string> order;
  for (const auto& e : pkg.entries) {
    order.push_back(e.name);
    // Method 8 is Deflate. With time and date fixed at zero, the entry headers do not depend on
    // when the export ran.
    EXPECT_EQ(e.method, 8) << e.name;
    EXPECT_EQ(e.dosTime, 0) << e.name;
    EXPECT_EQ(e.dosDate, 0) << e.name;
    EXPECT_EQ(e.extraLength, 0) << e.name;
  }
  std::vector<std::string> want;
  // The worksheets come first in sheet order and the parts that describe them follow, with the
  // styles last.
  for (int i = 1; i <= 19; ++i) want.push_back("xl/worksheets/sheet" + std::to_string(i) + ".xml");
  for (const char* n : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml"})
    want.push_back(n);
  EXPECT_EQ(order, want);

  for (int i = 1; i <= 19; ++i) {
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with".
    EXPECT_EQ(partText(pkg, "xl/worksheets/sheet" + std::to_string(i) + ".xml").rfind(kDeclStandalone, 0), 0u);
  }
  const std::string types = partText(pkg, "[Content_Types].xml");
  // Only the beginning up to sheet 1 and, below, the end from sheet 19 are compared; between them
  // lies one entry per remaining sheet.
  EXPECT_EQ(types.rfind(std::string(kDecl) + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                                             "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                                             "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>",
                        0),
            0u);
  EXPECT_NE(types.find("<Override PartName=\"/xl/worksheets/sheet19.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"),
            std::string::npos);
  EXPECT_EQ(partText(pkg, "_rels/.rels"),
            std::string(kDecl) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
                "</Relationships>");
  const std::string workbook = partText(pkg, "xl/workbook.xml");
  EXPECT_EQ(workbook.rfind(std::string(kDeclStandalone) +
                               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                               "<sheet name=\"Summary\" sheetId=\"1\" r:id=\"rId1\"/>"
                               "<sheet name=\"Internal\" sheetId=\"2\" r:id=\"rId2\"/>",
                           0),
            0u);
  // Position, sheetId and relationship number go together, so the nineteenth sheet is 19 and
  // rId19. These ids must agree with the relationships part checked next, which maps them to
  // files.
  EXPECT_NE(workbook.find("<sheet name=\"External\" sheetId=\"19\" r:id=\"rId19\"/></sheets></workbook>"), std::string::npos);
  const std::string rels = partText(pkg, "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(rels.rfind(std::string(kDecl) +
                           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>",
                       0),
            0u);
  // The styles take the first id after the worksheets, 20 here, so that number moves when a sheet
  // is added.
  EXPECT_NE(rels.find("<Relationship Id=\"rId19\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet19.xml\"/>"
                      "<Relationship Id=\"rId20\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/></Relationships>"),
            std::string::npos);
  // The order of the two cellXfs entries matters: cells refer to them by index, s="0" for plain
  // data and s="1" for the bold header.
  EXPECT_EQ(partText(pkg, "xl/styles.xml"),
            std::string(kDeclStandalone) +
                "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                "<fonts count=\"2\"><font><sz val=\"9\"/><name val=\"Arial\"/></font><font><b/><sz val=\"9\"/><name val=\"Arial\"/></font></fonts>"
                "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
                "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs></styleSheet>");
  // No white space may stand between tags. The check looks at the whole text of a part, so the
  // sample data must not contain these sequences itself.
  for (const auto& e : pkg.entries) {
    EXPECT_EQ(e.data.find(">\n"), std::string::npos) << e.name;
    EXPECT_EQ(e.data.find("> <"), std::string::npos) << e.name;
  }
}

// A sheet without data is still complete, with frozen header, widths and filter. The widths then
// come from the headers alone: "Status" gives 6 × 1.05 + 3 = 9.3, while the shorter names fall to
// the minimum of 9.0.
TEST(AuditWorkbookPackage, EmptySheetHasHeaderPaneWidthsAndFilter) {
  EXPECT_EQ(sheetXML({"URL", "Status", "H1"}, {}),
            std::string(kDeclStandalone) +
                "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>"
                "<cols><col min=\"1\" max=\"1\" width=\"9.0\" customWidth=\"1\"/><col min=\"2\" max=\"2\" width=\"9.3\" customWidth=\"1\"/>"
                "<col min=\"3\" max=\"3\" width=\"9.0\" customWidth=\"1\"/></cols>"
                "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\" s=\"1\"><is><t>URL</t></is></c>"
                "<c r=\"B1\" t=\"inlineStr\" s=\"1\"><is><t>Status</t></is></c><c r=\"C1\" t=\"inlineStr\" s=\"1\"><is><t>H1</t></is></c></row></sheetData>"
                "<autoFilter ref=\"A1:C1\"/></worksheet>");
}

TEST(AuditWorkbookPackage, PageSheetCellsWidthsAndStyles) {
  PageResult p = page("https://s/a<&>");
  p.Title = "x\x07y\nz";
  std::vector<std::string> headers = {"URL",   "Status",  "Redirect To", "Title",    "Title Len", "Description", "Desc Len",
                                      "H1",    "H2 Count", "H3 Count",   "Indexed",  "Depth",     "Inlinks",     "Outlinks",
                                      "Load ms", "Size bytes", "Canonical", "Content Type", "In Sitemap"};
  // The three rows have 19 cells, 1 cell and 25 cells. Each must come out with one cell per
  // header, so the short one is filled up with empty cells and the long one loses its last six.
  const std::string xml = sheetXML(headers, {pageRow(p), {"short row"}, std::vector<std::string>(25, "long")});
  // Column 5 is as wide as its header "Title Len": its 9 characters outdo the short numbers below.
  EXPECT_NE(xml.find("<col min=\"5\" max=\"5\" width=\"12.5\" customWidth=\"1\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<autoFilter ref=\"A1:S1\"/></worksheet>"), std::string::npos);
  EXPECT_NE(xml.find("<c r=\"S2\" t=\"inlineStr\" s=\"0\"><is><t>false</t></is></c></row>"), std::string::npos);
  EXPECT_NE(xml.find("<t>https://s/a&lt;&amp;&gt;</t>"), std::string::npos);
  // The control character is dropped, and the line break is written as a character reference.
  // Reading the XML back turns that into a real line break, as the last check of this test shows.
  EXPECT_NE(xml.find("<t>xy&#xA;z</t>"), std::string::npos);
  const SheetCells cells = sheetCells(xml);
  ASSERT_EQ(cells.rows.size(), 4u);
  for (size_t r = 0; r < cells.rows.size(); ++r) {
    ASSERT_EQ(cells.rows[r].size(), 19u) << "one cell per header in row " << r + 1;
    for (size_t c = 0; c < 19; ++c) {
      EXPECT_EQ(cells.styles[r][c], r == 0 ? "1" : "0");
      // Both column and row numbers start at 1 in the references, so the first cell of the header
      // is A1 and the first page starts at A2.
      EXPECT_EQ(cells.refs[r][c], columnLetters(c + 1) + std::to_string(r + 1));
    }
  }
  EXPECT_EQ(cells.rows[2][0], "short row");
  EXPECT_EQ(cells.rows[2][18], "");
  EXPECT_EQ(cells.rows[1][3], "xy\nz");
}

TEST(AuditWorkbookPackage, WidthsCountCharactersAndStayWithinBounds) {
  struct Case {
    std::string cell;
    const char* width;
  };
  // Nine characters give 9 × 1.05 + 3 = 12.45, written as 12.5, for Latin and Cyrillic alike.
  // Sixty-six give 72.3 and are held at 72.0, as is anything longer, while the empty cell and the
  // three invalid bytes stay at the minimum. The one-letter header never decides the width.
  const std::vector<Case> cases = {
      {"", "9.0"}, {"abcdefghi", "12.5"}, {cyr(9), "12.5"}, {"\xFF\xFE\xFD", "9.0"}, {cyr(20), "24.0"},
      {std::string(66, 'a'), "72.0"}, {std::string(500, 'a'), "72.0"},
  };
  for (const auto& c : cases) {
    const std::string xml = sheetXML({"H"}, {{c.cell}});
    EXPECT_NE(xml.find(std::string("width=\"") + c.width + "\""), std::string::npos) << c.cell;
  }
}

TEST(AuditWorkbookPackage, SpreadsheetLimitsCutLongCellsAndExtraRows) {
  // A cell is cut to 32,767 UTF-16 units at a character boundary.
  const std::string longText = std::string(32766, 'a') + "😀" + "tail";
  // The emoji takes two UTF-16 units and would end at 32,768, one over the limit, so it is left
  // out whole and so is the text after it. The Cyrillic cell has 65,534 bytes but exactly 32,767
  // units, and stays uncut.
  const auto rows = dataRows(sheetXML({"H"}, {{longText}, {std::string(40000, 'b')}, {cyr(32767)}}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], std::string(32766, 'a'));
  EXPECT_EQ(rows[1][0], std::string(32767, 'b'));
  EXPECT_EQ(rows[2][0], cyr(32767));

  // At most 1,048,575 data rows; the Summary keeps the true count.
  workbookSource src;
  src.Internal = {page("https://s/")};
  // Two links more than fit on a sheet, so that the capped sheet and the true number in the
  // summary differ.
  src.Links.resize(kXLSXMaxDataRows + 2);
  const auto sheets = buildAuditWorkbookSheets(src);
  EXPECT_EQ(sheetNamed(sheets, "Links")->rowCount(), kXLSXMaxDataRows);
  // Row 3 of the summary is "Links", after the base URL and the two page counts.
  EXPECT_EQ(sheetNamed(sheets, "Summary")->Rows[3][1], std::to_string(kXLSXMaxDataRows + 2));
  // One row too many is passed straight to sheetXML, which has to apply the limit itself. With the
  // header as row 1, the last data row allowed is number 1,048,576.
  std::vector<std::vector<std::string>> many(kXLSXMaxDataRows + 1, std::vector<std::string>{"x"});
  const std::string xml = sheetXML({"H"}, many);
  EXPECT_NE(xml.find("<row r=\"1048576\">"), std::string::npos);
  EXPECT_EQ(xml.find("<row r=\"1048577\">"), std::string::npos);
}

TEST(AuditWorkbookPackage, WriteFailureAndEmptySheetList) {
  workbookSource src;
  src.Internal = {page("https://s/")};
  // The folder does not exist, so the file cannot be created, and the returned error tests true.
  EXPECT_TRUE(exportAuditXLSX("/nonexistent-folder-zv/x.xlsx", src));
  TestFolder dir;
  // An empty sheet list is refused with an error, and no file may be left at the target path.
  const Error err = writeWorkbookXLSX(dir.file("none.xlsx"), {});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "no data");
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.xlsx")));
}
