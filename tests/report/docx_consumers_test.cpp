// Word reports opened by real readers: the word processor converts them to text and PDF, the
// PDF tools read the pages, and a document library walks styles, tables, header and footer.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report/audit_template.h"
#include "report/docx_writer.h"
#include "report/full_report.h"
#include "report/template_render.h"
#include "report_fixture.h"
#include "storage/test_folder.h"
#include "support/child_process.h"

namespace zv {
namespace {

using testing_support::ChildResult;
using testing_support::findProgram;
using testing_support::readFile;
using testing_support::runChild;
using testing_support::TestFolder;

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
  const std::string soffice = findProgram({"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"});
  if (soffice.empty()) {
    ADD_FAILURE() << "LibreOffice is missing: run scripts/install-deps.sh";
    return {};
  }
  const std::string outDir = dir.file("out");
  std::filesystem::create_directories(outDir);
  const ChildResult r = runChild({soffice, "-env:UserInstallation=file://" + dir.file("lo-profile"), "--headless",
                                  "--norestore", "--nologo", "--nolockcheck", "--convert-to", format, "--outdir",
                                  outDir, docx},
                                 std::chrono::seconds(240), {"HOME=" + dir.path()});
  EXPECT_FALSE(r.timedOut) << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string out = outDir + "/" + std::filesystem::path(docx).stem().string() + "." + ext;
  EXPECT_TRUE(std::filesystem::exists(out)) << r.output;
  return out;
}

std::string run(const std::vector<std::string>& argv) {
  const ChildResult r = runChild(argv, std::chrono::seconds(120));
  EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
  return r.output;
}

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

nlohmann::json readWithLibrary(const TestFolder& dir, const std::string& docx) {
  const std::string script = dir.file("read_docx.py");
  std::ofstream(script) << kReader;
  const std::string out = run({"/usr/bin/python3", script, docx});
  return nlohmann::json::parse(out, nullptr, false);
}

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
    const std::string text = readFile(convert(dir, docx, "txt:Text (encoded):UTF8", "txt"));
    const std::string title = rep.text.substr(0, rep.text.find('\n'));
    for (const std::string& want : {std::string("ZERURIVU  /  SEARCH INTELLIGENCE"), title}) {
      EXPECT_NE(text.find(want), std::string::npos) << want;
    }
    for (const auto& h : rep.headings) EXPECT_NE(text.find(h), std::string::npos) << h;
    if (rep.text.find("[[SCREENSHOT:") != std::string::npos) {
      EXPECT_NE(text.find("ДОКАЗАТЕЛЬСТВО"), std::string::npos);
    }

    const std::string pdf = convert(dir, docx, "pdf", "pdf");
    const std::string pdfText = run({"/usr/bin/pdftotext", "-enc", "UTF-8", pdf, "-"});
    // The PDF text collapses the blanks around the dot.
    EXPECT_NE(pdfText.find(std::string("SEO AUDIT \xC2\xB7 ") + rep.kind), std::string::npos) << pdfText.substr(0, 400);

    const nlohmann::json read = readWithLibrary(dir, docx);
    ASSERT_TRUE(read.is_object());
    const std::vector<std::string> styles = read["styles"];
    ASSERT_GE(styles.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(styles.begin(), styles.begin() + 4),
              (std::vector<std::string>{"Kicker", "Title", "Subtitle", "Masthead Metadata"}));
    EXPECT_NE(std::find(styles.begin(), styles.end(), "Heading 1"), styles.end());
    EXPECT_GT(read["tables"].get<int>(), 0);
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
  EXPECT_EQ(std::stoi(info.substr(pages + 6)), 3) << info;
  const nlohmann::json read = readWithLibrary(dir, docx);
  ASSERT_TRUE(read.is_object());
  EXPECT_EQ(read["tables"], 0);
}

}  // namespace
}  // namespace zv
