/*
 * Builds the XML text of a Word package's supporting parts, and the small pieces of paragraph, run
 * and table markup that body text is put together from. The functions append to or return plain
 * strings and share no changing state. The parts depend on one another by name: relationships and
 * content types must name the same files, and a paragraph's style id must exist in the styles
 * part. Element order matters throughout because the WordprocessingML schema fixes it, so a new
 * property has to go in at its schema place.
 */
#include "report/docx_parts.h"

#include "storage/xml_escape.h"

namespace zv::docx {

namespace {

std::string num(int v) { return std::to_string(v); }

// Opening of a root element that declares the w namespace alone.
std::string wRoot(std::string_view name) {
  // Markup with another prefix, such as an r:id attribute, would make a part built on this root
  // ill-formed.
  std::string out(kXMLDeclStandalone);
  out += "<w:";
  out += name;
  out += " xmlns:w=\"";
  out += kNSW;
  out += "\">";
  return out;
}

// size counts half-points, so 22 is 11 pt. szCs repeats it for complex scripts, which have a size
// of their own.
void appendSize(std::string& out, int size) {
  out += "<w:sz w:val=\"" + num(size) + "\"/><w:szCs w:val=\"" + num(size) + "\"/>";
}

// color is six hex digits without a leading #, such as DCE3EA, and is written unescaped.
void appendColor(std::string& out, std::string_view color) {
  out += "<w:color w:val=\"";
  out += color;
  out += "\"/>";
}

constexpr std::string_view kCalibri = R"(<w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/>)";

// before and after are twentieths of a point: 120 is 6 pt. With the rule auto, line counts 240ths
// of a line, so 264 is 1.1 lines; with atLeast it is twentieths of a point again, 600 being 30 pt.
// A negative line is left out, and a style based on Normal then inherits 264.
std::string spacing(int before, int after, int line = -1, std::string_view rule = "auto") {
  std::string s = "<w:spacing w:before=\"" + num(before) + "\" w:after=\"" + num(after) + "\"";
  if (line >= 0) {
    s += " w:line=\"" + num(line) + "\" w:lineRule=\"";
    s += rule;
    s += "\"";
  }
  return s + "/>";
}

// Distances are twentieths of a point, so 120 is 6 pt. A negative right is left out and inherited,
// while 0 would be written and override.
std::string ind(int left, int right = -1) {
  std::string s = "<w:ind w:left=\"" + num(left) + "\"";
  if (right >= 0) s += " w:right=\"" + num(right) + "\"";
  return s + "/>";
}

// size counts eighths of a point and space counts whole points: (18, 8) draws a 2.25 pt bar 8 pt
// from the text.
std::string leftBorder(int size, int space, std::string_view color) {
  return "<w:pBdr><w:left w:val=\"single\" w:sz=\"" + num(size) + "\" w:space=\"" + num(space) + "\" w:color=\"" +
         std::string(color) + "\"/></w:pBdr>";
}

// The value clear means no pattern, so the fill colour shows alone.
std::string shade(std::string_view fill) {
  return "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + std::string(fill) + "\"/>";
}

// Run properties of a style: bold alone, then italic alone, colour, character spacing, size twice.
struct StyleRun {
  bool bold = false;
  bool italic = false;
  std::string_view color = {};
  int charSpacing = 0;
  int size = 0;
  bool fonts = false;
};

// A field left at its default adds no element and is inherited from Normal: bold with kDarkInk
// alone keeps size 22. charSpacing is in twentieths of a point, so 24 widens the gap between
// letters by 1.2 pt.
std::string styleRun(const StyleRun& r) {
  std::string s = "<w:rPr>";
  if (r.fonts) s += kCalibri;
  if (r.bold) s += "<w:b/>";
  if (r.italic) s += "<w:i/>";
  if (!r.color.empty()) appendColor(s, r.color);
  if (r.charSpacing) s += "<w:spacing w:val=\"" + num(r.charSpacing) + "\"/>";
  if (r.size) appendSize(s, r.size);
  return s + "</w:rPr>";
}

struct Style {
  std::string_view id;
  std::string_view name;
  std::string_view next;  // empty: none
  // True lists the style in Word's quick style gallery.
  bool quick;
  std::string pPr;        // the inside of w:pPr
  std::string rPr;        // a whole w:rPr or empty
};

// Normal is the default paragraph style and the root of the others, so it alone gets w:default and
// no basedOn. The schema wants name, basedOn, next, qFormat, paragraph properties and run
// properties in this sequence. Texts go in unescaped, so ids and names must not hold XML special
// characters.
void appendStyle(std::string& out, const Style& s) {
  const bool normal = s.id == "Normal";
  out += "<w:style w:type=\"paragraph\"";
  if (normal) out += " w:default=\"1\"";
  out += " w:styleId=\"";
  out += s.id;
  out += "\"><w:name w:val=\"";
  out += s.name;
  out += "\"/>";
  if (!normal) out += "<w:basedOn w:val=\"Normal\"/>";
  if (!s.next.empty()) {
    out += "<w:next w:val=\"";
    out += s.next;
    out += "\"/>";
  }
  if (s.quick) out += "<w:qFormat/>";
  out += "<w:pPr>" + s.pPr + "</w:pPr>";
  out += s.rPr;
  out += "</w:style>";
}

// keepNext holds a paragraph on the same page as the one after it, so a heading is not left alone
// at the foot of a page; keepLines prevents a page break inside the paragraph.
constexpr std::string_view kKeepNext = "<w:keepNext/>";
constexpr std::string_view kKeepLines = "<w:keepLines/>";

// Levels count from 0, so Heading 1 has level 0; Word's navigation pane is built from them.
std::string outline(int level) { return "<w:outlineLvl w:val=\"" + num(level) + "\"/>"; }

// 9360 twentieths of a point are 6.5 inches, the same width that appendTableProps gives a table.
std::string rightTab() { return R"(<w:tabs><w:tab w:val="right" w:pos="9360"/></w:tabs>)"; }

}  // namespace

// Formats one run directly, over its paragraph style: font, colour and size are written each time,
// so p must hold usable values for them. bCs and iCs carry bold and italic over to complex
// scripts.
void appendRunProps(std::string& out, const RunProps& p) {
  out += "<w:rPr>";
  out += kCalibri;
  if (p.bold) out += "<w:b/><w:bCs/>";
  if (p.italic) out += "<w:i/><w:iCs/>";
  appendColor(out, p.color);
  appendSize(out, p.size);
  // The underline follows the sizes, where the schema places it.
  if (p.underline) out += "<w:u w:val=\"single\"/>";
  out += "</w:rPr>";
}

// Empty text adds no run at all. Null props leave the look to the paragraph style. Text is escaped
// here, so callers pass it raw; escaping it earlier would show "&amp;" to the reader.
void appendTextRun(std::string& out, std::string_view text, const RunProps* props) {
  if (text.empty()) return;
  out += "<w:r>";
  if (props) appendRunProps(out, *props);
  // Without preserve, blanks at the ends of a run may be dropped and neighbouring runs would stick
  // together.
  out += "<w:t xml:space=\"preserve\">";
  out += xmlEsc(text);
  out += "</w:t></w:r>";
}

// Leaves the paragraph open: the caller appends its runs and then closes the element. An id that
// stylesXML does not define falls back to the default style in Word.
void openStyledParagraph(std::string& out, std::string_view styleId) {
  out += "<w:p><w:pPr><w:pStyle w:val=\"";
  out += styleId;
  out += "\"/></w:pPr>";
}

// Must come first inside the table element, before any row. widths holds one entry per column in
// twentieths of a point and should add up to the table's 9360, for example 6000 and 3360, because
// the fixed layout does not fit columns to their content.
void appendTableProps(std::string& out, const std::vector<int>& widths) {
  out += R"(<w:tblPr><w:tblW w:w="9360" w:type="dxa"/><w:tblInd w:w="120" w:type="dxa"/><w:tblBorders>)";
  // This is the schema's sequence for borders; insideH and insideV are the lines between rows and
  // between columns. Size 4 is half a point.
  for (std::string_view side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
    out += "<w:";
    out += side;
    out += R"( w:val="single" w:sz="4" w:space="0" w:color="DCE3EA"/>)";
  }
  out += R"(</w:tblBorders><w:tblLayout w:type="fixed"/><w:tblCellMar><w:top w:w="80" w:type="dxa"/>)"
         R"(<w:left w:w="120" w:type="dxa"/><w:bottom w:w="80" w:type="dxa"/><w:right w:w="120" w:type="dxa"/>)"
         R"(</w:tblCellMar></w:tblPr><w:tblGrid>)";
  for (int w : widths) out += "<w:gridCol w:w=\"" + num(w) + "\"/>";
  out += "</w:tblGrid>";
}

// Defaults give a type by file extension, overrides by part name, and an override wins over the
// general xml entry. A picture whose extension is not listed would have no type, which makes the
// package invalid, so a new picture format needs an entry here.
std::string contentTypesXML() {
  std::string out(kXMLDecl);
  out += R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)";
  static constexpr std::pair<std::string_view, std::string_view> kDefaults[] = {
      {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
      {"xml", "application/xml"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"webp", "image/webp"},
  };
  for (const auto& [ext, type] : kDefaults) {
    out += "<Default Extension=\"";
    out += ext;
    out += "\" ContentType=\"";
    out += type;
    out += "\"/>";
  }
  // Only the part of the type that differs is stored: "document.main" ends up as
  // "wordprocessingml.document.main+xml". Part names start at the package root, hence the leading
  // slash.
  static constexpr std::pair<std::string_view, std::string_view> kOverrides[] = {
      {"/word/document.xml", "document.main"},
      {"/word/styles.xml", "styles"},
      {"/word/numbering.xml", "numbering"},
      {"/word/header1.xml", "header"},
      {"/word/footer1.xml", "footer"},
      {"/word/settings.xml", "settings"},
  };
  for (const auto& [part, type] : kOverrides) {
    out += "<Override PartName=\"";
    out += part;
    out += "\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.";
    out += type;
    out += "+xml\"/>";
  }
  out += "</Types>";
  return out;
}

// The way into the package: a reader finds the document body through this relationship, whose
// target is relative to the package root.
std::string packageRelsXML() {
  std::string out(kXMLDecl);
  out += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  out += "<Relationship Id=\"rId1\" Type=\"";
  out += kRelTypeBase;
  out += "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
  return out;
}

// rId1 to rId5 are used up by the fixed parts, so links and pictures must bring other, unique ids,
// the same ones the body refers to. Inner targets are relative to the word folder, so
// "media/a.png" lies at word/media/a.png.
std::string documentRelsXML(const std::vector<ExternalLink>& links, const std::vector<PictureRel>& pictures) {
  std::string out(kXMLDecl);
  out += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  auto rel = [&](std::string_view id, std::string_view type, std::string_view target, bool external) {
    out += "<Relationship Id=\"";
    out += id;
    out += "\" Type=\"";
    out += kRelTypeBase;
    out += type;
    out += "\" Target=\"";
    out += target;
    out += external ? "\" TargetMode=\"External\"/>" : "\"/>";
  };
  rel("rId1", "styles", "styles.xml", false);
  rel("rId2", "numbering", "numbering.xml", false);
  rel("rId3", "header", "header1.xml", false);
  rel("rId4", "footer", "footer1.xml", false);
  rel("rId5", "settings", "settings.xml", false);
  // rel writes its arguments as they are, so an address with "x=1&y=2" has to be escaped first.
  // External keeps Word from looking for the target inside the package.
  for (const auto& l : links) rel(l.id, "hyperlink", xmlEsc(l.target), true);
  for (const auto& p : pictures) rel(p.id, "image", "media/" + xmlEsc(p.name), false);
  out += "</Relationships>";
  return out;
}

// Writes the document defaults and then one style for each entry of the table. The defaults repeat
// Normal's font, colour, size and spacing, so a change to the base look belongs in both places.
std::string stylesXML() {
  std::string out = wRoot("styles");
  out += "<w:docDefaults><w:rPrDefault><w:rPr>";
  out += kCalibri;
  appendColor(out, kInk);
  appendSize(out, 22);
  out += R"(<w:lang w:val="ru-RU"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>)";
  out += spacing(0, 120, 264);
  out += "</w:pPr></w:pPrDefault></w:docDefaults>";

  // Copied into strings because a string_view cannot be joined with + to the pieces below.
  const std::string kn(kKeepNext), kl(kKeepLines);
  // Paragraph properties follow the schema's sequence: keep flags, borders, shading, spacing,
  // indents, outline level.
  const Style styles[] = {
      {"Normal", "Normal", "", true, "<w:widowControl/>" + spacing(0, 120, 264),
       styleRun({.color = kInk, .size = 22, .fonts = true})},
      {"Title", "Title", "Subtitle", true, kn + kl + spacing(0, 80, 600, "atLeast"),
       styleRun({.bold = true, .color = kDarkInk, .size = 54})},
      {"Subtitle", "Subtitle", "MastheadMeta", true, kn + spacing(0, 240, 300),
       styleRun({.color = kMuted, .size = 24})},
      {"Kicker", "Kicker", "Title", false, kn + spacing(80, 100),
       styleRun({.bold = true, .color = kGreen, .charSpacing = 24, .size = 18})},
      {"MastheadMeta", "Masthead Metadata", "MastheadMeta", false, kn + spacing(0, 40, 240), styleRun({.size = 19})},
      {"Heading1", "Heading 1", "Normal", true, kn + kl + spacing(320, 160) + outline(0),
       styleRun({.bold = true, .color = kBlue, .size = 32})},
      {"Heading2", "Heading 2", "Normal", true, kn + kl + spacing(240, 120) + outline(1),
       styleRun({.bold = true, .color = kBlue, .size = 26})},
      {"Heading3", "Heading 3", "Normal", true, kn + kl + spacing(160, 80) + outline(2),
       styleRun({.bold = true, .color = kHeading3Blue, .size = 24})},
      {"Lead", "Lead", "", false, kl + leftBorder(18, 8, kGreen) + shade(kLeadFill) + spacing(40, 200, 280) + ind(200, 120),
       styleRun({.color = kDarkInk, .size = 23})},
      {"SectionLead", "Section Lead", "", false, kn + spacing(0, 120), styleRun({.bold = true, .color = kDarkInk})},
      {"URL", "URL Row", "", false, leftBorder(8, 6, kHairline) + spacing(0, 60, 240) + ind(120),
       styleRun({.color = kBlue, .size = 19})},
      {"TaskItem", "Action Item", "", false, spacing(0, 160, 280), styleRun({.color = kDarkInk})},
      {"IssueHeading", "Issue Heading", "IssueDetail", false,
       kn + kl + leftBorder(14, 7, kBlue) + shade(kPaleFill) + spacing(200, 80) + ind(120, 120),
       styleRun({.bold = true, .color = kDarkInk, .size = 22})},
      {"IssueDetail", "Issue Detail", "", false, kl + spacing(0, 80) + ind(160), ""},
      {"MoreRows", "More Rows", "", false, spacing(20, 120) + ind(120),
       styleRun({.italic = true, .color = kMuted, .size = 19})},
  };
  // Styles refer to each other by id, so one may name another that comes later, as Title does with
  // Subtitle.
  for (const auto& s : styles) appendStyle(out, s);
  out += "</w:styles>";
  return out;
}

// Defines a single bullet list: the abstract entry 0 holds the look and number 1 points to it, so
// a paragraph joins the list with numId 1. The bullet's UTF-8 bytes are in an ordinary literal
// because raw literals do not read escapes. With left 720 and hanging 360 the bullet starts at 360
// and the text at 720.
std::string numberingXML() {
  std::string out = wRoot("numbering");
  out += R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="bullet"/>)"
         "<w:lvlText w:val=\"\xE2\x80\xA2\"/>"
         R"(<w:lvlJc w:val="left"/><w:pPr><w:tabs><w:tab w:val="num" w:pos="720"/></w:tabs>)"
         R"(<w:spacing w:after="160" w:line="280" w:lineRule="auto"/><w:ind w:left="720" w:hanging="360"/></w:pPr>)"
         R"(<w:rPr><w:rFonts w:ascii="Symbol" w:hAnsi="Symbol"/><w:color w:val="16A34A"/></w:rPr></w:lvl>)"
         R"(</w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>)";
  return out;
}

