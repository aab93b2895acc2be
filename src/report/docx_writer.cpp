/*
 * Turns report text into a Word package and hands the bytes to a sink. The body is built in two
 * passes over the same lines: the first gathers the site, the date and the summary cards, and the
 * second writes paragraphs, tables and pictures in line order. The masthead is written between
 * them, since it shows what the first pass found. Links and pictures get their relationship ids
 * while the body is being written, so the relationships part and the media files can be made only
 * after the body is complete. The finished package is held in memory before the first byte reaches
 * the sink.
 */
#include "report/docx_writer.h"

#include <re2/re2.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "base/base64.h"
#include "base/utf8.h"
#include "base/zip_writer.h"
#include "report/docx_parts.h"
#include "report/report_lines.h"
#include "report/report_vocabulary.h"

namespace zv {

namespace rt = reportText;
using docx::RunProps;

namespace {

// The pattern is compiled once, on the first call. Its single group spans the whole match, so the
// captured view gives both the address and its position. An address ends at whitespace, an angle
// bracket or a quote.
const RE2& addressPattern() {
  static const RE2 re("(https?://[^\\t\\n\\f\\r <>\"']+)");
  return re;
}

// Punctuation that usually belongs to the sentence around an address rather than to the address
// itself.
constexpr std::string_view kSiteTail = ".,;:!?)]}";
constexpr std::string_view kLinkTail = ".,;:!?)]}\"";

// Drops trailing characters one by one while they belong to chars, so "x)." becomes "x". The
// result is a view into s and lives no longer than its buffer.
std::string_view stripTail(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

std::string num(long long v) { return std::to_string(v); }

// Run sizes are in half-points: 19 is 9.5 pt and 22 is 11 pt.
const RunProps kLinkRun{.size = 19, .color = docx::kBlue, .underline = true};
const RunProps kLabelRun{.size = 22, .color = docx::kDarkInk, .bold = true};
const RunProps kValueRun{.size = 22, .color = docx::kInk};
const RunProps kMastheadLabel{.size = 17, .color = docx::kGreen, .bold = true};

// An embedded image: id is what the drawing in the body refers to, name is the file name under
// word/media, and data holds the decoded bytes until they are packed.
struct Picture {
  std::string id;
  std::string name;
  std::string data;
};

// One call's document: the body buffer and the relationships collected on the way.
class DocumentBuilder {
 public:
  // Keeps only a reference, so the report lines must outlive the builder.
  explicit DocumentBuilder(const ReportTextLines& doc) : doc_(doc) {}

  // Call once per builder: the buffer is moved out at the end, and the collected cards, links and
  // pictures stay behind. links() and pictures() are complete only after it returns.
  std::string build();
  const std::vector<docx::ExternalLink>& links() const { return links_; }
  // Not const, so that the caller can release each picture's bytes once they are packed.
  std::vector<Picture>& pictures() { return pictures_; }

 private:
  void firstPass();
  void masthead();
  void secondPass();

  // The returned reference points into linkMap_, whose elements stay in place when the map grows.
  const std::string& linkId(std::string_view address);
  void linkedRuns(std::string_view text, const RunProps* props);
  void styledLinked(std::string_view style, std::string_view text);
  void labelParagraph(std::string_view style, std::string_view text);
  void cardRow(const std::vector<ReportCard>& cards);
  void scoreTable(std::string_view payload);
  void evidenceBox(std::string_view caption);
  void picture(std::string_view payload);
  // An empty paragraph after a table. It leaves a gap and keeps Word from joining two tables that
  // would otherwise touch.
  void spacer() { out_ += R"(<w:p><w:pPr><w:spacing w:after="160"/></w:pPr></w:p>)"; }

  const ReportTextLines& doc_;
  std::string out_;
  // Filled by firstPass() and read by masthead(), which leaves out the line of whichever is empty.
  std::string site_, date_;
  std::vector<ReportCard> summaryCards_, severityCards_;
  // The map finds the id of an address already seen; links_ holds the same pairs in order of first
  // use, for the relationships part.
  std::unordered_map<std::string, std::string> linkMap_;
  std::vector<docx::ExternalLink> links_;
  std::vector<Picture> pictures_;
};

// Collects what has to be known before the body is written. Nothing is appended to out_ here, so a
// fact or a card may stand anywhere in the text, even below the heading that shows it.
void DocumentBuilder::firstPass() {
  ReportLineClassifier cls(doc_);
  for (size_t i = 0; i < doc_.lines.size(); ++i) {
    const ReportLine line = cls.classify(i);
    const std::string_view t = utf8::trimSpace(doc_.lines[i]);
    // The first address in the text serves as the site until a site fact line replaces it. If that
    // fact is blank, site_ is empty again and the search resumes on the following lines.
    if (site_.empty()) {
      re2::StringPiece m;
      if (RE2::PartialMatch(re2::StringPiece(t.data(), t.size()), addressPattern(), &m)) {
        site_ = std::string(stripTail(std::string_view(m.data(), m.size()), kSiteTail));
      }
    }
    // These run after the address search, so on a fact line the full stated value wins over the
    // address found in it. With several such lines the last one counts.
    if (t.starts_with(rt::kFactSite)) site_ = utf8::trim(t.substr(rt::kFactSite.size()));
    if (t.starts_with(rt::kFactDate)) date_ = utf8::trim(t.substr(rt::kFactDate.size()));
    if (line.kind == ReportLineKind::SummaryLine && line.summaryCard) summaryCards_.push_back(*line.summaryCard);
    if (t.starts_with(rt::kSeverityCountsPrefix)) {
      for (auto& c : severityCardsOf(t)) severityCards_.push_back(std::move(c));
    }
  }
}

// Gives each distinct address one id: the first becomes rId20, the second rId21, and a repeated
// address gets its earlier id back. Starting at 20 keeps clear of rId3 and rId4, which build()
// uses for the header and footer; pictures use the separate rIdImg prefix.
const std::string& DocumentBuilder::linkId(std::string_view address) {
  auto [it, added] = linkMap_.try_emplace(std::string(address));
  if (added) {
    it->second = "rId" + num(20 + static_cast<long long>(links_.size()));
    links_.push_back({it->second, it->first});
  }
  return it->second;
}

// Splits text into plain runs and hyperlinks without losing a character. For "see " followed by a
// 12-character address and ").", at is 4 and the match is 14 long; the output is a run "see ", the
// link, and a run ").", and done becomes 18. Null props leave the plain runs without properties of
// their own.
void DocumentBuilder::linkedRuns(std::string_view text, const RunProps* props) {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  size_t done = 0;
  while (RE2::FindAndConsume(&input, addressPattern(), &match)) {
    // The match is a view into text's own buffer, so the pointer difference is its offset in text.
    const size_t at = static_cast<size_t>(match.data() - text.data());
    docx::appendTextRun(out_, text.substr(done, at - done), props);
    const std::string_view whole(match.data(), match.size());
    const std::string_view address = stripTail(whole, kLinkTail);
    if (!address.empty()) {
      out_ += "<w:hyperlink r:id=\"";
      out_ += linkId(address);
      out_ += "\" w:history=\"1\">";
      docx::appendTextRun(out_, address, kLinkRun);
      out_ += "</w:hyperlink>";
    }
    // Punctuation cut from the address is written back as ordinary text after the link.
    docx::appendTextRun(out_, whole.substr(address.size()), props);
    done = at + match.size();
  }
  docx::appendTextRun(out_, text.substr(done), props);
}

// Passes null run properties so that the paragraph style decides how the plain text looks.
void DocumentBuilder::styledLinked(std::string_view style, std::string_view text) {
  docx::openStyledParagraph(out_, style);
  linkedRuns(text, nullptr);
  out_ += "</w:p>";
}

// Sets the part before the first colon in bold and the rest as the value, so "A: b: c" gives the
// label "A: " and the value "b: c". Text without a colon becomes an ordinary styled paragraph.
void DocumentBuilder::labelParagraph(std::string_view style, std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    styledLinked(style, text);
    return;
  }
  docx::openStyledParagraph(out_, style);
  docx::appendTextRun(out_, std::string(text.substr(0, colon)) + ": ", kLabelRun);
  // Trimmed because the label run already ends in a space. Addresses in the value still become
  // links.
  linkedRuns(utf8::trimSpace(text.substr(colon + 1)), &kValueRun);
  out_ += "</w:p>";
}

// Writes one table row with a cell per card, the value above its label in capitals.
void DocumentBuilder::cardRow(const std::vector<ReportCard>& cards) {
  // Also protects the division by n and widths.back() below, which need at least one card.
  if (cards.empty()) return;
  const int n = static_cast<int>(cards.size());
  std::vector<int> widths(cards.size(), docx::kTextWidth / n);
  // The last cell takes the remainder so that the widths add up to the text width: seven cards get
  // 1337 each, and the last one 1338.
  widths.back() += docx::kTextWidth % n;
  out_ += "<w:tbl>";
  docx::appendTableProps(out_, widths);
  out_ += "<w:tr><w:trPr><w:cantSplit/></w:trPr>";
  for (size_t i = 0; i < cards.size(); ++i) {
    out_ += "<w:tc><w:tcPr><w:tcW w:w=\"" + num(widths[i]) +
            R"(" w:type="dxa"/><w:shd w:val="clear" w:color="auto" w:fill="F2F4F7"/><w:vAlign w:val="center"/></w:tcPr>)";
    out_ += R"(<w:p><w:pPr><w:spacing w:before="40" w:after="20"/><w:jc w:val="center"/></w:pPr>)";
    docx::appendTextRun(out_, cards[i].value, RunProps{.size = 34, .color = docx::kDarkInk, .bold = true});
    out_ += R"(</w:p><w:p><w:pPr><w:spacing w:after="40"/><w:jc w:val="center"/></w:pPr>)";
    docx::appendTextRun(out_, utf8::toUpper(cards[i].label), RunProps{.size = 16, .color = docx::kMuted, .bold = true});
    out_ += "</w:p></w:tc>";
  }
  out_ += "</w:tr></w:tbl>";
  spacer();
}

// A field's leading signed decimal number; 0 when it has none. Saturates instead of overflowing.
long long leadingNumber(std::string_view field) {
  size_t i = 0;
  bool negative = false;
  // At most one sign is taken: "-5" gives -5, while "--5" gives 0 because the second sign is not a
  // digit.
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  long long v = 0;
  constexpr long long kMax = 1'000'000'000'000'000'000LL;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    if (v < kMax) v = v * 10 + (field[i] - '0');
  }
  return negative ? -v : v;
}

