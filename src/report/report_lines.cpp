/*
 * Reads report text back and decides what each line is. splitReportText cuts the text and finds
 * the title; the classifier then trims one line per call and runs it through a fixed order of
 * tests in which the first match wins. Between calls it remembers the summary section, the work
 * list and the pending lead paragraph, so a skipped or repeated line can change the kind of later
 * ones. Lines and payloads are views into the text, and the classifier refers to the split
 * document, so both must outlive its use.
 */
#include "report/report_lines.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/utf8.h"
#include "report/report_vocabulary.h"

namespace zv {

namespace rt = reportText;

namespace {

template <size_t N>
bool startsWithAny(std::string_view s, const std::array<std::string_view, N>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return s.starts_with(p); });
}

std::string_view withoutFinalColon(std::string_view s) {
  if (!s.empty() && s.back() == ':') s.remove_suffix(1);
  return s;
}

// The pattern is compiled once, on first use. It needs blanks on both sides of an em dash or a
// hyphen, so "High — 3, low - 12" gives two matches.
const RE2& severityCountPattern() {
  static const RE2 re("(?i)(critical|high|medium|low|info)\\s+[—-]\\s+(\\d+)");
  return re;
}

std::string_view severityLabelOf(std::string_view lowerWord) {
  for (const auto& s : rt::kSeverityLabels) {
    if (s.severity == lowerWord) return s.label;
  }
  return {};
}

}  // namespace

std::string_view ReportTextLines::kind() const { return fullAudit ? rt::kKindFull : rt::kKindStandard; }

ReportTextLines splitReportText(std::string_view text) {
  ReportTextLines doc;
  size_t start = 0;
  // The bound is inclusive so that a final line feed yields a last empty line: "a\n" gives "a" and
  // "", and an empty text gives one empty line.
  while (start <= text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    doc.lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    std::string_view t = utf8::trimSpace(doc.lines[i]);
    if (!t.empty()) {
      doc.titleIndex = i;
      doc.title = std::string(t);
      break;
    }
  }
  if (!doc.titleIndex) doc.title = std::string(rt::kFallbackTitle);
  // titleIndex is tested first, so the fallback title cannot turn a blank text into a full audit.
  // Upper-casing makes the word match in any letter case.
  doc.fullAudit = doc.titleIndex && utf8::toUpper(doc.title).find(rt::kFullAuditWord) != std::string::npos;
  return doc;
}

std::vector<ReportCard> severityCardsOf(std::string_view line) {
  std::vector<ReportCard> cards;
  if (!line.starts_with(rt::kSeverityCountsPrefix)) return cards;
  re2::StringPiece input(line.data(), line.size());
  re2::StringPiece word, number;
  // Each match moves input past itself, which ends the loop and skips the text between matches.
  // word and number are views into the line, so they are copied into the card.
  while (RE2::FindAndConsume(&input, severityCountPattern(), &word, &number)) {
    // The pattern ignores letter case, but the label lookup compares exactly with lower-case
    // words.
    std::string lower = utf8::asciiLower(std::string_view(word.data(), word.size()));
    cards.push_back({std::string(severityLabelOf(lower)), std::string(number.data(), number.size())});
  }
  return cards;
}

bool isFirstLevelHeading(std::string_view line) {
  return std::find(rt::kFirstLevelHeadings.begin(), rt::kFirstLevelHeadings.end(), line) !=
         rt::kFirstLevelHeadings.end();
}

bool isSecondLevelHeading(std::string_view line) {
  return std::find(rt::kSecondLevelHeadings.begin(), rt::kSecondLevelHeadings.end(), line) !=
             rt::kSecondLevelHeadings.end() ||
         startsWithAny(line, rt::kSecondLevelHeadingPrefixes);
}

bool isIssueHeading(std::string_view line) {
  for (const auto& s : rt::kSeverityLabels) {
    // The dash must follow the label at once; a sentence that merely begins with a severity label
    // is not an issue heading.
    if (line.starts_with(s.label) && line.substr(s.label.size()).starts_with(rt::kIssueHeadingDash)) return true;
  }
  return false;
}

std::optional<std::string_view> markerPayload(std::string_view line, std::string_view open) {
  // The length test comes first: it keeps the subtraction below from wrapping around and stops the
  // opening and closing from sharing characters. An empty payload is still a match and differs
  // from nullopt.
  if (line.size() < open.size() + rt::kMarkerClose.size() || !line.starts_with(open) ||
      line.substr(line.size() - rt::kMarkerClose.size()) != rt::kMarkerClose) {
    return std::nullopt;
  }
  return line.substr(open.size(), line.size() - open.size() - rt::kMarkerClose.size());
}

