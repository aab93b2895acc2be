// Page lines, the HTTP status and security sections with their row limits, and the labels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strfmt.h"
#include "report/report_labels.h"
#include "report/report_sections.h"
#include "report_fixture.h"

namespace zv {
namespace {

using testing::page;

TEST(ReportSections, PageLines) {
  // The third argument is the redirect target, which appears in the line after "->".
  PageResult moved = page("https://a.example/old", 301, "https://a.example/new");
  // The title is printed untrimmed, so its own spaces add to those of the separators and the
  // expected text has two on each side.
  moved.Title = " Старый каталог ";
  moved.InSitemap = true;
  moved.LoadTime = 120;
  moved.Canonical = "https://a.example/new";
  EXPECT_EQ(fullPageLine(moved),
            "HTTP 301 | https://a.example/old | -> https://a.example/new | Title:  Старый каталог  | "
            "Canonical: https://a.example/new | в sitemap | load 120ms");
  // Parts with no value are dropped together with their separator. Status 0 is still printed,
  // since it marks a page that did not answer.
  PageResult silent = page("https://a.example/t", 0);
  EXPECT_EQ(fullPageLine(silent), "HTTP 0 | https://a.example/t");
  // A negative load time is treated like an unset one and gives no "load" part.
  silent.LoadTime = -5;
  // The carriage return and the line feed each become one space, hence two between a and b.
  // Without this, one page would spread over two lines and break line counts.
  silent.Title = "a\r\nb";
  EXPECT_EQ(fullPageLine(silent), "HTTP 0 | https://a.example/t | Title: a  b");
}

// The rows of one status section for the given statuses.
std::vector<PageResult> rowsWith(const std::vector<std::pair<int64_t, int>>& statuses) {
  std::vector<PageResult> rows;
  // The number runs on across the statuses, so addresses stay unique. {404, 15} and {301, 12} give
  // p1 to p15 for the first and p16 to p27 for the second.
  int n = 0;
  for (const auto& [status, count] : statuses) {
    for (int i = 0; i < count; ++i) rows.push_back(page(strf("https://a.example/p%d", ++n), status));
  }
  return rows;
}

TEST(ReportSections, StatusGroupsAndTheirHeadings) {
  struct Case {
    int64_t status;
    const char* heading;  // nullptr: no section at all
  };
  // The table takes the codes with a section of their own, both ends of the 3xx and 5xx ranges,
  // and neighbours outside them. 101, 200 and 600 belong to no group.
  const Case cases[] = {
      {0, "Страницы без ответа HTTP 0"}, {301, "Страницы с 301 редиректом"}, {302, "Страницы с 302 редиректом"},
      {300, "Другие 3xx редиректы"},     {308, "Другие 3xx редиректы"},      {399, "Другие 3xx редиректы"},
      {404, "Страницы с 404 ошибкой"},  {400, "Другие ошибки 4xx"},          {410, "Другие ошибки 4xx"},
      {500, "Страницы с 5xx ошибкой"},  {503, "Страницы с 5xx ошибкой"},     {599, "Страницы с 5xx ошибкой"},
      {200, nullptr},                    {101, nullptr},                      {600, nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    // The tested status comes first and so gets address p1. The two 200 rows must not change the
    // total of 1 or open a section.
    appendReportHTTPStatusSections(out, rowsWith({{c.status, 1}, {200, 2}}), 10);
    // This case has to leave the loop early, because passing a null pointer to %s below would be
    // undefined behaviour.
    if (!c.heading) {
      EXPECT_EQ(out, "") << c.status;
      continue;
    }
    // The cast makes the argument match %lld on platforms where int64_t is a plain long.
    EXPECT_EQ(out, strf("Коды ответа HTTP\n%s\nВсего URL: 1.\n\nHTTP %lld | https://a.example/p1\n\n", c.heading,
                        static_cast<long long>(c.status)))
        << c.status;
  }
}

TEST(ReportSections, RowLimitsApplyToEachGroup) {
  // The 404 rows are put in first although the 301 section is expected first, so the order of the
  // text cannot come from the order of the rows.
  const std::vector<PageResult> rows = rowsWith({{404, 15}, {301, 12}});
  // Counts the lines that begin with the prefix by searching for a line break followed by it. The
  // very first line has no break before it and is not counted, which is fine here because it is a
  // heading.
  auto lines = [](const std::string& text, const std::string& prefix) {
    size_t n = 0;
    // The step past the found break is needed: searching again from the same position would find
    // the same line forever.
    for (size_t pos = 0; (pos = text.find("\n" + prefix, pos)) != std::string::npos; ++pos) n++;
    return n;
  };
  struct Case {
    int64_t limit;
    size_t pageLines;
    std::string more404, more301;
  };
  // The limit holds for each group by itself. Limit 10 gives 10 + 10 = 20 lines with 5 and 2 left
  // over; 12 gives 24 lines, a tail of 3 for the 404 group and none for the 301 group, which fits
  // exactly. Zero and negative limits show all 27 rows.
  const Case cases[] = {
      {10, 20, "...и ещё 5\n", "...и ещё 2\n"},
      {0, 27, "", ""},
      {-3, 27, "", ""},
      {20, 27, "", ""},
      {15, 27, "", ""},
      {12, 24, "...и ещё 3\n", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    appendReportHTTPStatusSections(out, rows, c.limit);
    EXPECT_EQ(lines(out, "HTTP "), c.pageLines) << c.limit;
    // The totals in the headings stay 15 and 12 whatever the limit, so the same search works for
    // each case.
    const size_t at404 = out.find("Страницы с 404 ошибкой\nВсего URL: 15.\n\n");
    const size_t at301 = out.find("Страницы с 301 редиректом\nВсего URL: 12.\n\n");
    // The test stops here if a heading is missing, because comparing positions would mean nothing
    // with npos.
    ASSERT_NE(at404, std::string::npos);
    ASSERT_NE(at301, std::string::npos);
    EXPECT_LT(at301, at404);  // the groups' fixed order
    EXPECT_EQ(lines(out, "...и ещё"), (c.more404.empty() ? 0u : 1u) + (c.more301.empty() ? 0u : 1u)) << c.limit;
    if (!c.more404.empty()) {
      // The 404 rows are numbered from 1, so the last one shown carries the limit itself as its
      // number: p10 for limit 10. The tail must follow that line directly.
      const std::string last = strf("HTTP 404 | https://a.example/p%lld\n", static_cast<long long>(c.limit));
      EXPECT_NE(out.find(last + c.more404 + "\n"), std::string::npos) << c.limit;
    }
  }
}

TEST(ReportSections, SecuritySection) {
  // A page without TLS is reported for that and for its mixed content, but not for missing
  // headers.
  PageResult plain = page("http://a.example/old");
  plain.MixedContent = 2;
  // An HTTPS page with no security headers collects one remark for each missing header, and its
  // form problem comes last, all joined with semicolons.
  PageResult bare = page("https://a.example/bare");
  bare.IsHTTPS = true;
  bare.InsecureForms = 1;
  PageResult fine = testing::securePage("https://a.example/ok", "", "");
  PageResult notFound = page("https://a.example/404", 404);  // headers are checked only on 200
  std::string out;
  // Four rows go in and two are reported, in the order given. Limit 0 means no limit here.
  appendReportSecuritySection(out, std::vector<PageResult>{plain, fine, notFound, bare}, 0);
  EXPECT_EQ(out,
            "Безопасность\nСтраниц с проблемами безопасности: 2.\n\n"
            "HTTP 200 | http://a.example/old | HTTP без TLS; mixed content: 2\n"
            "HTTP 200 | https://a.example/bare | отсутствует HSTS; отсутствует CSP; отсутствует X-Frame-Options / CSP "
            "frame-ancestors; отсутствует X-Content-Type-Options; отсутствует Referrer-Policy; небезопасные формы: 1\n\n");
  std::string limited;
  // The heading still counts both pages, while only the first is shown and the tail counts the
  // other.
  appendReportSecuritySection(limited, std::vector<PageResult>{plain, bare}, 1);
  EXPECT_EQ(limited,
            "Безопасность\nСтраниц с проблемами безопасности: 2.\n\n"
            "HTTP 200 | http://a.example/old | HTTP без TLS; mixed content: 2\n...и ещё 1\n\n");
  std::string none;
  // When no page has a problem, even the heading is left out.
  appendReportSecuritySection(none, std::vector<PageResult>{fine, notFound}, 10);
  EXPECT_EQ(none, "");
}

TEST(ReportLabels, Tables) {
  struct Case {
    std::string (*fn)(std::string_view);
    std::string in, out;
  };
  // The lookups differ in how strict they are. Severity and source ignore case and outer spaces,
  // return an unknown word as it is, and have a default for a blank severity or an empty source.
  // Issue titles are trimmed but case counts, so "missing h1" stays untranslated. Sitemap labels
  // are not even trimmed: a leading space misses the table, and the code comes back with its
  // underscores turned into spaces.
  const Case cases[] = {
      {severityRU, "critical", "Критично"},
      {severityRU, " High ", "Высокая"},
      {severityRU, "MEDIUM", "Средняя"},
      {severityRU, "low", "Низкая"},
      {severityRU, "info", "Инфо"},
      {severityRU, "urgent", "urgent"},
      {severityRU, "", "Инфо"},
      {severityRU, "   ", "Инфо"},
      {sourceRU, "crawl", "Краул"},
      {sourceRU, "content", "Контент"},
      {sourceRU, "Sitemap", "Sitemap"},
      {sourceRU, "Redirect", "Редиректы"},
      {sourceRU, "security", "Безопасность"},
      {sourceRU, "canonical", "Canonical"},
      {sourceRU, " PAGESPEED ", "PageSpeed"},
      {sourceRU, "indexing", "indexing"},
      {sourceRU, "", "Разное"},
      {issueTitleRU, "Missing H1", "Отсутствует H1"},
      {issueTitleRU, " HTTP 4xx ", "Ошибки 4xx"},
      {issueTitleRU, "Low Desktop PageSpeed", "Низкая скорость Desktop"},
      {issueTitleRU, "missing h1", "missing h1"},
      {issueTitleRU, "Broken SiteMap entries", "Проблема sitemap"},
      {issueTitleRU, "thin_content_pages", "thin content pages"},
      {issueTitleRU, "Отсутствует H1", "Отсутствует H1"},
      {issueTitleRU, "", ""},
      {sitemapIssueLabel, "sitemap_url_non_200", "URL из sitemap возвращает не 200"},
      {sitemapIssueLabel, "duplicate_sitemap_url", "URL дублируется в sitemap"},
      {sitemapIssueLabel, "sitemap_url_redirects", "URL из sitemap редиректит"},
      {sitemapIssueLabel, "sitemap_url_no_response", "URL из sitemap не вернул корректный HTTP-ответ"},
      {sitemapIssueLabel, "sitemap_url_not_crawled", "URL есть в sitemap, но не был просканирован"},
      {sitemapIssueLabel, "sitemap_url_non_indexable", "URL из sitemap не индексируемый"},
      {sitemapIssueLabel, "crawled_url_not_in_sitemap", "просканированный URL отсутствует в sitemap"},
      {sitemapIssueLabel, "sitemap_url_canonicalizes_elsewhere", "URL из sitemap canonical ведёт на другой адрес"},
      {sitemapIssueLabel, " sitemap_url_non_200", " sitemap url non 200"},
      {sitemapIssueLabel, "lastmod_in_future", "lastmod in future"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;

  // Outer spaces and case do not matter here, and the crawled-URL code is also accepted with
  // "sitemap_" in front.
  for (const char* code : {"sitemap_url_not_crawled", "  SITEMAP_URL_NOT_CRAWLED  ", "crawled_url_not_in_sitemap",
                           "sitemap_crawled_url_not_in_sitemap"}) {
    EXPECT_TRUE(isSitemapInventoryIssue(code)) << code;
  }
  // The name has to match to its end: an added "_x" makes it an ordinary issue.
  for (const char* code : {"sitemap_url_non_200", "sitemap_url_not_crawled_x", ""}) {
    EXPECT_FALSE(isSitemapInventoryIssue(code)) << code;
  }
}

}  // namespace
}  // namespace zv