// Reads up to four scores separated by bars, in the order of kLabels, and draws them as one row.
// Further fields are ignored.
void DocumentBuilder::scoreTable(std::string_view payload) {
  static constexpr std::string_view kLabels[4] = {"Производительность", "Доступность", "Рекомендации", "SEO"};
  long long scores[4] = {0, 0, 0, 0};
  size_t start = 0;
  // Fields that are absent keep their 0: "90|45" yields 90, 45, 0, 0. After a trailing bar start
  // equals the payload size, which substr still accepts, and the empty field reads as 0.
  for (int f = 0; f < 4 && start <= payload.size(); ++f) {
    size_t bar = payload.find('|', start);
    const size_t end = bar == std::string_view::npos ? payload.size() : bar;
    scores[f] = leadingNumber(utf8::trimSpace(payload.substr(start, end - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  out_ += "<w:tbl>";
  // Four times 2340 is the text width of 9360. The same width is repeated as a literal in the cell
  // markup below, so change both together.
  docx::appendTableProps(out_, {2340, 2340, 2340, 2340});
  out_ += "<w:tr><w:trPr><w:cantSplit/></w:trPr>";
  for (int f = 0; f < 4; ++f) {
    // 90 and above is green, 50 to 89 amber, and below 50 red. The colour goes to both the cell's
    // top border and the number.
    const std::string_view color = scores[f] >= 90 ? docx::kGreen : scores[f] < 50 ? docx::kRed : docx::kAmber;
    out_ += R"(<w:tc><w:tcPr><w:tcW w:w="2340" w:type="dxa"/><w:tcBorders><w:top w:val="single" w:sz="18" w:space="0" w:color=")";
    out_ += color;
    out_ += R"("/></w:tcBorders><w:vAlign w:val="center"/></w:tcPr>)";
    out_ += R"(<w:p><w:pPr><w:spacing w:before="60" w:after="20"/><w:jc w:val="center"/></w:pPr>)";
    docx::appendTextRun(out_, num(scores[f]), RunProps{.size = 36, .color = color, .bold = true});
    out_ += R"(</w:p><w:p><w:pPr><w:spacing w:after="60"/><w:jc w:val="center"/></w:pPr>)";
    docx::appendTextRun(out_, kLabels[f], RunProps{.size = 17, .color = docx::kMuted});
    out_ += "</w:p></w:tc>";
  }
  out_ += "</w:tr></w:tbl>";
  spacer();
}

// Draws a shaded one-cell box with a fixed heading and the caption; the pictures themselves come
// from picture(). The row is at least 1800 twentieths of a point high, which is 1.25 inches, and
// grows with a longer caption.
void DocumentBuilder::evidenceBox(std::string_view caption) {
  out_ += "<w:tbl>";
  docx::appendTableProps(out_, {docx::kTextWidth});
  out_ += R"(<w:tr><w:trPr><w:cantSplit/><w:trHeight w:val="1800" w:hRule="atLeast"/></w:trPr>)"
          R"(<w:tc><w:tcPr><w:tcW w:w="9360" w:type="dxa"/><w:shd w:val="clear" w:color="auto" w:fill="F4F6F9"/>)"
          R"(<w:vAlign w:val="center"/></w:tcPr><w:p><w:pPr><w:spacing w:after="40"/><w:jc w:val="center"/></w:pPr>)";
  docx::appendTextRun(out_, "ДОКАЗАТЕЛЬСТВО", RunProps{.size = 16, .color = docx::kGreen, .bold = true});
  out_ += R"(</w:p><w:p><w:pPr><w:jc w:val="center"/></w:pPr>)";
  docx::appendTextRun(out_, caption, RunProps{.size = 19, .color = docx::kMuted});
  out_ += "</w:p></w:tc></w:tr></w:tbl>";
  spacer();
}

// Takes a base64 data URI, splits it at the first comma and embeds the decoded image. Each
// rejected payload returns before out_ or pictures_ is touched, so it leaves neither a drawing nor
// a dangling relationship.
void DocumentBuilder::picture(std::string_view payload) {
  payload = utf8::trimSpace(payload);
  const size_t comma = payload.find(',');
  if (comma == std::string_view::npos) return;
  const std::string media = utf8::asciiLower(payload.substr(0, comma));
  if (!media.starts_with("data:image/")) return;
  // The extension is picked from the lowercased media type; "image/jpeg" matches neither test and
  // so gets jpg.
  const std::string_view ext = media.find("png") != std::string::npos    ? "png"
                               : media.find("webp") != std::string::npos ? "webp"
                                                                         : "jpg";
  std::string b64;
  // Line breaks and blanks inside wrapped base64 are dropped before decoding.
  for (char c : payload.substr(comma + 1)) {
    if (c != '\r' && c != '\n' && c != '\t' && c != ' ') b64 += c;
  }
  Result<std::string> bytes = base64Decode(b64);
  if (!bytes.ok() || bytes.value.empty()) return;
  // Counted before the picture is stored, so the first one is rIdImg1 with the name image1 plus
  // its extension. The number also keeps the drawing ids in the body distinct.
  const std::string n = num(static_cast<long long>(pictures_.size()) + 1);
  Picture pic{"rIdImg" + n, "image" + n + "." + std::string(ext), std::move(bytes.value)};
  // The frame is given in EMU, 914400 to the inch: 5303520 by 2983230 is 5.8 by about 3.26 inches,
  // a 16:9 shape. The size appears twice, in wp:extent and in a:ext, and the two should stay
  // equal.
  out_ += R"(<w:p><w:pPr><w:keepLines/><w:spacing w:before="80" w:after="160"/><w:jc w:val="center"/></w:pPr><w:r><w:drawing>)"
          R"(<wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" distT="0" distB="0" distL="0" distR="0">)"
          R"(<wp:extent cx="5303520" cy="2983230"/><wp:docPr id=")" +
          n + R"(" name="PageSpeed screenshot )" + n +
          R"("/><a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
          R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
          R"(<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:nvPicPr><pic:cNvPr id="0" name=")" +
          pic.name + R"("/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=")" + pic.id +
          R"("/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/>)"
          R"(<a:ext cx="5303520" cy="2983230"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>)"
          R"(</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
  // Must come after the markup above, which still reads pic.name and pic.id.
  pictures_.push_back(std::move(pic));
}

