// The kinds of report-text lines as the Word writer reads them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/report_lines.h"

namespace zv {
namespace {

using K = ReportLineKind;

// Checks how a report text is split into lines and which kind each line is given, using short
// texts written in the tests. classifyAll runs splitReportText and then one ReportLineClassifier
// over the lines in order, and returns the results as Classified records that own their strings.
// The tests compare these with expected kinds, shown texts and payloads, while the card test
// drives the classifier itself to reach the cards. The order of the calls counts, since the
// classifier carries the current section and whether a lead was seen from one line to the next.
struct Classified {
  K kind;
  std::string text;
  std::string payload;
};

// Result i belongs to line i of the split text, with the title line at index 0 when the text
// starts with it. Lines of kind Nothing are kept too, so callers can index by position.
std::vector<Classified> classifyAll(const std::string& text) {
  ReportTextLines doc = splitReportText(text);
  ReportLineClassifier cls(doc);
  std::vector<Classified> out;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    ReportLine l = cls.classify(i);
    // The strings are copied because doc ends with this function.
    out.push_back({l.kind, std::string(l.text), std::string(l.payload)});
  }
  return out;
}

TEST(ReportLines, TitleAndKind) {
  struct Case {
    std::string text;
    std::string title;
    bool full;
  };
  // The title is the first line that is not blank, trimmed; a text without one gets the default
  // title. The marker case shows that even "[[PAGE_BREAK]]" is taken as a title when it comes
  // first.
  const Case cases[] = {
      {"ПОЛНЫЙ ТЕХНИЧЕСКИЙ АУДИТ ДЛЯ САЙТА\n\nСводка аудита\n", "ПОЛНЫЙ ТЕХНИЧЕСКИЙ АУДИТ ДЛЯ САЙТА", true},
      {"\n  \nТЕХНИЧЕСКИЙ АУДИТ ДЛЯ САЙТА\n", "ТЕХНИЧЕСКИЙ АУДИТ ДЛЯ САЙТА", false},
      // Upper-cased before the test: Cyrillic small letters count.
      {"  Полный отчёт  \r\nтекст", "Полный отчёт", true},
      {"", "ТЕХНИЧЕСКИЙ SEO-АУДИТ", false},
      {"\n \n\t\n", "ТЕХНИЧЕСКИЙ SEO-АУДИТ", false},
      {"[[PAGE_BREAK]]\nтекст", "[[PAGE_BREAK]]", false},
  };
  for (const Case& c : cases) {
    ReportTextLines doc = splitReportText(c.text);
    EXPECT_EQ(doc.title, c.title) << c.text;
    EXPECT_EQ(doc.fullAudit, c.full) << c.text;
    EXPECT_EQ(doc.kind(), c.full ? "FULL AUDIT" : "STANDARD AUDIT");
  }
  // A marker as the first line is the title and is not acted on.
  EXPECT_EQ(classifyAll("[[PAGE_BREAK]]\n[[PAGE_BREAK]]")[0].kind, K::Nothing);
  // The same marker on the second line is acted on, so its position alone makes the difference.
  EXPECT_EQ(classifyAll("[[PAGE_BREAK]]\n[[PAGE_BREAK]]")[1].kind, K::PageBreak);
}

TEST(ReportLines, CarriageReturnsReadLikeLineFeeds) {
  // Holds a title, a section heading, a subheading and an address row. The headings are matched by
  // their wording, so a carriage return left at the end of a line would show as another kind.
  const std::string lf = "Заголовок\nКоды ответа HTTP\nСтраницы с 404 ошибкой\nHTTP 404 | https://a/\n";
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  auto a = classifyAll(lf), b = classifyAll(crlf);
  // Stops on unequal lengths, so the loop does not read past the end of b.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].kind, b[i].kind);
    EXPECT_EQ(a[i].text, b[i].text);
  }
}

