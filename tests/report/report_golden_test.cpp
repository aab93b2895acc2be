// Whole report texts of the fixture audit, compared byte for byte with tests/fixtures/report.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/utf8.h"
#include "report/audit_template.h"
#include "report/full_report.h"
#include "report/report_lines.h"
#include "report/template_context.h"
#include "report/template_render.h"
#include "report/template_store.h"
#include "golden_text.h"
#include "report_fixture.h"
#include "state/state.h"

namespace zv {
namespace {

using testing::expectGoldenText;

// Renders audit reports built in memory to text and holds the result against stored golden files
// or against a second rendering that must come out equal. userBlock fills the fields that template
// blocks share, everyBlockTemplate assembles a user template from such blocks, and
// reportWithCrawledText overwrites fixture values with text that looks like report structure. Some
// tests feed the rendered text back through splitReportText and ReportLineClassifier, which ties
// the builders' wording to what the line reader recognises. The tests take their own reports from
// the fixtures and share no state here, so they can run in any order.
TemplateBlock userBlock(std::string id, std::string type, int64_t sortOrder, std::string showWhen = "always") {
  TemplateBlock b;
  b.ID = std::move(id);
  b.Type = std::move(type);
  b.Enabled = true;
  b.SortOrder = sortOrder;
  b.ShowWhen = std::move(showWhen);
  return b;
}

// A user template with every block type, both page-break flags, row limits and sort ties.
AuditTemplate everyBlockTemplate() {
  AuditTemplate t;
  t.ID = "every_block";
  t.Name = "Все блоки";
  t.Language = "ru";
  // b refers to t.Blocks itself, so a push_back changes the template at once. It stores a copy of
  // the named block, so the fields have to be set before the call.
  std::vector<TemplateBlock>& b = t.Blocks;

  TemplateBlock note = userBlock("note", "static_text", 0);
  // The site address is asked for with and without blanks inside the braces, next to a placeholder
  // named unknown, so the golden text fixes what becomes of these spellings.
  note.Body = "Отчёт для «{{site_title}}» от {{audit_date}}\nАдрес: {{site_url}}, {{ site_url }}, {{unknown}}";
  b.push_back(note);
  TemplateBlock intro = userBlock("intro", "static_text", 10);
  intro.Title = "ТЕХНИЧЕСКИЙ АУДИТ ДЛЯ САЙТА {{site_url}}";
  intro.Body = "Проблем: {{issue_count}}, критичных: {{critical_count}}, важных: {{high_count}}.";
  b.push_back(intro);
  b.push_back(userBlock("brief", "summary", 20, "list_not_empty:issues"));
  // The blanks around the condition are part of the case: the golden text changes if they start to
  // matter.
  b.push_back(userBlock("content", "uniqueness", 30, " score_lt:unique_percent:90 "));
  b.push_back(userBlock("robots", "issue_block", 40, "issue_exists:robots"));
  b.push_back(userBlock("sitemap", "issue_block", 41, "issue_exists:sitemap"));
  TemplateBlock mobile = userBlock("mobile_speed", "issue_block", 42, "score_lt:pagespeed_mobile:90");
  mobile.Title = "Скорость мобильной версии";
  // The block's ID is not the issue code here, so the code has to be given apart. The robots and
  // sitemap issue blocks above leave IssueCode unset.
  mobile.IssueCode = "pagespeed_low_mobile";
  b.push_back(mobile);
  TemplateBlock big = userBlock("big_issue", "issue_block", 43, "issue_exists:canonical");
  big.IssueCode = "canonical_to_non_200";
  b.push_back(big);
  TemplateBlock missing = userBlock("missing_issue", "issue_block", 44);
  missing.Title = "Не выводится";
  // The condition is "always", so a code without an issue is what has to keep this block out. If
  // the block were written, its title would show up in the golden comparison.
  missing.IssueCode = "no_such_code";
  b.push_back(missing);
  // The threshold "abc" is not a number; the golden text fixes how such a condition is decided.
  TemplateBlock redirects = userBlock("redirects_3", "301", 50, "count_gt:broken_links_count:abc");
  redirects.MaxRows = 3;
  b.push_back(redirects);
  b.push_back(userBlock("statuses", "status", 51, "count_gt:http_status_issue_count:0"));
  TemplateBlock security = userBlock("security_1", "security", 52);
  security.MaxRows = 1;
  b.push_back(security);
  TemplateBlock external = userBlock("external_2", "table", 53, "list_not_empty:external_urls");
  external.TableSource = "external_urls";
  external.MaxRows = 2;
  b.push_back(external);
  TemplateBlock links = userBlock("links", "url_table", 54);
  links.TableSource = "links";
  b.push_back(links);
  TemplateBlock securityTable = userBlock("security_table", "issue_table", 55);
  securityTable.TableSource = "security_issues";
  b.push_back(securityTable);
  TemplateBlock images = userBlock("images_1", "images", 56);
  images.Title = "  Картинки без подписи  ";
  images.MaxRows = 1;
  b.push_back(images);
  b.push_back(userBlock("robots_type", "robots", 60));
  b.push_back(userBlock("sitemap_type", "sitemap", 61));
  b.push_back(userBlock("speed", "pagespeed", 62, "issue_exists:pagespeed"));
  b.push_back(userBlock("dupes", "duplicates", 63, "count_gt:description_problem_count:0"));
  b.push_back(userBlock("dup_titles", "issue_block", 64, "issue_exists:duplicate_title"));
  // Three page_break blocks differ in what asks for the break: this one sets a flag, the next
  // carries the marker in its body between blanks, and break_none has neither.
  TemplateBlock breakAfter = userBlock("break_after", "page_break", 70);
  breakAfter.PageBreakAfter = true;
  b.push_back(breakAfter);
  TemplateBlock breakBody = userBlock("break_body", "page_break", 71);
  breakBody.Body = " [[PAGE_BREAK]] ";
  b.push_back(breakBody);
  b.push_back(userBlock("break_none", "page_break", 72));
  TemplateBlock split = userBlock("split_static", "static_text", 73);
  split.Title = "Не выводится";
  split.Body = "  [[SEO_SPLIT]] ";
  b.push_back(split);
  TemplateBlock framed = userBlock("framed", "custom_markdown", 74);
  framed.Title = "Своя заметка";
  framed.Body = "Первая строка\nВторая строка";
  framed.PageBreakBefore = true;
  framed.PageBreakAfter = true;
  b.push_back(framed);
  TemplateBlock disabled = userBlock("disabled", "static_text", 75);
  // The block also asks for a page break, so a disabled block that still left its break behind
  // would change the text.
  disabled.Enabled = false;
  disabled.Body = "Не выводится";
  disabled.PageBreakBefore = true;
  b.push_back(disabled);
  // The capital letter is the point: "Always" is not the word "always" that userBlock uses by
  // default, and the body marks the block as one that must not appear.
  TemplateBlock hidden = userBlock("hidden", "static_text", 76, "Always");
  hidden.Body = "Не выводится";
  b.push_back(hidden);
  TemplateBlock hreflang = userBlock("hreflang", "static_text", 77, "list_not_empty:hreflang_issues");
  hreflang.Body = "Hreflang: {{hreflang_issues_count}}, canonical: {{canonical_issues_count}}, "
                  "sitemap: {{sitemap_issues_count}}, цепочки: {{redirect_chains_count}}, "
                  "битые: {{broken_links_count}}, mobile {{pagespeed_mobile}}, desktop {{pagespeed_desktop}}, "
                  "уникальность {{unique_percent}}, {{robots_url}}, {{sitemap_url}}";
  b.push_back(hreflang);
  // Sort ties: equal order, ids decide; equal in both, stored order.
  TemplateBlock tieB = userBlock("tie_b", "static_text", 80);
  tieB.Body = "Ничья: b";
  b.push_back(tieB);
  // Stored after tie_b but written before it, because the ids decide at equal order 80. The three
  // lines come out as "a, первая", "a, вторая", "b".
  TemplateBlock tieA = userBlock("tie_a", "static_text", 80);
  tieA.Body = "Ничья: a, первая";
  b.push_back(tieA);
  TemplateBlock tieA2 = userBlock("tie_a", "static_text", 80);
  tieA2.Body = "Ничья: a, вторая";
  b.push_back(tieA2);
  TemplateBlock work = userBlock("work", "summary", 90);
  work.TableSource = "priority_work";
  b.push_back(work);
  return t;
}

TEST(ReportGolden, BuiltInTemplateOnTheFixtureAudit) {
  expectGoldenText("builtin_template.txt",
                   renderAuditTemplate(defaultTechnicalAuditTemplate(), testing::fixtureReport()));
}

TEST(ReportGolden, UserTemplateWithEveryBlockType) {
  expectGoldenText("user_template.txt", renderAuditTemplate(everyBlockTemplate(), testing::fixtureReport()));
}

TEST(ReportGolden, FullReportOfTheFixtureAudit) {
  expectGoldenText("full_report.txt", buildFullReportText(testing::fixtureReport()));
}

// Bytes that are not UTF-8 in crawled text (a lone surrogate's encoding, a stray byte-order
// mark) reach the text file as U+FFFD, one for each byte, as in the crawl file and the JSON.
TEST(ReportGolden, TextIsUTF8WhateverThePagesCarry) {
  AuditReport r = testing::fixtureReport();
  // ED A0 80 is three bytes and FF FE two more, so five replacement characters are expected
  // between the slashes.
  r.SiteURL = "https://shop.example.ru/\xED\xA0\x80\xFF\xFE/";
  // Both address fields get the same bytes, so the expected address does not depend on which of
  // them a builder prints.
  r.SiteInfo.BaseURL = r.SiteURL;
  for (PageResult& p : r.Rows) p.Title = "T \xFF\xFE " + p.Title;
  // EF BF BD is U+FFFD in UTF-8.
  const std::string fffd = "\xEF\xBF\xBD";
  for (const std::string& text : {buildFullReportText(r), buildReportText(r)}) {
    EXPECT_TRUE(utf8::valid(text));
    EXPECT_NE(text.find("https://shop.example.ru/" + fffd + fffd + fffd + fffd + fffd + "/"), std::string::npos);
  }
}

TEST(ReportGolden, FullReportOfAnEmptyReport) {
  std::string text = buildFullReportText(AuditReport{});
  // The empty report has no analysis date: the report shows today's.
  const std::string today = "Дата аудита: " + todayLocalDate() + "\n";
  // Stops the test when the date line is absent; otherwise find would give npos and replace would
  // throw.
  ASSERT_NE(text.find(today), std::string::npos);
  text.replace(text.find(today), today.size(), "Дата аудита: DD.MM.YYYY\n");
  expectGoldenText("full_report_empty.txt", text);
}

TEST(ReportGolden, BuiltInTemplateOnACleanSite) {
  expectGoldenText("builtin_clean.txt", renderAuditTemplate(defaultTechnicalAuditTemplate(), testing::cleanReport()));
}

TEST(ReportGolden, BuiltInTemplateAsJSON) {
  expectGoldenText("builtin_template.json", json::toJSON(defaultTechnicalAuditTemplate(), true));
}

// The builders' headings and line beginnings are the ones the Word writer recognises.
TEST(ReportGolden, BuildersWriteTheWritersVocabulary) {
  // Classifies the whole text from its first line to its last. The order matters, because a line's
  // kind can depend on the headings and body lines before it.
  auto kinds = [](const std::string& text) {
    ReportTextLines doc = splitReportText(text);
    ReportLineClassifier cls(doc);
    std::vector<std::pair<ReportLineKind, ReportLine>> out;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
      ReportLine l = cls.classify(i);
      out.emplace_back(l.kind, l);
    }
    return out;
  };
  const std::string full = buildFullReportText(testing::fixtureReport());
  ReportTextLines doc = splitReportText(full);
  EXPECT_TRUE(doc.fullAudit);
  std::vector<ReportCard> cards;
  std::map<ReportLineKind, int> counted;
  std::vector<std::string> headings, tasks;
  for (const auto& [kind, line] : kinds(full)) {
    // operator[] starts a new kind at 0, so a kind that never occurs reads as 0 in the checks
    // below.
    counted[kind]++;
    if (line.summaryCard) cards.push_back(*line.summaryCard);
    if (kind == ReportLineKind::Heading1) headings.emplace_back(line.text);
    if (kind == ReportLineKind::TaskItem) tasks.emplace_back(line.text);
    // This line begins like a summary card but stands outside the summary section, so it must stay
    // body text and give no sixth card.
    if (line.text == "Внешние URL: 3.") {
      EXPECT_EQ(kind, ReportLineKind::Body);
    }
    if (line.text.starts_with("Высокая —")) {
      EXPECT_EQ(kind, ReportLineKind::IssueHeading);
    }
    if (line.text.starts_with("HTTP 404 |")) {
      EXPECT_EQ(kind, ReportLineKind::AddressRow);
    }
  }
  // The labels are those of the cards, not of the lines: the line "URL в sitemap: 3" gives the
  // card "В sitemap".
  EXPECT_EQ(cards, (std::vector<ReportCard>{{"Внутренние URL", "32"},
                                            {"Внешние URL", "3"},
                                            {"Ссылки", "3"},
                                            {"Проблемы", "20"},
                                            {"В sitemap", "3"}}));
  // The comparison fixes the order of the headings as well as their wording. The work list comes
  // last, so no later heading cuts its task items short.
  EXPECT_EQ(headings, (std::vector<std::string>{
                          "Сводка аудита", "Индексация сайта - robots.txt", "Индексация сайта - sitemap.xml",
                          "Оптимизация сайта по скорости загрузки", "Контент сайта", "Коды ответа HTTP",
                          "Безопасность", "Все дублированные title", "Все дублированные description",
                          "Страницы без description", "Изображения без alt", "Исходящие ссылки с домена",
                          "Проблемы редиректов", "Проблемы canonical", "Проблемы hreflang",
                          "Полная библиотека проблем", "Список необходимых работ"}));
  EXPECT_EQ(tasks.size(), 12u);
  // 20 records; the one of severity "urgent" has no Russian label and stays a body line.
  EXPECT_EQ(counted[ReportLineKind::IssueHeading], 19);
  EXPECT_EQ(counted[ReportLineKind::Heading2], 9);  // seven status groups, Mobile and Desktop
  EXPECT_EQ(counted[ReportLineKind::PageSpeedScores], 2);
  EXPECT_EQ(counted[ReportLineKind::ImageData], 1);
  EXPECT_EQ(counted[ReportLineKind::ValueHeading], 3);
  // A lead has to come before any heading, and the full report has no such body line.
  EXPECT_EQ(counted[ReportLineKind::Lead], 0);

