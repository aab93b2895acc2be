// Single blocks and sections of the report texts on small audits.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strfmt.h"
#include "report/full_report.h"
#include "report/template_render.h"
#include "report_fixture.h"

namespace zv {
namespace {

using testing::page;

// Makes an enabled block that differs from the next one only in type and row limit. Leaving out
// maxRows passes 0, which stands for the section's own default limit and not for "show nothing",
// as ImageLimits proves for images.
TemplateBlock blockOf(std::string type, int64_t maxRows = 0) {
  TemplateBlock b;
  b.ID = "b";
  b.Type = std::move(type);
  b.Enabled = true;
  b.MaxRows = maxRows;
  return b;
}

// Builds a new context on each call, so a test can change the report between two calls and the
// second text reflects the change. PageSpeedError depends on this when it edits one report step by
// step.
std::string renderOne(const AuditReport& r, const TemplateBlock& b) {
  reportTemplateContext ctx(r);
  return renderTemplateBlock(ctx, b);
}

// Page i ends in /i and lacks alt on i images, so the number in a rendered line tells which row it
// came from. Counting starts at 1 because a page with no such image gives no line.
std::vector<PageResult> pagesWithoutAlt(int n) {
  std::vector<PageResult> rows;
  for (int i = 1; i <= n; ++i) {
    rows.push_back(page(strf("https://a.example/%d", i)));
    rows.back().ImgNoAlt = i;
  }
  return rows;
}

TEST(ReportRender, ImageLimits) {
  AuditReport r;
  r.Rows = pagesWithoutAlt(25);
  // With no limit given, 25 pages show 20 lines and the tail counts the other 5.
  const std::string twenty = renderOne(r, blockOf("images"));
  EXPECT_NE(twenty.find("https://a.example/20 — 20 изображений без alt\n...и ещё 5\n\n"), std::string::npos);
  // The space after 21 ends the address, so this looks for the first row past the limit and for
  // nothing longer.
  EXPECT_EQ(twenty.find("https://a.example/21 "), std::string::npos);
  r.Rows = pagesWithoutAlt(5);
  // An explicit limit of 3 replaces the default: five pages give three lines and a tail of 2. The
  // whole text is compared, so headings and blank lines are fixed too.
  EXPECT_EQ(renderOne(r, blockOf("images", 3)),
            "Изображения без alt\nНа сайте найдены изображения без заполненного атрибута alt:\n\n"
            "https://a.example/1 — 1 изображений без alt\nhttps://a.example/2 — 2 изображений без alt\n"
            "https://a.example/3 — 3 изображений без alt\n...и ещё 2\n\n");
  // One page without missing alts removes the whole block, heading included, so the report has no
  // empty section.
  r.Rows = {page("https://a.example/")};
  EXPECT_EQ(renderOne(r, blockOf("images")), "");
}

TEST(ReportRender, SummaryAndPagesWithoutDescription) {
  AuditReport r;
  EXPECT_EQ(renderOne(r, blockOf("summary")), "");  // no issue records
  // The two-digit numbers give addresses 01 to 12. Twelve pages pass this block's default limit,
  // which is 10 rows here and not the 20 used for images.
  for (int i = 1; i <= 12; ++i) r.Rows.push_back(page(strf("https://a.example/%02d", i)));
  r.Rows.push_back(page("https://a.example/moved", 301));  // not counted: not answered 200
  // The heading gives the full total of 12, not the ten rows shown, and the tail is 12 - 10 = 2.
  // If the 301 page were counted, these would be 13 and 3.
  EXPECT_EQ(renderOne(r, blockOf("duplicates")),
            "Дублированный тэг description\nНа сайте найдено 12 страниц без заполненного метатега description:\n\n"
            "https://a.example/01\nhttps://a.example/02\nhttps://a.example/03\nhttps://a.example/04\n"
            "https://a.example/05\nhttps://a.example/06\nhttps://a.example/07\nhttps://a.example/08\n"
            "https://a.example/09\nhttps://a.example/10\n...и ещё 2\n\n"
            "Мета тег description - краткое описание страницы сайта в браузере, которое отображается под мета-тегом "
            "title в\nвыдаче поисковых систем, но на странице сайта он не виден посетителям. Учитывается поисковыми "
            "машинами для\nопределения содержания страницы с целью использования алгоритмом в распределении сайтов в "
            "результатах\nпоиска.\n\n");
}

TEST(ReportRender, PageSpeedError) {
  AuditReport r;
  // The spaces around the error text must be gone in the rendered line.
  r.SiteInfo.PSError = "  quota exceeded ";
  EXPECT_EQ(renderOne(r, blockOf("pagespeed")),
            "Оптимизация сайта по скорости загрузки\nPageSpeed не вернул данные: quota exceeded\n\n");
  // Good scores do not hide the error: while the error text is set, the block still reports it.
  r.SiteInfo.PSPerformance = 95;
  r.SiteInfo.PSMobilePerformance = 90;
  EXPECT_NE(renderOne(r, blockOf("pagespeed")).find("PageSpeed не вернул данные"), std::string::npos);
  // Without the error, scores of 95 and 90 leave nothing to report. 90 is the edge value that no
  // longer counts as low.
  r.SiteInfo.PSError.clear();
  EXPECT_EQ(renderOne(r, blockOf("pagespeed")), "");
}

TEST(FullReportSections, EdgeCases) {
  // Both function members are plain pointers, so the lambdas in the table must not capture
  // anything. The report is passed as AuditReport and converted to a view at the call.
  struct Case {
    const char* name;
    void (*setUp)(AuditReport&);
    void (*append)(std::string&, const AuditReportView&);
    std::string text;
  };
  const Case cases[] = {
      {"sitemap in order with one issue row",
       [](AuditReport& r) {
         // The flag says the sitemap is in order, yet the issue row is still printed. No sitemap
         // URLs are set, so the line with their number is absent.
         r.SitemapOK = true;
         SitemapIssue s;
         s.URL = "https://a.example/x";
         s.Issue = "sitemap_url_non_200";
         s.Status = 404;
         r.SitemapIssues.push_back(s);
       },
       appendFullSitemapSection,
       "Индексация сайта - sitemap.xml\nПроблемы sitemap: 1.\n\nhttps://a.example/x HTTP 404 — URL из sitemap "
       "возвращает не 200\n\n"},
      {"ten rows not crawled",
       [](AuditReport& r) {
         r.SitemapOK = true;
         r.SitemapURLs = {"https://a.example/"};
         // Ten rows with this code become one line with their count instead of ten address lines,
         // although the total above it still says 10.
         for (int i = 0; i < 10; ++i) {
           SitemapIssue s;
           s.URL = strf("https://a.example/%d", i);
           s.Issue = "sitemap_url_not_crawled";
           r.SitemapIssues.push_back(s);
         }
       },
       appendFullSitemapSection,
       "Индексация сайта - sitemap.xml\nВ sitemap найдено URL: 1.\nПроблемы sitemap: 10.\n\nИнвентарное "
       "расхождение: URL в sitemap, но не просканированы — 10.\n\n\n"},
      {"sitemap in order", [](AuditReport& r) { r.SitemapOK = true; }, appendFullSitemapSection,
       "Индексация сайта - sitemap.xml\nПроблем sitemap не обнаружено.\n\n"},
      {"robots in order",
       [](AuditReport& r) {
         r.RobotsExists = true;
         r.RobotsOK = true;
         // With both flags true the issue text is not printed, which the expected text shows.
         r.RobotsIssues = {"ignored"};
       },
       appendFullRobotsSection, "Индексация сайта - robots.txt\nrobots.txt найден, критичных проблем не обнаружено.\n\n"},
      {"pagespeed error without scores",
       [](AuditReport& r) {
         r.SiteInfo.PSError = "timeout";
         r.SiteInfo.PSLCP = "2.1 s";
         // A blank metric is left out like an unset one, while LCP is printed beside the error.
         // Scores of 0 give no line.
         r.SiteInfo.PSSI = " ";
       },
       appendFullPageSpeedSection,
       "Оптимизация сайта по скорости загрузки\nОшибка PageSpeed: timeout\nLCP: 2.1 s\n\n"},
      {"pagespeed not run", [](AuditReport&) {}, appendFullPageSpeedSection, ""},
      {"uniqueness error only", [](AuditReport& r) { r.SiteInfo.UniqueError = " no key "; },
       appendFullUniquenessSection, "Контент сайта\nОшибка проверки уникальности: no key\n\n"},
      {"uniqueness without provider",
       [](AuditReport& r) {
         // A finished check prints the percentage with one decimal, and with no provider set the
         // sentence ends after the number.
         r.SiteInfo.UniqueChecked = true;
         r.SiteInfo.UniquePercent = 100;
       },
       appendFullUniquenessSection, "Контент сайта\nУникальность текста: 100.0%.\n\n"},
  };
  // Each case starts from an empty report and an empty string, because the section functions
  // append to what they are given.
  for (const Case& c : cases) {
    AuditReport r;
    c.setUp(r);
    std::string out;
    c.append(out, r);
    EXPECT_EQ(out, c.text) << c.name;
  }
}

}  // namespace
}  // namespace zv
