#pragma once
// The fixed parts of a Word package and the building pieces its body shares with them: run
// properties, text runs, styled paragraphs and the common table properties. Every piece appends
// to one buffer; texts go through xmlEsc.

#include <string>
#include <string_view>
#include <vector>

namespace zv::docx {

// ---- Palette ---------------------------------------------------------------------------------
inline constexpr std::string_view kInk = "172135";
inline constexpr std::string_view kDarkInk = "0B2545";
inline constexpr std::string_view kMuted = "5D6B7A";
inline constexpr std::string_view kGreen = "16A34A";
inline constexpr std::string_view kBlue = "2E74B5";
inline constexpr std::string_view kHeading3Blue = "1F4D78";
inline constexpr std::string_view kHairline = "DCE3EA";
inline constexpr std::string_view kPaleFill = "F4F6F9";
inline constexpr std::string_view kCardFill = "F2F4F7";
inline constexpr std::string_view kLeadFill = "F7FAF8";
inline constexpr std::string_view kAmber = "B7791F";
inline constexpr std::string_view kRed = "C53030";

// ---- Package ---------------------------------------------------------------------------------
inline constexpr std::string_view kXMLDecl = R"(<?xml version="1.0" encoding="UTF-8"?>)";
inline constexpr std::string_view kXMLDeclStandalone = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
inline constexpr std::string_view kNSW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view kNSR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kRelTypeBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Page width inside the margins, shared by every table.
inline constexpr int kTextWidth = 9360;

struct RunProps {
  int size = 22;  // half-points
  std::string_view color = kInk;
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// `w:rPr` of the given properties.
void appendRunProps(std::string& out, const RunProps& p);
// A text run; nothing for empty text; props may be null (no run properties).
void appendTextRun(std::string& out, std::string_view text, const RunProps* props);
inline void appendTextRun(std::string& out, std::string_view text, const RunProps& props) {
  appendTextRun(out, text, &props);
}
// Opens `w:p` with only a style in its properties; the caller writes the content and "</w:p>".
void openStyledParagraph(std::string& out, std::string_view styleId);
// `w:tblPr` and `w:tblGrid` of the common table.
void appendTableProps(std::string& out, const std::vector<int>& widths);

// ---- Fixed parts -----------------------------------------------------------------------------
std::string contentTypesXML();
std::string packageRelsXML();
std::string stylesXML();
std::string numberingXML();
// kind: "FULL AUDIT" or "STANDARD AUDIT".
std::string headerXML(std::string_view kind);
std::string footerXML();
std::string settingsXML();

struct ExternalLink {
  std::string id;
  std::string target;
};
struct PictureRel {
  std::string id;
  std::string name;
};
// The document's relationships: the fixed five, then the links, then the pictures.
std::string documentRelsXML(const std::vector<ExternalLink>& links, const std::vector<PictureRel>& pictures);

}  // namespace zv::docx
