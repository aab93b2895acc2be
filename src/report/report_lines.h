#pragma once
// Reading report text back line by line: the split into lines, the document title and kind,
// and the kind of every line as the Word writer lays it out. The words it recognises are those
// of report_vocabulary.h.
//
//   ReportTextLines doc = splitReportText(text);      // views into text
//   ReportLineClassifier cls(doc);
//   for (size_t i = 0; i < doc.lines.size(); ++i) {
//     ReportLine line = cls.classify(i);              // lines in order, each once
//     ...
//   }

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct ReportTextLines {
  // The text split at line feeds (a carriage return before a line feed belongs to the break).
  std::vector<std::string_view> lines;
  // The first line that is not empty after trimming; none when the text has no such line.
  std::optional<size_t> titleIndex;
  // That line trimmed, or the fallback title.
  std::string title;
  // The title's upper-cased text contains "ПОЛНЫЙ".
  bool fullAudit = false;

  // "FULL AUDIT" or "STANDARD AUDIT".
  std::string_view kind() const;
};

ReportTextLines splitReportText(std::string_view text);

enum class ReportLineKind {
  Nothing,          // the title line, an empty line or "[[SEO_SPLIT]]"
  PageBreak,        // "[[PAGE_BREAK]]"
  Screenshot,       // evidence placeholder; payload = caption, as written
  PageSpeedScores,  // payload = the four fields joined by "|", as written
  ImageData,        // payload = the data URI, as written
  Heading1,
  SummaryLine,      // consumed by the masthead and the cards; writes nothing
  SeverityCounts,   // "Найдено проблем:" line that gives cards; writes nothing
  Heading2,
  IssueHeading,
  TaskItem,         // inside the work list
  IssueDetail,      // "Описание:", "Что исправить:"
  ValueHeading,     // "Значение:"
  SectionLead,
  AddressRow,
  MoreRows,
  Lead,             // the first body line before any heading and any other body line
  Body,
};

struct ReportCard {
  std::string label;
  std::string value;

  bool operator==(const ReportCard&) const = default;
};

struct ReportLine {
  ReportLineKind kind = ReportLineKind::Nothing;
  // The trimmed line; headings of both levels without one final ":".
  std::string_view text;
  // Between the marker's opening and its closing "]]".
  std::string_view payload;
  // SummaryLine: the card it gives (none for "Сайт:" and "Дата аудита:").
  std::optional<ReportCard> summaryCard;
  // SeverityCounts: the cards of the line, in order.
  std::vector<ReportCard> severityCards;
};

// The severity cards of a "Найдено проблем:" line: every "<severity word> <dash> <number>" in
// any letter case, with the Russian severity label. Empty for any other line.
std::vector<ReportCard> severityCardsOf(std::string_view trimmedLine);

// Whole-text tests of single lines (the line trimmed).
bool isFirstLevelHeading(std::string_view trimmedLine);
bool isSecondLevelHeading(std::string_view trimmedLine);
bool isIssueHeading(std::string_view trimmedLine);
// The payload of a marker line "<open>payload]]", when the line is one.
std::optional<std::string_view> markerPayload(std::string_view trimmedLine, std::string_view open);

// Gives each line its kind by the fixed precedence, keeping track of the summary section, the
// work list and the pending lead paragraph.
class ReportLineClassifier {
 public:
  explicit ReportLineClassifier(const ReportTextLines& doc) : doc_(doc) {}

  // Line i of the text; lines must be classified in order, each once.
  ReportLine classify(size_t i);

  bool inSummary() const { return inSummary_; }
  bool inWorkList() const { return inWorkList_; }

 private:
  const ReportTextLines& doc_;
  bool inSummary_ = false;
  bool inWorkList_ = false;
  bool leadPending_ = true;
};

}  // namespace zv