// Writes the title block. It relies on firstPass() having set site_ and date_.
void DocumentBuilder::masthead() {
  docx::openStyledParagraph(out_, "Kicker");
  docx::appendTextRun(out_, "ZERURIVU  /  SEARCH INTELLIGENCE", RunProps{.size = 18, .color = docx::kGreen, .bold = true});
  out_ += "</w:p>";
  docx::openStyledParagraph(out_, "Title");
  docx::appendTextRun(out_, doc_.title, RunProps{.size = 54, .color = docx::kDarkInk, .bold = true});
  out_ += "</w:p>";
  docx::openStyledParagraph(out_, "Subtitle");
  docx::appendTextRun(out_, "Технический отчёт: выводы, доказательства и приоритеты", RunProps{.size = 24, .color = docx::kMuted});
  out_ += "</w:p>";
  docx::openStyledParagraph(out_, "MastheadMeta");
  docx::appendTextRun(out_, "ФОРМАТ  ", kMastheadLabel);
  docx::appendTextRun(out_, doc_.kind(), RunProps{.size = 19, .color = docx::kDarkInk, .bold = true});
  out_ += "</w:p>";
  if (!site_.empty()) {
    docx::openStyledParagraph(out_, "MastheadMeta");
    docx::appendTextRun(out_, "ОБЪЕКТ  ", kMastheadLabel);
    // The first linkedRuns() call of the document, so an address in site_ receives rId20.
    linkedRuns(site_, nullptr);
    out_ += "</w:p>";
  }
  if (!date_.empty()) {
    docx::openStyledParagraph(out_, "MastheadMeta");
    docx::appendTextRun(out_, "ДАТА  ", kMastheadLabel);
    docx::appendTextRun(out_, date_, RunProps{.size = 19, .color = docx::kDarkInk});
    out_ += "</w:p>";
  }
  // An empty paragraph whose bottom border serves as the rule under the masthead.
  out_ += R"(<w:p><w:pPr><w:pBdr><w:bottom w:val="single" w:sz="18" w:space="1" w:color="16A34A"/></w:pBdr>)"
          R"(<w:spacing w:before="100" w:after="240"/></w:pPr></w:p>)";
}