  // The template's summary block gives the severity cards; the intro text is the lead.
  AuditTemplate t = defaultTechnicalAuditTemplate();
  // Picks the block by its position, so reordering the built-in template's blocks means changing
  // this index too.
  t.Blocks[1].Enabled = true;
  std::vector<ReportCard> severity;
  int leads = 0;
  for (const auto& [kind, line] : kinds(renderAuditTemplate(t, testing::fixtureReport()))) {
    severity.insert(severity.end(), line.severityCards.begin(), line.severityCards.end());
    if (kind == ReportLineKind::Lead) {
      leads++;
      EXPECT_TRUE(line.text.starts_with("SEO аудит сайта")) << line.text;
    }
  }
  EXPECT_EQ(leads, 1);
  // The counts line names severities in English, and the cards carry the Russian labels in the
  // order of that line.
  EXPECT_EQ(severity, (std::vector<ReportCard>{
                          {"Критично", "1"}, {"Высокая", "12"}, {"Средняя", "3"}, {"Низкая", "1"}, {"Инфо", "1"}}));
}

TEST(ReportGolden, StoredReportWithSharedRowsRendersTheSameText) {
  AuditReport plain = testing::fixtureReport();
  const std::string templateText = renderAuditTemplate(defaultTechnicalAuditTemplate(), plain);
  const std::string fullText = buildFullReportText(plain);
  // The expected texts and this copy are taken before the move below, after which plain no longer
  // holds the report.
  const AuditReport before = plain;
  const StoredAuditReport stored(std::move(plain));
  // The same calls take a StoredAuditReport, and the text has to match byte for byte what the
  // plain report gave.
  EXPECT_EQ(renderAuditTemplate(defaultTechnicalAuditTemplate(), stored), templateText);
  EXPECT_EQ(buildFullReportText(stored), fullText);
  // Rendering never changes the report.
  AuditReport again = testing::fixtureReport();
  (void)renderAuditTemplate(everyBlockTemplate(), again);
  (void)buildFullReportText(again);
  // Holds only while fixtureReport returns equal data on each call and neither builder writes to
  // its argument.
  EXPECT_TRUE(again == before);
}

TEST(ReportGolden, EmptyTemplateIDRendersTheBuiltInTemplate) {
  AuditTemplate own = everyBlockTemplate();
  // The blocks stay in place, so equal texts show that an empty ID alone makes the renderer pass
  // them over.
  own.ID.clear();
  EXPECT_EQ(renderAuditTemplate(own, testing::fixtureReport()),
            renderAuditTemplate(defaultTechnicalAuditTemplate(), testing::fixtureReport()));
}

// Crawled values with line feeds stay on their line: the text is the one the same values with
// blanks in place of the line breaks give, so no crawled text becomes a heading, a summary line
// or a marker of its own.
AuditReport reportWithCrawledText(const std::string& lineBreak) {
  // With a real line break this value is three lines: a word, a complete image marker and a listed
  // heading. The last two would be acted on if they ever stood on lines of their own.
  const std::string injected = "Чайник" + lineBreak + "[[IMAGE_DATA:" + std::string(testing::kSmallPNG) + "]]" +
                               lineBreak + "Сводка аудита";
  AuditReport r = testing::fixtureReport();
  r.SiteURL = "https://shop.example.ru/" + lineBreak + "Коды ответа HTTP";
  r.SiteInfo.Title = injected;
  // Removes the fixture's own screenshot, so an image line in the output could only come from the
  // injected marker.
  r.SiteInfo.ScreenshotMobile.clear();
  r.SiteInfo.PSError = "fail" + lineBreak + "[[PAGE_BREAK]]";
  r.SiteInfo.UniqueProvider = "p" + lineBreak + "Безопасность";
  for (PageResult& p : r.Rows) {
    p.Title = injected;
    p.Desc = injected + "x";
    // Empty targets stay empty, here and for Canonical below, so that no row gains a redirect or
    // canonical address it did not have.
    if (!p.RedirectTo.empty()) p.RedirectTo += lineBreak + "Безопасность";
    if (!p.Canonical.empty()) p.Canonical += lineBreak + "Mobile:";
  }
  for (PageResult& p : r.External) p.URL += lineBreak + "[[PAGE_BREAK]]";
  for (IssueRecord& i : r.Issues) {
    i.ReportText = injected;
    // The second half has the form of an issue heading: a severity label, a spaced long dash and a
    // text.
    i.Title = "T" + lineBreak + "Критично — x";
    i.Description = injected;
    i.HowToFix = injected;
    // Added to the list, not put in place of it, so the ordinary addresses are still written
    // beside the injected one.
    i.URLs.push_back(injected);
  }
  r.RobotsIssues.push_back(injected);
  // Taking the first or last element needs the fixture to keep at least one redirect, canonical,
  // hreflang and sitemap issue.
  r.RedirectIssues[0].Detail = injected;
  r.RedirectIssues[0].Chain.push_back(injected);
  r.CanonicalIssues[0].Detail = injected;
  r.HreflangIssues[0].Lang = "en" + lineBreak + "Desktop:";
  r.SitemapIssues.back().Detail = injected;
  r.SitemapIssues.back().Issue = "odd" + lineBreak + "Проблемы canonical";
  return r;
}

TEST(ReportGolden, CrawledLineFeedsNeverStartALine) {
  AuditTemplate t = defaultTechnicalAuditTemplate();
  // Sort order 5 puts the crawled title at the very start of the text, which the check on the
  // first line below relies on.
  TemplateBlock own = userBlock("own", "static_text", 5);
  own.Body = "{{site_title}}";
  t.Blocks.push_back(own);
  t.Blocks.push_back(userBlock("images", "images", 200));
  t.Blocks.push_back(userBlock("summary", "summary", 201));
  t.Blocks.push_back(userBlock("dupes", "duplicates", 202));
  TemplateBlock issueBlock = userBlock("issue", "issue_block", 203);
  issueBlock.IssueCode = "no_response";
  t.Blocks.push_back(issueBlock);

  for (const std::string lineBreak : {"\n", "\r\n", "\r"}) {
    const AuditReport withBreaks = reportWithCrawledText(lineBreak);
    // One blank stands for each byte of the break, not for each break: "\r\n" becomes two blanks,
    // "\n" and "\r" one each. The twin texts match only if the builders replace byte by byte as
    // well.
    const AuditReport withBlanks = reportWithCrawledText(std::string(lineBreak.size(), ' '));
    const std::string templateText = renderAuditTemplate(t, withBreaks);
    const std::string fullText = buildFullReportText(withBreaks);
    EXPECT_EQ(templateText, renderAuditTemplate(t, withBlanks));
    EXPECT_EQ(fullText, buildFullReportText(withBlanks));
    for (const std::string* text : {&templateText, &fullText}) {
      // Line feeds are part of the report's own layout and cannot be searched for, but a carriage
      // return could only come from a crawled value.
      EXPECT_EQ(text->find('\r'), std::string::npos);
      ReportTextLines doc = splitReportText(*text);
      ReportLineClassifier cls(doc);
      for (size_t i = 0; i < doc.lines.size(); ++i) {
        const ReportLine line = cls.classify(i);
        EXPECT_NE(line.kind, ReportLineKind::ImageData) << doc.lines[i];
        // Neither text has a page break of its own for this report, so one here would come from a
        // value such as PSError or an external address.
        EXPECT_NE(line.kind, ReportLineKind::PageBreak) << doc.lines[i];
      }
    }
    // The crawled title is the text's first line, whole.
    const std::string first = "Чайник" + std::string(lineBreak.size(), ' ') + "[[IMAGE_DATA:";
    EXPECT_EQ(templateText.substr(0, first.size()), first);
    // This template writes no such heading itself, so a match would be the tail of an injected
    // value that had started a line.
    EXPECT_EQ(templateText.find("\nСводка аудита"), std::string::npos);
  }
  // Template bodies keep their own lines.
  EXPECT_NE(renderAuditTemplate(everyBlockTemplate(), testing::fixtureReport()).find("Первая строка\nВторая строка\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zv
