// Word packages: the entries and fixed parts, and the body's layout of report lines.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <set>
#include <string>
#include <vector>

#include "base/base64.h"
#include "report/docx_writer.h"
#include "../storage/test_folder.h"
#include "support/zip_archive.h"

namespace zv {
namespace {

using testing_support::readFile;
using testing_support::readZipArchive;
using testing_support::ZipArchiveInfo;

// The order counts: the entry test compares names as a sequence, with pictures following these
// nine.
const std::vector<std::string> kFixedEntries = {
    "[Content_Types].xml", "_rels/.rels",        "word/document.xml",  "word/_rels/document.xml.rels",
    "word/styles.xml",     "word/numbering.xml", "word/header1.xml",   "word/footer1.xml",
    "word/settings.xml",
};

// Generates a package and reads it back from memory. Both steps record a failure without stopping,
// so the caller may receive an archive that lacks entries.
ZipArchiveInfo package(const std::string& text) {
  StringSink sink;
  EXPECT_FALSE(generateDocxToWriter(sink, text));
  ZipArchiveInfo zip = readZipArchive(sink.data);
  EXPECT_EQ(zip.error, "");
  return zip;
}

// A missing entry reads as an empty string, so a comparison with real content fails instead of
// following a null pointer.
std::string part(const ZipArchiveInfo& zip, const std::string& name) {
  const auto* e = zip.find(name);
  return e ? e->data : std::string();
}

// The body between the masthead's rule and the section properties.
std::string bodyAfterMasthead(const std::string& text) {
  const std::string doc = part(package(text), "word/document.xml");
  const std::string rule = R"(<w:spacing w:before="100" w:after="240"/></w:pPr></w:p>)";
  // The rule's paragraph closes the masthead, and its first occurrence marks where the report's
  // own lines begin.
  const size_t from = doc.find(rule);
  const size_t to = doc.find("<w:sectPr>");
  // "?" keeps a missing marker apart from a body that is really empty, which some tests expect as
  // "".
  if (from == std::string::npos || to == std::string::npos) return "?";
  // The length leaves out the marker itself: with from 100, a marker of 60 characters and to 200,
  // it returns the 40 characters starting at 160.
  return doc.substr(from + rule.size(), to - from - rule.size());
}

// Counts matches that do not overlap, so "aa" occurs twice in "aaaa". The searched text must not
// be empty, or the position would never advance.
size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// The exact paragraph written for a page break, shared by the cases below.
const std::string kBreak = R"(<w:p><w:pPr><w:spacing w:after="0"/></w:pPr><w:r><w:br w:type="page"/></w:r></w:p>)";

// A text that touches the parts of a package that vary: a full audit title, a link followed by
// punctuation, the summary with its site and date lines, one address used twice, and two pictures
// of different types. The expected relationship ids depend on the order of these lines.
std::string fullishText() {
  return "ПОЛНЫЙ ТЕХНИЧЕСКИЙ АУДИТ ДЛЯ САЙТА https://a.test\n"
         "Вступление со ссылкой https://a.test/x).\n"
         "[[PAGE_BREAK]]\n"
         "Сводка аудита\n"
         "Сайт: https://a.test\n"
         "Внутренние URL: 10\n"
         "Дата аудита: 2026-01-02\n"
         "Ещё одна ссылка https://b.test и снова https://a.test/x\n"
         "[[IMAGE_DATA:data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==]]\n"
         "[[IMAGE_DATA:data:image/webp;base64,AAAA]]\n";
}

TEST(DocxPackage, EntriesOrderCompressionTimesAndDeclarations) {
  const ZipArchiveInfo zip = package(fullishText());
  std::vector<std::string> names;
  for (const auto& e : zip.entries) names.push_back(e.name);
  std::vector<std::string> expected = kFixedEntries;
  expected.push_back("word/media/image1.png");
  expected.push_back("word/media/image2.webp");
  // Pictures come last, numbered in the order of the text, with an extension taken from their
  // declared type.
  EXPECT_EQ(names, expected);
  for (const auto& e : zip.entries) {
    SCOPED_TRACE(e.name);
    // Method 8 is deflate. With zero time and date no clock value gets into the package.
    EXPECT_EQ(e.method, 8);
    EXPECT_EQ(e.dosTime, 0);
    EXPECT_EQ(e.dosDate, 0);
    // Picture bytes are not XML, so the remaining checks skip them.
    if (e.name.starts_with("word/media/")) continue;
    EXPECT_EQ(e.data.find('\n'), std::string::npos);
    // The content types and both relationship parts have a declaration without standalone; the
    // other XML parts carry standalone="yes".
    const bool plain = e.name == "[Content_Types].xml" || e.name.find(".rels") != std::string::npos;
    EXPECT_TRUE(e.data.starts_with(plain ? R"(<?xml version="1.0" encoding="UTF-8"?><)"
                                         : R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><)"));
    pugi::xml_document x;
    ASSERT_TRUE(x.load_buffer(e.data.data(), e.data.size())) << e.data.substr(0, 300);
    // Collects only what the root element declares. The sets are compared exactly, so a surplus
    // namespace fails as well as a missing one.
    std::set<std::string> declared;
    for (auto a : x.document_element().attributes()) {
      if (std::string(a.name()).starts_with("xmlns")) declared.insert(a.name());
    }
    if (e.name == "word/document.xml") {
      EXPECT_EQ(declared, (std::set<std::string>{"xmlns:w", "xmlns:r"}));
    } else if (e.name.starts_with("word/") && !e.name.ends_with(".rels")) {
      EXPECT_EQ(declared, (std::set<std::string>{"xmlns:w"}));
    } else {
      EXPECT_EQ(declared, (std::set<std::string>{"xmlns"}));
    }
  }
  const std::string png = part(zip, "word/media/image1.png");
  EXPECT_TRUE(png.starts_with("\x89PNG"));
}

TEST(DocxPackage, EveryRelationshipIdResolvesAndLinksStartAtTwenty) {
  const ZipArchiveInfo zip = package(fullishText());
  pugi::xml_document rels, doc;
  const std::string relsXML = part(zip, "word/_rels/document.xml.rels");
  const std::string docXML = part(zip, "word/document.xml");
  ASSERT_TRUE(rels.load_string(relsXML.c_str()));
  ASSERT_TRUE(doc.load_string(docXML.c_str()));
  std::vector<std::string> ids;
  std::set<std::string> known;
  for (auto r : rels.document_element().children("Relationship")) {
    ids.push_back(r.attribute("Id").value());
    known.insert(r.attribute("Id").value());
  }
  // Ids 1 to 5 belong to fixed parts, and links count from 20. The text has three distinct
  // addresses, so they end at 22 although one is used more than once. Pictures have a series of
  // their own.
  EXPECT_EQ(ids, (std::vector<std::string>{"rId1", "rId2", "rId3", "rId4", "rId5", "rId20", "rId21", "rId22",
                                           "rIdImg1", "rIdImg2"}));
  // The quotes make the search match a whole id, not the beginning of a longer one.
  for (int n = 6; n <= 19; ++n) EXPECT_EQ(relsXML.find("\"rId" + std::to_string(n) + "\""), std::string::npos);
  size_t used = 0;
  // pugixml treats the prefix as part of the name, so the queries need no namespace set up. Links
  // refer by r:id and pictures by r:embed.
  for (const char* query : {"//*[@r:id]", "//*[@r:embed]"}) {
    for (auto node : doc.select_nodes(query)) {
      ++used;
      for (auto a : node.node().attributes()) {
        const std::string name = a.name();
        if (name == "r:id" || name == "r:embed") {
          EXPECT_TRUE(known.count(a.value())) << a.value();
        }
      }
    }
  }
  // Without this count the loop above would pass even if the queries matched nothing.
  EXPECT_GT(used, 5u);
  // Masthead first: the site's address is rId20; the lead's link without its ")." is rId21.
  EXPECT_NE(relsXML.find(R"(<Relationship Id="rId20" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://a.test" TargetMode="External"/>)"),
            std::string::npos);
  EXPECT_NE(relsXML.find(R"(Id="rId21" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://a.test/x")"),
            std::string::npos);
  EXPECT_NE(relsXML.find(R"(<Relationship Id="rIdImg1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>)"),
            std::string::npos);
  // The address appears in the lead and again after the summary cards, and both links share one
  // relationship.
  EXPECT_EQ(count(docXML, R"(r:id="rId21")"), 2u);
}

// Compares two very different packages. The parts in the list must be byte for byte the same in
// both, so the content types do not depend on which pictures a report holds. The page header
// differs by the kind of audit, and the relationships are checked for a text without links or
// pictures.
TEST(DocxPackage, FixedPartsMatchTheirGoldenFiles) {
  const ZipArchiveInfo standard = package("ТЕХНИЧЕСКИЙ АУДИТ ДЛЯ САЙТА\n");
  const ZipArchiveInfo full = package(fullishText());
  const std::string dir = std::string(ZV_SOURCE_DIR) + "/tests/fixtures/docx/";
  const std::pair<std::string, std::string> fixed[] = {
      {"[Content_Types].xml", "content_types.xml"}, {"_rels/.rels", "package.rels"},
      {"word/styles.xml", "styles.xml"},            {"word/numbering.xml", "numbering.xml"},
      {"word/footer1.xml", "footer1.xml"},          {"word/settings.xml", "settings.xml"},
  };
  for (const auto& [entry, golden] : fixed) {
    EXPECT_EQ(part(standard, entry), readFile(dir + golden)) << entry;
    EXPECT_EQ(part(full, entry), part(standard, entry)) << entry;
  }
  EXPECT_EQ(part(standard, "word/header1.xml"), readFile(dir + "header_standard.xml"));
  EXPECT_EQ(part(full, "word/header1.xml"), readFile(dir + "header_full.xml"));
  EXPECT_EQ(part(standard, "word/_rels/document.xml.rels"), readFile(dir + "document_plain.rels"));
}

// Without a title line the masthead falls back to its default title and the standard label, and it
// leaves out the site and date labels for lack of values. Nothing follows it.
TEST(DocxBody, EmptyTextGivesTheMastheadAlone) {
  const std::string doc = part(package(""), "word/document.xml");
  EXPECT_NE(doc.find("ТЕХНИЧЕСКИЙ SEO-АУДИТ"), std::string::npos);
  EXPECT_NE(doc.find(">STANDARD AUDIT<"), std::string::npos);
  EXPECT_EQ(doc.find("ОБЪЕКТ"), std::string::npos);
  EXPECT_EQ(doc.find("ДАТА  "), std::string::npos);
  EXPECT_EQ(bodyAfterMasthead(""), "");
  // Windows line ends must not leave a carriage return in titles, addresses or paragraphs, so both
  // forms give the same document.
  const std::string crlf = "T\r\nСайт: https://a.test\r\nтекст\r\n";
  const std::string lf = "T\nСайт: https://a.test\nтекст\n";
  EXPECT_EQ(part(package(crlf), "word/document.xml"), part(package(lf), "word/document.xml"));
}

// Each text starts with the title line "T", which goes into the masthead and therefore does not
// appear in expected.
struct BodyCase {
  const char* name;
  std::string text;
  std::string expected;  // the body after the masthead, exactly
};

// The text is inserted as it stands, so callers pass it already escaped, as in "a&lt;b&gt;".
std::string para(const std::string& style, const std::string& text) {
  return "<w:p><w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr><w:r><w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r></w:p>";
}

// The empty paragraph that closes the body after a row of summary cards.
const std::string kSpacer = R"(<w:p><w:pPr><w:spacing w:after="160"/></w:pPr></w:p>)";

// Checks the exact XML line by line. The first plain paragraph gets the style Lead and the next
// one Normal. A label paragraph does not use up the Lead, but after a heading plain text is
// Normal.
TEST(DocxBody, LinesToParagraphs) {
  const std::string linkRun =
      R"(<w:r><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/><w:color w:val="2E74B5"/><w:sz w:val="19"/><w:szCs w:val="19"/><w:u w:val="single"/></w:rPr><w:t xml:space="preserve">https://a.test/x</w:t></w:r>)";
  // A page break is held back until content follows: in the first case two breaks, a split marker
  // and a blank line before X give a single break, and in the second the trailing ones give none.
  // In the escaping case the control character disappears, as XML 1.0 does not allow it. The last
  // case covers broken base64, a type that is not an image, empty data and a missing comma.
  const BodyCase cases[] = {
      {"breaks collapse", "T\n[[PAGE_BREAK]]\n\n[[SEO_SPLIT]]\n[[PAGE_BREAK]]\nX\n", kBreak + para("Lead", "X")},
      {"breaks at the end vanish", "T\nX\n[[PAGE_BREAK]]\n\n[[SEO_SPLIT]]\n[[PAGE_BREAK]]\n", para("Lead", "X")},
      {"break after the title", "T\n[[PAGE_BREAK]]\nX\nY", kBreak + para("Lead", "X") + para("Normal", "Y")},
      {"link without its tail",
       "T\nсм. (https://a.test/x).",
       R"(<w:p><w:pPr><w:pStyle w:val="Lead"/></w:pPr><w:r><w:t xml:space="preserve">см. (</w:t></w:r><w:hyperlink r:id="rId20" w:history="1">)" +
           linkRun + R"(</w:hyperlink><w:r><w:t xml:space="preserve">).</w:t></w:r></w:p>)"},
      {"work list ends at a second-level heading",
       "T\nСписок необходимых работ:\nзадача\nMobile:\nтекст",
       para("Heading1", "Список необходимых работ") +
           R"(<w:p><w:pPr><w:pStyle w:val="TaskItem"/><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t xml:space="preserve">задача</w:t></w:r></w:p>)" +
           para("Heading2", "Mobile") + para("Normal", "текст")},
      {"site line outside the summary", "T\nСайт: x", para("Lead", "Сайт: x")},
      {"label paragraphs",
       "T\nОписание:  плохо \nЗначение без двоеточия",
       R"(<w:p><w:pPr><w:pStyle w:val="IssueDetail"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/><w:b/><w:bCs/><w:color w:val="0B2545"/><w:sz w:val="22"/><w:szCs w:val="22"/></w:rPr><w:t xml:space="preserve">Описание: </w:t></w:r><w:r><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/><w:color w:val="172135"/><w:sz w:val="22"/><w:szCs w:val="22"/></w:rPr><w:t xml:space="preserve">плохо</w:t></w:r></w:p>)" +
           para("Lead", "Значение без двоеточия")},
      {"escaping", "T\na<b>&\"'\x01", para("Lead", "a&lt;b&gt;&amp;&#34;&#39;")},
      {"bad pictures write nothing",
       "T\n[[IMAGE_DATA:data:image/png;base64,@@@@]]\n[[IMAGE_DATA:text/plain,AAAA]]\n[[IMAGE_DATA:data:image/png;base64,]]\n"
       "[[IMAGE_DATA:data:image/png;base64AAAA]]",
       ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bodyAfterMasthead(c.text), c.expected) << c.name;
  }
}

TEST(DocxBody, CardWidthsAndSummaryCards) {
  const std::string three = bodyAfterMasthead(
      "T\nСводка аудита\nСайт: https://a.test\nВнутренние URL: 1\nВнешние URL: 2\nСсылки: 3\n");
  // The cards share a width of 9360, so three get 3120 each. Every width appears once in the grid
  // and once in its cell.
  EXPECT_EQ(count(three, R"(<w:gridCol w:w="3120"/>)"), 3u);
  EXPECT_EQ(count(three, R"(<w:tcW w:w="3120" w:type="dxa"/>)"), 3u);
  EXPECT_NE(three.find(">ВНУТРЕННИЕ URL<"), std::string::npos);
  // The site line has already gone into the masthead, so the summary does not repeat it.
  EXPECT_EQ(three.find("Сайт:"), std::string::npos);
  EXPECT_TRUE(three.ends_with(kSpacer));

  const std::string seven = bodyAfterMasthead(
      "T\nКраткое резюме аудита\nНайдено проблем: critical — 1, HIGH - 2, medium — 3, low — 4, info — 5, "
      "critical — 6, high — 7\n");
  // 9360 divided by seven is 1337 with 1 left over. Six cards get 1337 and one gets 1338, which
  // keeps the total exact.
  EXPECT_EQ(count(seven, R"(<w:gridCol w:w="1337"/>)"), 6u);
  EXPECT_EQ(count(seven, R"(<w:gridCol w:w="1338"/>)"), 1u);
  EXPECT_NE(seven.find(">КРИТИЧНО<"), std::string::npos);
  // The line is read with either kind of dash and in any letter case, and the cards replace it
  // completely.
  EXPECT_EQ(seven.find("Найдено"), std::string::npos);

  // Outside the summary section a card prefix is an ordinary paragraph.
  EXPECT_EQ(bodyAfterMasthead("T\nВнешние URL: 5."), para("Lead", "Внешние URL: 5."));
  // A summary without values leaves only its heading, with neither a table nor the spacer.
  EXPECT_EQ(bodyAfterMasthead("T\nСводка аудита\n"), para("Heading1", "Сводка аудита"));
}

TEST(DocxBody, ScoresEvidenceAndPictures) {
  const std::string scores = bodyAfterMasthead("T\n[[PAGESPEED_SCORES:95| 49 |50|x]]");
  // Blanks around a score are dropped and "x" counts as 0. 49 and 50 lie on either side of the
  // limit between the two lower colours.
  const char* expected[][2] = {{"95", "16A34A"}, {"49", "C53030"}, {"50", "B7791F"}, {"0", "C53030"}};
  size_t at = 0;
  for (const auto& [score, color] : expected) {
    const std::string cell = std::string(R"(<w:top w:val="single" w:sz="18" w:space="0" w:color=")") + color + "\"/>";
    // Searching on from the previous cell checks the order as well. The match is not stepped over,
    // so this works because neighbouring scores have different colours.
    at = scores.find(cell, at);
    ASSERT_NE(at, std::string::npos) << score;
    const std::string value = std::string(R"(<w:color w:val=")") + color +
                              R"("/><w:sz w:val="36"/><w:szCs w:val="36"/></w:rPr><w:t xml:space="preserve">)" + score + "<";
    EXPECT_NE(scores.find(value, at), std::string::npos) << score;
  }
  const std::string empty = bodyAfterMasthead("T\n[[PAGESPEED_SCORES:]]");
  EXPECT_EQ(count(empty, R"(<w:t xml:space="preserve">0</w:t>)"), 4u);
  // Four cells with two uses of the colour each, one for the border and one for the number.
  EXPECT_EQ(count(empty, "C53030"), 8u);

  const std::string box = bodyAfterMasthead("T\n[[SCREENSHOT:]]");
  EXPECT_NE(box.find(">ДОКАЗАТЕЛЬСТВО<"), std::string::npos);
  EXPECT_NE(box.find(R"(<w:trHeight w:val="1800" w:hRule="atLeast"/>)"), std::string::npos);
  // An empty marker still gives the evidence box, at its minimum height and with the caption as
  // its only run.
  EXPECT_EQ(count(box, "<w:r>"), 1u);

  const std::string png = base64Encode("\x89PNG-bytes");
  // The prefix is matched in any letter case, and blanks, tabs and carriage returns inside the
  // base64 data are ignored.
  const ZipArchiveInfo zip = package("T\n[[IMAGE_DATA:DATA:IMAGE/PNG;BASE64,  " + png.substr(0, 4) + " \t\r" + png.substr(4) +
                                     "]]\n[[IMAGE_DATA:data:image/gif;base64," + base64Encode("GIF89a") + "]]");
  EXPECT_EQ(part(zip, "word/media/image1.png"), "\x89PNG-bytes");
  // The GIF is stored under a jpg name with its bytes unchanged.
  EXPECT_EQ(part(zip, "word/media/image2.jpg"), "GIF89a");
  const std::string doc = part(zip, "word/document.xml");
  // The picture's number ties three places together: the drawing's id, the relationship rIdImg2
  // and the media file image2.
  EXPECT_NE(doc.find(R"(<wp:docPr id="2" name="PageSpeed screenshot 2"/>)"), std::string::npos);
  EXPECT_NE(doc.find(R"(<a:blip r:embed="rIdImg2"/>)"), std::string::npos);
}

// A sink that takes a number of bytes and then refuses.
class FailingSink : public ByteSink {
 public:
  explicit FailingSink(size_t limit) : limit_(limit) {}
  Error write(std::string_view bytes) override {
    // A write that would pass the limit is refused whole and not counted: with limit 100 and 60
    // bytes taken, a write of 50 fails and written_ stays 60.
    if (written_ + bytes.size() > limit_) return Error::New("disk full");
    written_ += bytes.size();
    return {};
  }
  size_t written_ = 0;

 private:
  size_t limit_;
};

TEST(DocxPackage, SinkFailureIsReturned) {
  std::string big = "T\n";
  // Every line has its own address and so its own relationship, which keeps the compressed package
  // above the largest limit below.
  for (int i = 0; i < 20000; ++i) big += "строка https://a.test/" + std::to_string(i) + "\n";
  // The limits make the sink fail at the very first bytes, shortly after, and well into the
  // package. In each case the sink's own error text must come back.
  for (size_t limit : {size_t{0}, size_t{100}, size_t{70000}}) {
    FailingSink sink(limit);
    Error e = generateDocxToWriter(sink, big);
    ASSERT_TRUE(e) << limit;
    EXPECT_EQ(e.text(), "disk full");
  }
}

}  // namespace
}  // namespace zv