// Writes the body in line order, with a new classifier that again starts from the first line.
void DocumentBuilder::secondPass() {
  const auto& lines = doc_.lines;
  // contentAfter[i]: some line after i is neither empty nor a split or break marker.
  std::vector<bool> contentAfter(lines.size(), false);
  // Walking backwards, each entry takes seen before its own line is tested. For a text line, a
  // page break and another text line the result is true, true, false.
  bool seen = false;
  for (size_t i = lines.size(); i-- > 0;) {
    contentAfter[i] = seen;
    const std::string_view t = utf8::trimSpace(lines[i]);
    if (!t.empty() && t != rt::kSEOSplit && t != rt::kPageBreak) seen = true;
  }

  ReportLineClassifier cls(doc_);
  // Set while the last thing written is a page break. Both the Nothing and PageBreak cases use
  // continue and so skip the reset at the loop's end; two breaks with only Nothing lines between
  // them produce one.
  bool breakWritten = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const ReportLine line = cls.classify(i);
    switch (line.kind) {
      case ReportLineKind::Nothing:
        continue;
      case ReportLineKind::PageBreak:
        // A break with no content after it is dropped, as it would only add an empty last page.
        if (!breakWritten && contentAfter[i]) {
          out_ += R"(<w:p><w:pPr><w:spacing w:after="0"/></w:pPr><w:r><w:br w:type="page"/></w:r></w:p>)";
          breakWritten = true;
        }
        continue;
      case ReportLineKind::Screenshot: evidenceBox(line.payload); break;
      case ReportLineKind::PageSpeedScores: scoreTable(line.payload); break;
      case ReportLineKind::ImageData: picture(line.payload); break;
      case ReportLineKind::Heading1:
        styledLinked("Heading1", line.text);
        // Card rows hang on the exact heading text. If the first pass found no cards, cardRow()
        // writes nothing and only the heading remains.
        if (line.text == rt::kHeadingAuditSummary) {
          cardRow(summaryCards_);
        } else if (line.text == rt::kHeadingBriefSummary) {
          cardRow(severityCards_);
        }
        break;
      // Nothing is written for these lines here; the cards gathered by firstPass() appear under
      // the two headings above.
      case ReportLineKind::SummaryLine:
      case ReportLineKind::SeverityCounts: break;
      case ReportLineKind::Heading2: styledLinked("Heading2", line.text); break;
      case ReportLineKind::IssueHeading: styledLinked("IssueHeading", line.text); break;
      case ReportLineKind::TaskItem:
        // Task items share list 1 at level 0, so numbering.xml has to define that list.
        out_ += R"(<w:p><w:pPr><w:pStyle w:val="TaskItem"/><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr>)";
        linkedRuns(line.text, nullptr);
        out_ += "</w:p>";
        break;
      case ReportLineKind::IssueDetail: labelParagraph("IssueDetail", line.text); break;
      case ReportLineKind::ValueHeading: labelParagraph("Heading3", line.text); break;
      case ReportLineKind::SectionLead: styledLinked("SectionLead", line.text); break;
      case ReportLineKind::AddressRow: styledLinked("URL", line.text); break;
      case ReportLineKind::MoreRows: styledLinked("MoreRows", line.text); break;
      case ReportLineKind::Lead: styledLinked("Lead", line.text); break;
      case ReportLineKind::Body: styledLinked("Normal", line.text); break;
    }
    breakWritten = false;
  }
}

