/*
 * Pins down the text that the CSV and JSON exporters write. Most tests fill a few records, export
 * them into a temporary folder, read the file back and compare it, whole or in part, with literal
 * text. The exporters return an Error that is false on success, hence the ASSERT_FALSE around the
 * calls before a file is read. The expected CSV form is a byte order mark, a header row,
 * semicolons between quoted cells and CR LF after each row. Fields that a test leaves unset matter
 * too, because their default forms are part of the expected rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/csv.h"
#include "storage/exports.h"
#include "storage/test_folder.h"

using namespace zv;
using zv::testing_support::readFile;
using zv::testing_support::TestFolder;

namespace {

// Expected once, at the very start of a CSV file. The JSON export is expected to start directly
// with its bracket.
const std::string kBOM = "\xEF\xBB\xBF";

// The data rows of a written CSV file (everything after the header row).
std::string bodyAfterHeader(const std::string& file) {
  // Cuts after the first CR LF, which is the header's end as long as no column name contains one.
  // The byte order mark goes away with the header, and a file without a line end gives an empty
  // string.
  size_t end = file.find("\r\n");
  return end == std::string::npos ? "" : file.substr(end + 2);
}

}  // namespace

TEST(CsvDialect, CellsAreQuotedWithInnerQuotesDoubledAndNothingElseTouched) {
  struct Case {
    std::string in, out;
  };
  // An empty text still gets its pair of quotes. A text of two quotes becomes six: each is
  // doubled, which makes four, and the outer pair is added. CR LF and lone LF inside a cell stay
  // as they were.
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"say \"hi\"; then go", "\"say \"\"hi\"\"; then go\""},
      {"line1\r\nline2\nline3", "\"line1\r\nline2\nline3\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},  // read as text, never run as a formula
      {"\"\"", "\"\"\"\"\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(csvCell(c.in), c.out) << c.in;
}

TEST(CsvDialect, EmptyListsWriteBomHeaderAndOneLineEnd) {
  TestFolder dir;
  const std::string path = dir.file("compare.csv");
  ASSERT_FALSE(exportCompareCSV(path, {}));
  EXPECT_EQ(readFile(path), kBOM + "\"URL\";\"Change\";\"Field\";\"Before\";\"After\";\"Severity\"\r\n");

  // Writes to the path used just above, so the exact comparison also shows that an export replaces
  // the old content and does not append to it.
  ASSERT_FALSE(exportSitemapIssuesCSV(path, {}));
  EXPECT_EQ(readFile(path),
            kBOM + "\"URL\";\"Issue\";\"Detail\";\"Status\";\"Depth\";\"In Crawl\";\"In Sitemap\"\r\n");
}

TEST(CsvDialect, GenericWriterKeepsRowsAsGiven) {
  TestFolder dir;
  const std::string path = dir.file("t.csv");
  // The rows have one and three cells under a header of two: short rows are not padded and long
  // ones are not cut.
  ASSERT_FALSE(exportIssueCSV(path, {"A", "B"}, {{"1"}, {"1", "2", "3"}}));
  EXPECT_EQ(readFile(path), kBOM + "\"A\";\"B\"\r\n\"1\"\r\n\"1\";\"2\";\"3\"\r\n");
}

TEST(CsvDialect, WriteFailureIsReturned) {
  TestFolder dir;
  // The parent folders do not exist, and the exporter is expected to report that instead of
  // creating them.
  Error err = exportCompareCSV(dir.file("missing/sub/x.csv"), {});
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("no such file or directory"), std::string::npos) << err.text();
}

TEST(PageCsv, HeaderRowAndValueForms) {
  TestFolder dir;
  const std::string path = dir.file("full.csv");
  PageResult p;
  p.URL = "https://example.com/a";
  p.Status = 200;
  p.Title = "Say \"hi\"; ok";
  p.Desc = "first line\nsecond line";
  // 62.5 here and 63.5 below are both exact ties, and are expected as 62 and 64. Rounding halves
  // up would give 63 and 64, so it takes the first value to tell the two rules apart.
  p.Readability = 62.5;
  // The two lists are written differently: URL issues are joined with a bar into one cell, while
  // external links appear only as their number, here 2.
  p.URLIssues = {"uppercase", "underscore"};
  p.ExternalOut = {"https://x.org/", "https://y.org/"};
  // Links fills the "Outlinks" column, which comes after "Inlinks", so the row shows 3 and then 7.
  p.Links = 7;
  p.Inlinks = 3;
  PageResult q;
  q.URL = "https://example.com/b";
  q.Readability = 63.5;
  PageResult z;
  z.URL = "https://example.com/c";
  z.Readability = 0;
  ASSERT_FALSE(exportCSV(path, {p, q, z}));

  const std::string file = readFile(path);
  const std::string header =
      "\"URL\";\"Status\";\"Reason\";\"Content Type\";\"Title\";\"Description\";\"H1\";\"H2 Count\";\"Indexed\";"
      "\"Canonical\";\"rel prev\";\"rel next\";\"Hreflang\";\"AMP\";\"Robots Tag\";\"Meta Refresh\";\"HTTP Refresh\";"
      "\"HSTS\";\"CSP\";\"X-Frame-Options\";\"X-Content-Type-Options\";\"Referrer-Policy\";\"Mixed Content\";"
      "\"Insecure Forms\";\"Words\";\"Readability\";\"Images\";\"Images Missing Alt\";\"Inlinks\";\"Outlinks\";"
      "\"External Outlinks\";\"URL Issues\";\"Content Hash\";\"Text Hash\";\"Load ms\";\"Size bytes\"\r\n";
  ASSERT_EQ(file.substr(0, kBOM.size() + header.size()), kBOM + header);

  const std::string rowP =
      "\"https://example.com/a\";\"200\";\"\";\"\";\"Say \"\"hi\"\"; ok\";\"first line\nsecond line\";\"\";\"0\";\"\";"
      "\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"0\";\"0\";\"0\";\"62\";\"0\";\"0\";\"3\";\"7\";"
      "\"2\";\"uppercase|underscore\";\"\";\"\";\"0\";\"0\"\r\n";
  // The mark is cut off first, though the header cut would remove it as well; what remains starts
  // at the first page's row.
  const std::string body = bodyAfterHeader(file.substr(kBOM.size()));
  ASSERT_EQ(body.substr(0, rowP.size()), rowP);
  // Readability: an exact half goes to the even neighbour.
  EXPECT_NE(body.find("\"https://example.com/b\";\"0\";"), std::string::npos);
  EXPECT_NE(body.find(";\"64\";"), std::string::npos);
  // The search starts behind the first row, whose own 62 is correct.
  EXPECT_EQ(body.substr(rowP.size()).find("\"62\""), std::string::npos);
  // Three rows, each ending in exactly one CR LF.
  size_t rows = 0;
  // Steps over both characters of each match. The line feed inside the first page's description
  // has no CR before it and is not counted as a row end.
  for (size_t i = body.find("\r\n"); i != std::string::npos; i = body.find("\r\n", i + 2)) ++rows;
  EXPECT_EQ(rows, 3u);
}

TEST(LinksCsv, BooleansAndNumbers) {
  TestFolder dir;
  const std::string path = dir.file("links.csv");
  LinkRecord l;
  l.Source = "https://a/";
  l.Target = "https://a/b";
  l.Type = "html";
  l.IsInternal = true;
  l.UGC = true;
  // This value belongs in the "Status" column. "Source Status" and "Target Status" are separate
  // fields, left unset here and written as 0.
  l.Status = 404;
  l.SourceTitle = "Главная";
  ASSERT_FALSE(exportLinksCSV(path, {l}));
  const std::string file = readFile(path);
  // The added 2 takes the header's own CR LF into the comparison.
  EXPECT_EQ(file.substr(0, file.find("\r\n") + 2),
            kBOM +
                "\"Source URL\";\"Destination URL\";\"Normalized Destination URL\";\"Anchor\";\"Image Alt\";\"Text\";"
                "\"Rel\";\"Type\";\"Source Status\";\"Target Status\";\"Status\";\"Source Depth\";\"Target Depth\";"
                "\"Depth\";\"Internal\";\"Nofollow\";\"Sponsored\";\"UGC\";\"From JS\";\"Source Title\"\r\n");
  EXPECT_EQ(bodyAfterHeader(file),
            "\"https://a/\";\"https://a/b\";\"\";\"\";\"\";\"\";\"\";\"html\";\"0\";\"0\";\"404\";\"0\";\"0\";\"0\";"
            "\"true\";\"false\";\"false\";\"true\";\"false\";\"Главная\"\r\n");
}

TEST(DiagnosticCsv, ChainsJoinedWithArrows) {
  TestFolder dir;
  RedirectIssue r;
  r.URL = "http://a/";
  r.FinalURL = "https://a/x";
  r.Issue = "redirect_chain";
  // The chain includes both the start and the final address, and all its steps share one cell.
  r.Chain = {"http://a/", "https://a/", "https://a/x"};
  r.Status = 301;
  r.FinalStatus = 200;
  r.Depth = 1;
  ASSERT_FALSE(exportRedirectIssuesCSV(dir.file("r.csv"), {r}));
  EXPECT_EQ(readFile(dir.file("r.csv")),
            kBOM +
                "\"URL\";\"Final URL\";\"Issue\";\"Detail\";\"Chain\";\"Status\";\"Final Status\";\"Depth\"\r\n"
                "\"http://a/\";\"https://a/x\";\"redirect_chain\";\"\";\"http://a/ -> https://a/ -> https://a/x\";"
                "\"301\";\"200\";\"1\"\r\n");

  CanonicalIssue c;
  c.URL = "https://a/p";
  c.Issue = "canonical_external";
  // A flag is written as the word true, in the last column of this export.
  c.External = true;
  ASSERT_FALSE(exportCanonicalIssuesCSV(dir.file("c.csv"), {c}));
  EXPECT_EQ(bodyAfterHeader(readFile(dir.file("c.csv"))),
            "\"https://a/p\";\"\";\"canonical_external\";\"\";\"\";\"0\";\"0\";\"0\";\"true\"\r\n");

  HreflangIssue h;
  h.URL = "https://a/";
  h.Lang = "en";
  h.Issue = "missing_return";
  ASSERT_FALSE(exportHreflangIssuesCSV(dir.file("h.csv"), {h}));
  EXPECT_EQ(readFile(dir.file("h.csv")),
            kBOM +
                "\"URL\";\"Hreflang URL\";\"Lang\";\"Issue\";\"Detail\";\"Status\";\"Target Status\";\"Depth\"\r\n"
                "\"https://a/\";\"\";\"en\";\"missing_return\";\"\";\"0\";\"0\";\"0\"\r\n");
}

TEST(IssueLibraryCsv, RussianHeadersCoverageUrlsAndEvidence) {
  TestFolder dir;
  // The coverage text follows the "scope" entry of the evidence. "site" gives the whole-site
  // phrase without a number, "site_configuration" puts one setting before the page count, and a
  // record without evidence gives the page count alone.
  IssueRecord site;
  site.Code = "robots";
  site.Severity = "high";
  site.Count = 1;
  site.URLs = {"https://a/"};
  site.Evidence = {{"scope", "site"}, {"note", "<b>"}};
  IssueRecord config;
  config.Code = "missing_hsts";
  config.Count = 4;
  config.Evidence = {{"scope", "site_configuration"}};
  IssueRecord plain;
  plain.Code = "missing_title";
  plain.Count = 4;
  plain.URLs = {"https://a/1", "https://a/2", "https://a/3"};
  plain.ReportText = "Нет заголовка";
  IssueRecord oddScope;
  oddScope.Code = "x";
  oddScope.Count = 2;
  // A scope that is a number and not a string must be passed over, so the text falls back to the
  // page count.
  oddScope.Evidence = {{"scope", 5}};

  EXPECT_EQ(issueCoverageText(site), "Весь сайт");
  EXPECT_EQ(issueCoverageText(config), "1 настройка; 4 страниц");
  EXPECT_EQ(issueCoverageText(plain), "4 страниц");
  EXPECT_EQ(issueCoverageText(oddScope), "2 страниц");

  const std::string path = dir.file("issues.csv");
  ASSERT_FALSE(exportIssuesLibraryCSV(path, {site, config, plain}));
  const std::string file = readFile(path);
  EXPECT_EQ(file.substr(0, file.find("\r\n") + 2),
            kBOM +
                "\"Код\";\"Важность\";\"Проблема\";\"Описание\";\"Что исправить\";\"Охват\";\"Затронуто URL\";"
                "\"URL\";\"Раздел\";\"Доказательства\";\"Текст для отчёта\"\r\n");
  const std::string body = bodyAfterHeader(file);
  EXPECT_NE(body.find("\"robots\";\"high\";\"\";\"\";\"\";\"Весь сайт\";\"1\";\"https://a/\";\"\";"
                      "\"{\"\"note\"\":\"\"\\u003cb\\u003e\"\",\"\"scope\"\":\"\"site\"\"}\";\"\"\r\n"),
            std::string::npos)
      << body;
  // The affected count comes from Count and not from the URL list: it is 4 here while the URL cell
  // is empty.
  EXPECT_NE(body.find("\"1 настройка; 4 страниц\";\"4\";\"\";"), std::string::npos);
  // Several URLs share one cell with a line feed between them, three listed against a count of 4.
  // Missing evidence is written as the word null, not as an empty cell.
  EXPECT_NE(body.find("\"missing_title\";\"\";\"\";\"\";\"\";\"4 страниц\";\"4\";"
                      "\"https://a/1\nhttps://a/2\nhttps://a/3\";\"\";\"null\";\"Нет заголовка\"\r\n"),
            std::string::npos)
      << body;
}

TEST(JsonExport, IndentedArrayWithEscapesAndFinalLineFeed) {
  TestFolder dir;
  const std::string path = dir.file("full.json");
  PageResult p;
  p.URL = "https://a/?q=<x>&y";
  p.Status = 200;
  p.Title = "A <b> & C";
  ASSERT_FALSE(exportJSON(path, {p}));
  const std::string text = readFile(path);
  ASSERT_GE(text.size(), 4u);
  // Two spaces per level: the object sits at two and its fields at four.
  EXPECT_EQ(text.substr(0, 6), "[\n  {\n");
  EXPECT_EQ(text.substr(text.size() - 7), "\n  }\n]\n");
  EXPECT_NE(text.find("    \"url\": \"https://a/?q=\\u003cx\\u003e\\u0026y\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"title\": \"A \\u003cb\\u003e \\u0026 C\""), std::string::npos);
  EXPECT_EQ(text.find('<'), std::string::npos);

  // An empty list stays on one line, without the inner line breaks, but keeps the final line feed.
  ASSERT_FALSE(exportJSON(path, {}));
  EXPECT_EQ(readFile(path), "[]\n");
}