// Separate runs let each piece of the line have its own colour and size. kind is escaped together
// with its run, so it may hold characters such as &.
std::string headerXML(std::string_view kind) {
  std::string out = wRoot("hdr");
  out += "<w:p><w:pPr>" + rightTab() + R"(<w:spacing w:after="0"/></w:pPr>)";
  appendTextRun(out, "ZELVO", RunProps{.size = 17, .color = kDarkInk, .bold = true});
  appendTextRun(out, "SEO", RunProps{.size = 17, .color = kGreen, .bold = true});
  appendTextRun(out, "\tSEO AUDIT  \xC2\xB7  " + std::string(kind), RunProps{.size = 15, .color = kMuted});
  out += "</w:p></w:hdr>";
  return out;
}

std::string footerXML() {
  std::string out = wRoot("ftr");
  out += R"(<w:p><w:pPr><w:pBdr><w:top w:val="single" w:sz="4" w:space="6" w:color="DCE3EA"/></w:pBdr>)" + rightTab() +
         R"(<w:spacing w:before="60" w:after="0"/></w:pPr>)";
  const RunProps muted{.size = 16, .color = kMuted};
  appendTextRun(out, "ZerurIVU  \xC2\xB7  Technical audit", muted);
  appendTextRun(out, "\t", nullptr);
  // Word computes the page number from the PAGE field; the 1 inside is only the stored result,
  // shown by readers that do not compute fields.
  out += R"(<w:fldSimple w:instr=" PAGE ">)";
  appendTextRun(out, "1", muted);
  out += "</w:fldSimple></w:p></w:ftr>";
  return out;
}

// updateFields asks Word to recompute fields when the document is opened, and compatibility mode
// 15 selects the layout rules of Word 2013 and later.
std::string settingsXML() {
  std::string out = wRoot("settings");
  // The schema's sequence: default tab stop, update fields, compatibility.
  out += R"(<w:defaultTabStop w:val="720"/><w:updateFields w:val="true"/><w:compat>)"
         R"(<w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/>)"
         R"(</w:compat></w:settings>)";
  return out;
}

}  // namespace zv::docx