TEST(ReportLines, LineKindsByPrecedence) {
  // Each text follows the title line "Заголовок"; the expected kind is that of its last line.
  struct Case {
    // Lines before the last one set up the context, such as an open summary section or work list.
    std::vector<std::string> lines;
    K kind;
    std::string text;     // shown text ("" = the trimmed line)
    // What stands between a marker's colon and its closing brackets, with blanks kept:
    // "[[SCREENSHOT: Скрин ]]" gives " Скрин ". It is empty for lines that are no such marker.
    std::string payload;
  };
  // Small differences decide many of these cases. A marker counts only if its brackets close at
  // the end of the line. Headings drop a final colon, as "Mobile:" becomes "Mobile", but an issue
  // heading keeps it. A hyphen in place of the long dash makes "Высокая - x" plain text. Inside
  // the work list, "вебмастера" with a small letter is a task and with a capital a heading. A
  // section lead such as "Всего URL: 1." does not use up the lead, so the paragraph after it still
  // becomes one.
  const Case cases[] = {
      {{""}, K::Nothing, "", ""},
      {{"  [[SEO_SPLIT]]  "}, K::Nothing, "[[SEO_SPLIT]]", ""},
      {{"[[PAGE_BREAK]]"}, K::PageBreak, "", ""},
      {{"[[PAGE_BREAK]] x"}, K::Lead, "", ""},
      {{"[[SCREENSHOT:Скрин]]"}, K::Screenshot, "", "Скрин"},
      {{"[[SCREENSHOT: Скрин ]]"}, K::Screenshot, "", " Скрин "},
      {{"[[SCREENSHOT:]]"}, K::Screenshot, "", ""},
      {{"[[SCREENSHOT:Скрин"}, K::Lead, "", ""},
      {{"[[SCREENSHOT:Скрин]] хвост"}, K::Lead, "", ""},
      {{"[[PAGESPEED_SCORES:45|81|92|88]]"}, K::PageSpeedScores, "", "45|81|92|88"},
      {{"[[PAGESPEED_SCORES:]]"}, K::PageSpeedScores, "", ""},
      {{"[[IMAGE_DATA:data:image/png;base64,AAAA]]"}, K::ImageData, "", "data:image/png;base64,AAAA"},
      {{"[[IMAGE_DATA:data:image/png"}, K::Lead, "", ""},
      {{"Краткое резюме аудита"}, K::Heading1, "", ""},
      {{"Добавление сайта в панели Вебмастера"}, K::Heading1, "", ""},
      {{"Список необходимых работ:"}, K::Heading1, "Список необходимых работ", ""},
      {{"Полная библиотека проблем"}, K::Heading1, "", ""},
      {{"Сводка аудита "}, K::Heading1, "Сводка аудита", ""},
      {{"сводка аудита"}, K::Lead, "", ""},
      // A custom title that is no listed heading is a body paragraph.
      {{"Мой раздел"}, K::Lead, "", ""},
      {{"Мой раздел", "Ещё абзац"}, K::Body, "", ""},
      {{"Приоритетные исправления:"}, K::Heading2, "Приоритетные исправления", ""},
      {{"Страницы с 404 ошибкой"}, K::Heading2, "", ""},
      {{"Mobile:"}, K::Heading2, "Mobile", ""},
      {{"Desktop:"}, K::Heading2, "Desktop", ""},
      {{"На сайте имеется страница с 404 кодом:"}, K::Heading2, "На сайте имеется страница с 404 кодом", ""},
      {{"На сайте обнаружены страницы со статусом 500"}, K::Heading2, "", ""},
      {{"Высокая — Дубли Title — 5 URL — Краул"}, K::IssueHeading, "", ""},
      {{"Инфо — x:"}, K::IssueHeading, "Инфо — x:", ""},
      {{"Высокая - x"}, K::Lead, "", ""},
      {{"Описание: текст"}, K::IssueDetail, "", ""},
      {{"Что исправить: текст"}, K::IssueDetail, "", ""},
      {{"Значение: Купить чайник"}, K::ValueHeading, "", ""},
      {{"Всего URL: 15."}, K::SectionLead, "", ""},
      {{"Страниц с проблемами безопасности: 2."}, K::SectionLead, "", ""},
      {{"Проблемы sitemap: 5."}, K::SectionLead, "", ""},
      {{"Инвентарное расхождение: URL в sitemap, но не просканированы — 2."}, K::SectionLead, "", ""},
      {{"HTTP 404 | https://a/x"}, K::AddressRow, "", ""},
      {{"https://a/x"}, K::AddressRow, "", ""},
      {{"http://a/x"}, K::AddressRow, "", ""},
      {{"...и ещё 5"}, K::MoreRows, "", ""},
      // Summary section: facts and cards are consumed; outside it they are body lines.
      {{"Сводка аудита", "Сайт: https://a/"}, K::SummaryLine, "", ""},
      {{"Сводка аудита", "Внутренние URL: 10"}, K::SummaryLine, "", ""},
      {{"Сводка аудита", "Всего URL: 3."}, K::SectionLead, "", ""},
      {{"Сайт: https://a/"}, K::Lead, "", ""},
      {{"Сводка аудита", "Внешние URL: 3", "Исходящие ссылки с домена", "Внешние URL: 3."}, K::Body, "", ""},
      {{"Сводка аудита", "Коды ответа HTTP", "Ссылки: 3"}, K::Body, "", ""},
      {{"Сводка аудита", "Страницы с 404 ошибкой", "Проблемы: 3"}, K::Body, "", ""},
      // Severity counts are consumed only when they give a card.
      {{"Найдено проблем: critical — 1, high — 12."}, K::SeverityCounts, "", ""},
      {{"Найдено проблем: HIGH - 2"}, K::SeverityCounts, "", ""},
      {{"Найдено проблем: нет"}, K::Lead, "", ""},
      // Work list: task items until the next heading of any level.
      {{"Список необходимых работ:", "Добавление сайта в панели вебмастера"}, K::TaskItem, "", ""},
      {{"Список необходимых работ:", "Добавление сайта в панели Вебмастера"}, K::Heading1, "", ""},
      {{"Список необходимых работ:", "HTTP 404 | https://a/"}, K::TaskItem, "", ""},
      {{"Список необходимых работ:", "[[PAGE_BREAK]]"}, K::PageBreak, "", ""},
      {{"Список необходимых работ:", "Mobile:", "Настройка ЧПУ"}, K::Body, "", ""},
      {{"Список необходимых работ:", "Низкая — x", "Настройка ЧПУ"}, K::Body, "", ""},
      {{"Список необходимых работ:", "Значение: x"}, K::TaskItem, "", ""},
      // The lead: the first body line before any heading and any other body line.
      {{"Коды ответа HTTP", "Абзац"}, K::Body, "", ""},
      {{"Всего URL: 1.", "Абзац"}, K::Lead, "", ""},
  };
  for (const Case& c : cases) {
    // The title line takes index 0 and keeps the case's own first line from being read as the
    // title.
    std::string text = "Заголовок\n";
    for (const std::string& l : c.lines) text += l + "\n";
    auto all = classifyAll(text);
    // At least, not exactly, because the text ends in a line feed and the split may give an empty
    // line after it.
    ASSERT_GE(all.size(), c.lines.size() + 1);
    // With the title at index 0, the last of n case lines is at index n: for "Мой раздел" and "Ещё
    // абзац" that is all[2].
    const Classified& got = all[c.lines.size()];
    // Trimmed here by hand, so a case needs to spell out the shown text only where it differs by
    // more than outer blanks, such as a dropped colon.
    std::string trimmed = c.lines.back();
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(0, 1);
    EXPECT_EQ(got.kind, c.kind) << c.lines.back();
    EXPECT_EQ(got.text, c.text.empty() ? trimmed : c.text) << c.lines.back();
    EXPECT_EQ(got.payload, c.payload) << c.lines.back();
  }
}