ReportLine ReportLineClassifier::classify(size_t i) {
  ReportLine out;
  // at() throws for an index past the last line.
  const std::string_view t = utf8::trimSpace(doc_.lines.at(i));
  out.text = t;

  // 1. Nothing: the title line, empty lines and the split marker. An empty line ends the work
  // list, whose items stand on consecutive lines, so that the text after it keeps its own kind.
  if (t.empty()) inWorkList_ = false;
  // The title is known by its index, not its words, so the same text further down is classified
  // like any other line.
  if ((doc_.titleIndex && *doc_.titleIndex == i) || t.empty() || t == rt::kSEOSplit) return out;
  // 2-3. Marker lines.
  if (t == rt::kPageBreak) {
    out.kind = ReportLineKind::PageBreak;
    return out;
  }
  static constexpr std::pair<std::string_view, ReportLineKind> kMarkers[] = {
      {rt::kScreenshotOpen, ReportLineKind::Screenshot},
      {rt::kPageSpeedScoresOpen, ReportLineKind::PageSpeedScores},
      {rt::kImageDataOpen, ReportLineKind::ImageData},
  };
  for (const auto& [open, kind] : kMarkers) {
    if (auto payload = markerPayload(t, open)) {
      out.kind = kind;
      out.payload = *payload;
      return out;
    }
  }
  // 4. First-level headings open or close the summary section and the work list.
  if (isFirstLevelHeading(t)) {
    out.kind = ReportLineKind::Heading1;
    out.text = withoutFinalColon(t);
    // Both flags are set anew at every first-level heading, so entering one section leaves the
    // other. The comparison uses t, because out.text may have lost its final colon.
    inSummary_ = t == rt::kHeadingAuditSummary;
    inWorkList_ = t == rt::kHeadingWorkList;
    leadPending_ = false;
    return out;
  }
  // 5. Facts and cards of the summary section.
  if (inSummary_) {
    if (t.starts_with(rt::kFactSite) || t.starts_with(rt::kFactDate)) {
      out.kind = ReportLineKind::SummaryLine;
      return out;
    }
    for (const auto& card : rt::kSummaryCards) {
      if (t.starts_with(card.prefix)) {
        out.kind = ReportLineKind::SummaryLine;
        out.summaryCard = ReportCard{std::string(card.label), utf8::trim(t.substr(card.prefix.size()))};
        return out;
      }
    }
  }
  // 6. A severity-count line that gives at least one card.
  if (t.starts_with(rt::kSeverityCountsPrefix)) {
    std::vector<ReportCard> cards = severityCardsOf(t);
    // A line with the right prefix but no readable count is not swallowed; it goes on to the tests
    // below.
    if (!cards.empty()) {
      out.kind = ReportLineKind::SeverityCounts;
      out.severityCards = std::move(cards);
      return out;
    }
  }
  // 7-8. Second-level and issue headings end both sections.
  if (isSecondLevelHeading(t) || isIssueHeading(t)) {
    // A line that fits both tests counts as second level.
    const bool second = isSecondLevelHeading(t);
    out.kind = second ? ReportLineKind::Heading2 : ReportLineKind::IssueHeading;
    if (second) out.text = withoutFinalColon(t);
    inSummary_ = inWorkList_ = leadPending_ = false;
    return out;
  }
  // 9. Task items of the work list.
  if (inWorkList_) {
    out.kind = ReportLineKind::TaskItem;
    return out;
  }
  // 10. Lines known by their leading words.
  if (startsWithAny(t, rt::kIssueDetailPrefixes)) {
    out.kind = ReportLineKind::IssueDetail;
  } else if (t.starts_with(rt::kValueHeading)) {
    out.kind = ReportLineKind::ValueHeading;
  } else if (startsWithAny(t, rt::kSectionLeadPrefixes)) {
    out.kind = ReportLineKind::SectionLead;
  } else if (startsWithAny(t, rt::kAddressRowPrefixes)) {
    out.kind = ReportLineKind::AddressRow;
  } else if (t.starts_with(rt::kMoreRows)) {
    out.kind = ReportLineKind::MoreRows;
  } else {
    // 11. Body: the first one before any heading is the lead paragraph.
    out.kind = leadPending_ ? ReportLineKind::Lead : ReportLineKind::Body;
    // Only a body line uses up the lead here; the branches above leave it pending.
    leadPending_ = false;
  }
  return out;
}

}  // namespace zv
