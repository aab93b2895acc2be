// Word reports opened by real readers: the word processor converts them to text and PDF, the
// PDF tools read the pages, and a document library walks styles, tables, header and footer.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "report/audit_template.h"
#include "report/docx_writer.h"
#include "report/full_report.h"
#include "report/template_render.h"
#include "report_fixture.h"
#include "storage/test_folder.h"
#include "support/child_process.h"
#include "support/office_convert.h"

namespace zv {
namespace {

using testing_support::ChildResult;
using testing_support::readFile;
using testing_support::runOfficeConversion;
using testing_support::runChild;
using testing_support::TestFolder;

// Builds the package in memory, then writes it in binary mode. An Error converts to true on
// failure, so EXPECT_FALSE means success. The temporary stream is closed at the end of its
// statement, so the file is complete before a reader opens it.
std::string writeDocx(const TestFolder& dir, const std::string& name, const std::string& text) {
  StringSink sink;
  EXPECT_FALSE(generateDocxToWriter(sink, text));
  const std::string path = dir.file(name);
  std::ofstream(path, std::ios::binary) << sink.data;
  return path;
}

// Converts the document with the word processor into the given format; the converted file's path.
std::string convert(const TestFolder& dir, const std::string& docx, const std::string& format,
                    const std::string& ext) {
  const std::string outDir = dir.file("out");
  std::filesystem::create_directories(outDir);
  const std::optional<ChildResult> converted =
      runOfficeConversion(dir.path(), {"--convert-to", format, "--outdir", outDir, docx}, std::chrono::seconds(240));
  // Without a result no check is recorded here and the caller gets an empty path.
  if (!converted) return {};
  const ChildResult& r = *converted;
  EXPECT_FALSE(r.timedOut) << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The converted file takes the stem of the input: "standard.docx" with ext "txt" becomes
  // out/standard.txt. The format cannot supply the extension, because it may also carry a filter
  // name and an encoding.
  const std::string out = outDir + "/" + std::filesystem::path(docx).stem().string() + "." + ext;
  EXPECT_TRUE(std::filesystem::exists(out)) << r.output;
  return out;
}

// A non-zero exit code marks the test as failed but does not stop it; the output is returned
// either way for the caller's own checks.
std::string run(const std::vector<std::string>& argv) {
  const ChildResult r = runChild(argv, std::chrono::seconds(120));
  EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
  return r.output;
}

// Prints one JSON object for the document named by the first argument. d.paragraphs holds the
// body's own paragraphs, not those inside table cells, and the header and footer come from the
// first section. ensure_ascii=False leaves Cyrillic text unescaped.
constexpr const char* kReader = R"PY(
import json, sys
import docx
d = docx.Document(sys.argv[1])
s = d.sections[0]
print(json.dumps({
  "styles": [p.style.name for p in d.paragraphs],
  "tables": len(d.tables),
  "header": "".join(p.text for p in s.header.paragraphs),
  "footer": "".join(p.text for p in s.footer.paragraphs),
}, ensure_ascii=False))
)PY";

// Parsing runs with exceptions off, so output that is not JSON gives a discarded value instead of
// a throw. Callers therefore check is_object before reading any key.
nlohmann::json readWithLibrary(const TestFolder& dir, const std::string& docx) {
  const std::string script = dir.file("read_docx.py");
  std::ofstream(script) << kReader;
  const std::string out = run({"/usr/bin/python3", script, docx});
  return nlohmann::json::parse(out, nullptr, false);
}

// One report text with what readers must find in it: kind is the label in the page header, and
// headings are lines that must survive the conversion to text.
struct Report {
  const char* name;
  std::string text;
  const char* kind;
  std::vector<std::string> headings;
};

TEST(DocxConsumers, ReportsOfTheFixtureAuditReadBack) {
  const Report reports[] = {
      {"standard", renderAuditTemplate(defaultTechnicalAuditTemplate(), testing::fixtureReport()), "STANDARD AUDIT",
       {"Индексация сайта - robots.txt", "Список необходимых работ"}},
      {"full", buildFullReportText(testing::fixtureReport()), "FULL AUDIT", {"Сводка аудита", "Коды ответа HTTP"}},
  };
  for (const auto& rep : reports) {
    SCOPED_TRACE(rep.name);
    TestFolder dir;
    const std::string docx = writeDocx(dir, std::string(rep.name) + ".docx", rep.text);
    // The format names the text filter and its UTF-8 encoding, since the searches below compare
    // bytes with UTF-8 literals.
    const std::string text = readFile(convert(dir, docx, "txt:Text (encoded):UTF8", "txt"));
    // The title is the first line of the report; a text without a line break would be taken whole.
    const std::string title = rep.text.substr(0, rep.text.find('\n'));
    for (const std::string& want : {std::string("ZERURIVU  /  SEARCH INTELLIGENCE"), title}) {
      EXPECT_NE(text.find(want), std::string::npos) << want;
    }
    for (const auto& h : rep.headings) EXPECT_NE(text.find(h), std::string::npos) << h;
    // The evidence caption is required only if the report text carries a screenshot marker.
    if (rep.text.find("[[SCREENSHOT:") != std::string::npos) {
      EXPECT_NE(text.find("ДОКАЗАТЕЛЬСТВО"), std::string::npos);
    }

    const std::string pdf = convert(dir, docx, "pdf", "pdf");
    // The final "-" sends the text to standard output, where run picks it up.
    const std::string pdfText = run({"/usr/bin/pdftotext", "-enc", "UTF-8", pdf, "-"});
    // The PDF text collapses the blanks around the dot.
    EXPECT_NE(pdfText.find(std::string("SEO AUDIT \xC2\xB7 ") + rep.kind), std::string::npos) << pdfText.substr(0, 400);

    const nlohmann::json read = readWithLibrary(dir, docx);
    ASSERT_TRUE(read.is_object());
    const std::vector<std::string> styles = read["styles"];
    // Also guards the range below, which reads the first four styles.
    ASSERT_GE(styles.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(styles.begin(), styles.begin() + 4),
              (std::vector<std::string>{"Kicker", "Title", "Subtitle", "Masthead Metadata"}));
    // The library gives a style's display name, "Heading 1", while the paragraph's XML refers to
    // it by the id "Heading1".
    EXPECT_NE(std::find(styles.begin(), styles.end(), "Heading 1"), styles.end());
    EXPECT_GT(read["tables"].get<int>(), 0);
    // Here the two blanks on each side of the dot are kept, unlike in the PDF text, and a tab
    // separates the name from the label.
    EXPECT_EQ(read["header"], std::string("ZELVOSEO\tSEO AUDIT  \xC2\xB7  ") + rep.kind);
    // The page number is a field, which the library does not read as text.
    EXPECT_EQ(read["footer"], "ZerurIVU  \xC2\xB7  Technical audit\t");
  }
}

TEST(DocxConsumers, TwoPageBreaksMakeThreePages) {
  TestFolder dir;
  const std::string docx =
      writeDocx(dir, "breaks.docx", "ТЕХНИЧЕСКИЙ АУДИТ\nпервая\n[[PAGE_BREAK]]\nвторая\n[[PAGE_BREAK]]\nтретья\n");
  const std::string info = run({"/usr/bin/pdfinfo", convert(dir, docx, "pdf", "pdf")});
  const size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  // "Pages:" is six characters long. stoi skips the blanks after it and stops at the first
  // character that is not a digit, so "Pages:   3" gives 3.
  EXPECT_EQ(std::stoi(info.substr(pages + 6)), 3) << info;
  const nlohmann::json read = readWithLibrary(dir, docx);
  ASSERT_TRUE(read.is_object());
  // The masthead is not built as a table, so a text without cards or scores has none.
  EXPECT_EQ(read["tables"], 0);
}

// Paragraphs as the library reads them: style name, text and whether the paragraph is a list
// item.
constexpr const char* kParagraphReader = R"PY(
import json, sys
import docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
print(json.dumps([[p.style.name, p.text, p._p.find(qn("w:pPr")) is not None and
                   p._p.find(qn("w:pPr")).find(qn("w:numPr")) is not None] for p in d.paragraphs],
                 ensure_ascii=False))
)PY";