// The order is fixed: firstPass() fills the fields that masthead() and secondPass() read, and both
// of those append to out_ in reading order.
std::string DocumentBuilder::build() {
  firstPass();
  out_ += docx::kXMLDeclStandalone;
  out_ += "<w:document xmlns:w=\"";
  out_ += docx::kNSW;
  out_ += "\" xmlns:r=\"";
  out_ += docx::kNSR;
  out_ += "\"><w:body>";
  masthead();
  secondPass();
  // The section properties must be the last child of the body. The page is 12240 by 15840
  // twentieths of a point, or 8.5 by 11 inches; taking off two side margins of 1440 leaves 9360,
  // which is kTextWidth. rId3 and rId4 must match the header and footer in documentRelsXML().
  out_ += R"(<w:sectPr><w:headerReference w:type="default" r:id="rId3"/><w:footerReference w:type="default" r:id="rId4"/>)"
          R"(<w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" )"
          R"(w:header="708" w:footer="708" w:gutter="0"/><w:cols w:space="720"/><w:docGrid w:linePitch="360"/></w:sectPr>)"
          "</w:body></w:document>";
  return std::move(out_);
}

}  // namespace

// Builds the body, packs the parts and writes the result. If packing fails, the error is returned
// before the sink has received anything.
Error generateDocxToWriter(ByteSink& sink, std::string_view reportText) {
  const ReportTextLines doc = splitReportText(reportText);
  DocumentBuilder builder(doc);
  std::string document = builder.build();

  std::vector<docx::PictureRel> pictureRels;
  for (const auto& p : builder.pictures()) pictureRels.push_back({p.id, p.name});

  ZipWriter zip;
  Error err;
  // Keeps the first error and skips the remaining adds, which lets the list of parts below go
  // without a check after each one.
  auto add = [&](std::string_view name, std::string_view data) {
    if (!err) err = zip.add(name, data);
  };
  add("[Content_Types].xml", docx::contentTypesXML());
  add("_rels/.rels", docx::packageRelsXML());
  add("word/document.xml", document);
  // The body text is released before the other parts are added, to hold less in memory. This
  // relies on zip.add() being finished with the data when it returns.
  document = std::string();
  add("word/_rels/document.xml.rels", docx::documentRelsXML(builder.links(), pictureRels));
  add("word/styles.xml", docx::stylesXML());
  add("word/numbering.xml", docx::numberingXML());
  add("word/header1.xml", docx::headerXML(doc.kind()));
  add("word/footer1.xml", docx::footerXML());
  add("word/settings.xml", docx::settingsXML());
  for (auto& p : builder.pictures()) {
    // The file name must be the one passed to documentRelsXML(), since the drawing finds its image
    // through that relationship.
    add("word/media/" + p.name, p.data);
    p.data = std::string();
  }
  Result<std::string> package = zip.finish();
  // Checked before the result of finish(), so a failed add is reported rather than whatever came
  // of the incomplete archive.
  if (err) return err;
  if (!package.ok()) return package.err;

  // The finished package goes to the sink in pieces; the first refusal ends the writing.
  constexpr size_t kPiece = 1 << 16;
  const std::string_view bytes = package.value;
  // substr shortens the last piece: 150000 bytes go out as 65536, 65536 and 18928. If the sink
  // refuses a later piece, it has already taken the earlier ones.
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    if (Error e = sink.write(bytes.substr(at, kPiece))) return e;
  }
  return {};
}

}  // namespace zv