TEST(ReportLines, CardsOfTheSummaryAndTheSeverityLine) {
  // The site and date lines belong to the summary but give no card. The severity line mixes letter
  // case, dash types and spacing to show which entries count.
  const std::string text =
      "ПОЛНЫЙ ТЕХНИЧЕСКИЙ АУДИТ ДЛЯ САЙТА\n\nСводка аудита\nСайт: https://a/\nДата аудита: 15.12.2026\n"
      "Внутренние URL: 10\nВнешние URL: 3\nСсылки: 7\nПроблемы: 2\nURL в sitemap: 3\n\nНайдено проблем: "
      "Critical — 1, high — 12, medium —  0, LOW-3, info - 4, high—5.\n";
  ReportTextLines doc = splitReportText(text);
  ReportLineClassifier cls(doc);
  std::vector<ReportCard> summary, severity;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    ReportLine l = cls.classify(i);
    // A line gives at most one summary card but may give several severity cards, so those are
    // appended as a range.
    if (l.summaryCard) summary.push_back(*l.summaryCard);
    severity.insert(severity.end(), l.severityCards.begin(), l.severityCards.end());
  }
  EXPECT_EQ(summary, (std::vector<ReportCard>{{"Внутренние URL", "10"},
                                              {"Внешние URL", "3"},
                                              {"Ссылки", "7"},
                                              {"Проблемы", "2"},
                                              {"В sitemap", "3"}}));
  // "LOW-3" and "high—5" lack the white space around the dash.
  EXPECT_EQ(severity, (std::vector<ReportCard>{{"Критично", "1"}, {"Высокая", "12"}, {"Средняя", "0"}, {"Инфо", "4"}}));
  // The entry itself is well formed; the line gives no cards because it does not begin with
  // "Найдено проблем:".
  EXPECT_TRUE(severityCardsOf("Всего: high — 3").empty());
}

}  // namespace
}  // namespace zv