// A block that the user's template puts after the work list stays that block's own text in the
// document, with a page break before it or without; the work list keeps its items.
TEST(DocxConsumers, ABlockAfterTheWorkListIsNotOneOfItsItems) {
  for (const bool pageBreak : {false, true}) {
    SCOPED_TRACE(pageBreak ? "with a page break before the block" : "right after the list");
    AuditTemplate t = defaultTechnicalAuditTemplate();
    t.ID = "with_contacts";
    TemplateBlock contacts;
    contacts.ID = "contacts";
    contacts.Type = "static_text";
    contacts.Enabled = true;
    contacts.ShowWhen = "always";
    contacts.Title = "Контакты исполнителя";
    contacts.Body = "Вопросы по отчёту присылайте на audit@example.com.\nОтвет в течение дня.";
    contacts.SortOrder = 140;
    contacts.PageBreakBefore = pageBreak;
    t.Blocks.push_back(contacts);
    const std::string text = renderAuditTemplate(t, testing::cleanReport());
    // Stops here if the work list lacks its last item, since the paragraph checks below would then
    // say nothing about the list's end.
    ASSERT_NE(text.find("Настройка ЧПУ\n"), std::string::npos) << text;

    TestFolder dir;
    const std::string docx = writeDocx(dir, "contacts.docx", text);
    const std::string script = dir.file("paragraphs.py");
    std::ofstream(script) << kParagraphReader;
    const nlohmann::json paragraphs = nlohmann::json::parse(run({"/usr/bin/python3", script, docx}), nullptr, false);
    ASSERT_TRUE(paragraphs.is_array());
    std::vector<std::string> items;
    std::vector<std::vector<nlohmann::json>> afterList;
    // inList turns on at the list's heading, and pastList at the first later paragraph that is not
    // an item. With a page break, the break's paragraph sets pastList but is too blank to be
    // stored, so the block's title is still the first entry of afterList.
    bool inList = false, pastList = false;
    for (const nlohmann::json& p : paragraphs) {
      const std::string style = p[0], body = p[1];
      if (style == "Heading 1" && body == "Список необходимых работ") {
        inList = true;
        continue;
      }
      // pastList is deliberately left out of this condition: a line of the later block styled as
      // an item would land in items and fail the comparison below.
      if (inList && style == "Action Item") {
        EXPECT_TRUE(p[2].get<bool>()) << body << " is a list item";
        items.push_back(body);
        continue;
      }
      if (inList) pastList = true;
      // The page break's paragraph holds only the break.
      if (pastList && body.find_first_not_of(" \n") != std::string::npos) afterList.push_back({p[0], p[1], p[2]});
    }
    // Even the report without findings yields these two tasks, which makes the expected list short
    // and fixed.
    EXPECT_EQ(items, (std::vector<std::string>{"Добавление сайта в панели вебмастера", "Настройка ЧПУ"}));
    const std::vector<std::vector<nlohmann::json>> want = {
        {"Normal", "Контакты исполнителя", false},
        {"Normal", "Вопросы по отчёту присылайте на audit@example.com.", false},
        {"Normal", "Ответ в течение дня.", false},
    };
    // The entries are JSON values, so the third one is compared as a boolean and not as text.
    EXPECT_EQ(afterList, want) << paragraphs.dump();
  }
  // The built-in template, whose work list ends the report, is written as before: nothing after
  // its last item.
  const std::string builtIn = renderAuditTemplate(defaultTechnicalAuditTemplate(), testing::cleanReport());
  EXPECT_TRUE(builtIn.ends_with("Настройка ЧПУ\n")) << builtIn;
}

}  // namespace
}  // namespace zv
