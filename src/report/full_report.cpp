/*
 * Builds the full audit report as one string. buildFullReportText writes the title and summary,
 * then calls the section functions in a fixed order, and each of them appends to that same string.
 * The robots and sitemap sections are written for every report; the others leave out even their
 * heading when they have nothing to tell. Stored values pass through appendOneLine because the
 * text is later read back line by line, where a heading or marker counts only as a line of its
 * own. UTF-8 validity is settled once, on the finished text.
 */
#include "report/full_report.h"

#include "base/strfmt.h"
#include "base/utf8.h"
#include "report/crawled_text.h"
#include "report/report_labels.h"
#include "report/report_sections.h"
#include "report/report_vocabulary.h"
#include "report/template_render.h"

namespace zv {

namespace rt = reportText;

namespace {

void line(std::string& out, std::string_view text) {
  out += text;
  out += '\n';
}

// The format strings use %lld, which needs exactly long long; int64_t and size_t can be other
// types of the same width, depending on the platform.
long long ll(int64_t v) { return static_cast<long long>(v); }
long long ll(size_t v) { return static_cast<long long>(v); }

// The list wins over the stored count: 3 listed URLs give 3 whatever SitemapCount says, and an
// empty list with SitemapCount 40 gives 40.
int64_t sitemapURLCount(const AuditReportView& r) {
  return r.SitemapURLs.empty() ? r.SiteInfo.SitemapCount : static_cast<int64_t>(r.SitemapURLs.size());
}

// One non-zero side is enough: 301 and 0 give " (HTTP 301 -> 0)", while two zeros give nothing.
void appendStatusPair(std::string& out, int64_t a, int64_t b) {
  if (a != 0 || b != 0) out += strf(" (HTTP %lld -> %lld)", ll(a), ll(b));
}

void appendDetail(std::string& out, const std::string& detail) {
  if (detail.empty()) return;
  out += ". ";
  appendOneLine(out, detail);
}

// "<url> — <issue>" with the row's optional parts, one line.
template <class Row, class Parts>
void appendIssueTable(std::string& out, std::string_view heading, const std::vector<Row>& rows, Parts&& parts) {
  // Without rows the heading must not appear either, so this test comes before anything is
  // written.
  if (rows.empty()) return;
  line(out, heading);
  out += strf("Всего проблем: %lld.\n\n", ll(rows.size()));
  for (const Row& row : rows) {
    appendOneLine(out, row.URL);
    out += rt::kDash;
    appendOneLine(out, row.Issue);
    // The callback appends what only this row type has, straight to the same string, so it must
    // run before the line feed closes the row.
    parts(row);
    out += '\n';
  }
  out += '\n';
}

void appendScoresBlock(std::string& out, std::string_view heading, int64_t performance, int64_t accessibility,
                       int64_t bestPractices, int64_t seo) {
  // The block is dropped only when no score is above zero. One positive score keeps all four
  // fields, so 0, 90, 0, 0 is written as "0|90|0|0" and the positions stay fixed.
  if (performance <= 0 && accessibility <= 0 && bestPractices <= 0 && seo <= 0) return;
  line(out, heading);
  // The marker needs a line to itself: markerPayload accepts only a line that starts with the
  // opening and ends with the closing.
  out += rt::kPageSpeedScoresOpen;
  out += strf("%lld|%lld|%lld|%lld", ll(performance), ll(accessibility), ll(bestPractices), ll(seo));
  out += rt::kMarkerClose;
  out += '\n';
}

}  // namespace

// A blank stored date is empty after trimming and falls back to the current day, so the text of
// such a report depends on the day it is built.
std::string fullAuditDate(const SiteInfo& info) {
  std::string date = oneLine(utf8::trimSpace(info.AnalysisDate));
  return date.empty() ? todayLocalDate() : date;
}

void appendFullRobotsSection(std::string& out, const AuditReportView& r) {
  line(out, rt::kHeadingRobots);
  // Both flags are needed for the short answer, which returns before the issue list is reached.
  if (r.RobotsExists && r.RobotsOK) {
    out += "robots.txt найден, критичных проблем не обнаружено.\n\n";
    return;
  }
  out += r.RobotsExists ? "Файл robots.txt найден, но требует проверки.\n" : "Файл robots.txt не найден.\n";
  for (const std::string& issue : r.RobotsIssues) {
    // A blank entry would come out as an empty line in the middle of the list.
    if (utf8::isBlank(issue)) continue;
    appendOneLine(out, issue);
    out += '\n';
  }
  out += '\n';
}

void appendFullSitemapSection(std::string& out, const AuditReportView& r) {
  line(out, rt::kHeadingSitemap);
  const int64_t n = sitemapURLCount(r);
  if (n > 0) out += strf("В sitemap найдено URL: %lld.\n", ll(n));
  // The all-clear needs the flag and an empty list together. With the flag set and issues present,
  // the list is still written; with the flag clear and no issues, only the general sentence is.
  if (r.SitemapOK && r.SitemapIssues.empty()) {
    out += "Проблем sitemap не обнаружено.\n\n";
    return;
  }
  if (!r.SitemapOK) out += "Файл sitemap.xml не найден, пустой, устарел или не был корректно обработан.\n";
  if (!r.SitemapIssues.empty()) {
    // This total counts every issue, inventory differences included, so it can exceed the rows
    // below: 10 issues of which 7 are sitemap_url_not_crawled list 3 rows.
    out += strf("Проблемы sitemap: %lld.\n\n", ll(r.SitemapIssues.size()));
    // The two inventory codes are counted in a pass of their own because their totals stand above
    // the rows.
    int64_t notCrawled = 0, notInSitemap = 0;
    for (const SitemapIssue& s : r.SitemapIssues) {
      std::string_view issue = utf8::trimSpace(s.Issue);
      if (issue == "sitemap_url_not_crawled") notCrawled++;
      if (issue == "crawled_url_not_in_sitemap") notInSitemap++;
    }
    if (notCrawled > 0) {
      out += strf("Инвентарное расхождение: URL в sitemap, но не просканированы — %lld.\n", ll(notCrawled));
    }
    if (notInSitemap > 0) {
      out += strf("Инвентарное расхождение: просканированные URL отсутствуют в sitemap — %lld.\n", ll(notInSitemap));
    }
    if (notCrawled > 0 || notInSitemap > 0) out += '\n';
    for (const SitemapIssue& s : r.SitemapIssues) {
      // Inventory issues are told by their totals above, so they get no row here.
      if (isSitemapInventoryIssue(s.Issue)) continue;
      appendOneLine(out, s.URL);
      if (s.Status != 0) out += strf(" HTTP %lld", ll(s.Status));
      out += rt::kDash;
      appendOneLine(out, sitemapIssueLabel(s.Issue));
      if (!utf8::isBlank(s.Detail)) appendDetail(out, s.Detail);
      out += '\n';
    }
  }
  out += '\n';
}

void appendFullPageSpeedSection(std::string& out, const AuditReportView& r) {
  const SiteInfo& si = r.SiteInfo;
  std::string_view status = utf8::trimSpace(si.PSStatus);
  std::string_view error = utf8::trimSpace(si.PSError);
  // A positive desktop or mobile performance score, a status or an error is enough to open the
  // section. The status and error are trimmed first, so blanks alone do not count.
  if (si.PSPerformance <= 0 && si.PSMobilePerformance <= 0 && status.empty() && error.empty()) return;
  line(out, rt::kHeadingPageSpeed);
  if (!status.empty()) {
    out += "Статус PageSpeed: ";
    appendOneLine(out, status);
    out += '\n';
  }
  if (!error.empty()) {
    out += "Ошибка PageSpeed: ";
    appendOneLine(out, error);
    out += '\n';
  }
  // Mobile goes before desktop, and each call decides by itself whether its subheading appears, so
  // a site measured only on mobile gets one block.
  appendScoresBlock(out, rt::kSubheadingMobile, si.PSMobilePerformance, si.PSMobileAccessibility,
                    si.PSMobileBestPractices, si.PSMobileSEO);
  appendScoresBlock(out, rt::kSubheadingDesktop, si.PSPerformance, si.PSAccessibility, si.PSBestPractices,
                    si.PSSEO);
  // The table holds pointers so that the strings are not copied; its order is the order of the
  // lines in the report.
  const std::pair<const char*, const std::string*> metrics[] = {
      {"LCP", &si.PSLCP}, {"FCP", &si.PSFCP},   {"CLS", &si.PSCLS},
      {"TBT", &si.PSTBT}, {"TTFB", &si.PSTTFB}, {"Speed Index", &si.PSSI},
  };
  for (const auto& [label, value] : metrics) {
    if (utf8::isBlank(*value)) continue;
    out += label;
    out += ": ";
    appendOneLine(out, *value);
    out += '\n';
  }
  // Each screenshot becomes a marker line of its own, mobile first. The reader hands the text
  // between the opening and the closing on as the image payload.
  for (const std::string* shot : {&si.ScreenshotMobile, &si.Screenshot}) {
    std::string_view s = utf8::trimSpace(*shot);
    if (s.empty()) continue;
    out += rt::kImageDataOpen;
    appendOneLine(out, s);
    out += rt::kMarkerClose;
    out += '\n';
  }
  out += '\n';
}

void appendFullUniquenessSection(std::string& out, const AuditReportView& r) {
  const SiteInfo& si = r.SiteInfo;
  std::string_view error = utf8::trimSpace(si.UniqueError);
  // An error alone also opens the section. The percentage is written only when the check is marked
  // as done, so a failed check with no result does not show up as 0.0%.
  if (!si.UniqueChecked && error.empty()) return;
  line(out, rt::kHeadingContent);
  if (si.UniqueChecked) {
    // One decimal is kept, so 87.46 is written as "87.5%"; the doubled percent sign prints a
    // single one.
    out += strf("Уникальность текста: %.1f%%", si.UniquePercent);
    std::string_view provider = utf8::trimSpace(si.UniqueProvider);
    if (!provider.empty()) {
      out += " (";
      appendOneLine(out, provider);
      out += ")";
    }
    out += ".\n";
  }
  if (!error.empty()) {
    out += "Ошибка проверки уникальности: ";
    appendOneLine(out, error);
    out += '\n';
  }
  out += '\n';
}

void appendFullDuplicateSection(std::string& out, std::string_view heading, const ValueURLs& values) {
  const DuplicateGrouping grouping = duplicateGroups(values);
  if (grouping.groups.empty()) return;
  line(out, heading);
  // Two different totals: the first counts URLs, the second counts the values they share. Two
  // titles used by 3 and 4 pages give 7 URLs in 2 groups.
  out += strf("Всего URL в дублях: %lld. Групп дублей: %lld.\n\n", ll(grouping.total), ll(grouping.groups.size()));
  for (const duplicateGroup& g : grouping.groups) {
    out += rt::kValueHeading;
    out += ' ';
    std::string_view value = utf8::trimSpace(g.key);
    // A group can have a blank key; the placeholder keeps its value line from ending after the
    // label.
    if (value.empty()) {
      out += "(пустое значение)";
    } else {
      appendOneLine(out, value);
    }
    out += '\n';
    for (std::string_view url : g.urls) {
      appendOneLine(out, url);
      out += '\n';
    }
    out += '\n';
  }
}

void appendFullMissingDescriptionSection(std::string& out, const URLList& urls) {
  if (urls.empty()) return;
  line(out, rt::kHeadingMissingDescription);
  out += strf("Всего URL: %lld.\n\n", ll(urls.size()));
  for (std::string_view url : urls) {
    appendOneLine(out, url);
    out += '\n';
  }
  out += '\n';
}

void appendFullImageAltSection(std::string& out, const ReportRows& rows) {
  // The total stands above the rows, so pages are counted first. Both loops use the same test and
  // therefore agree. Pages are counted, not images: two pages with 3 and 5 images give 2.
  size_t pages = 0;
  for (const PageResult& p : rows) {
    if (p.ImgNoAlt > 0) pages++;
  }
  if (pages == 0) return;
  line(out, rt::kHeadingImagesWithoutAlt);
  out += strf("Страниц с изображениями без alt: %lld.\n\n", ll(pages));
  for (const PageResult& p : rows) {
    if (p.ImgNoAlt <= 0) continue;
    appendOneLine(out, p.URL);
    out += strf(" — %lld изображений без alt\n", ll(p.ImgNoAlt));
  }
  out += '\n';
}

void appendFullExternalURLsSection(std::string& out, const ReportRows& external) {
  if (external.empty()) return;
  line(out, rt::kHeadingExternalLinks);
  out += strf("Внешние URL: %lld.\n\n", ll(external.size()));
  for (const PageResult& p : external) {
    // appendFullPageLine leaves its line open, so the line feed is added here.
    appendFullPageLine(out, p);
    out += '\n';
  }
  out += '\n';
}

void appendFullRedirectIssuesSection(std::string& out, const std::vector<RedirectIssue>& rows) {
  // The lambda writes to the string that appendIssueTable is filling. A final URL /c, statuses 301
  // and 200 and a chain /a, /b, /c continue the row with " -> /c (HTTP 301 -> 200) Цепочка: /a ->
  // /b -> /c".
  appendIssueTable(out, rt::kHeadingRedirectIssues, rows, [&out](const RedirectIssue& r) {
    if (!r.FinalURL.empty()) {
      out += " -> ";
      appendOneLine(out, r.FinalURL);
    }
    appendStatusPair(out, r.Status, r.FinalStatus);
    if (!r.Chain.empty()) {
      out += " Цепочка: ";
      for (size_t i = 0; i < r.Chain.size(); ++i) {
        if (i) out += " -> ";
        appendOneLine(out, r.Chain[i]);
      }
    }
    appendDetail(out, r.Detail);
  });
}

void appendFullCanonicalIssuesSection(std::string& out, const std::vector<CanonicalIssue>& rows) {
  // The row is extended as for redirects but has no chain; the status pair is that of the page and
  // that of its canonical target.
  appendIssueTable(out, rt::kHeadingCanonicalIssues, rows, [&out](const CanonicalIssue& r) {
    if (!r.CanonicalURL.empty()) {
      out += " -> ";
      appendOneLine(out, r.CanonicalURL);
    }
    appendStatusPair(out, r.Status, r.CanonicalStatus);
    appendDetail(out, r.Detail);
  });
}

void appendFullHreflangIssuesSection(std::string& out, const std::vector<HreflangIssue>& rows) {
  // The language stands between the target and the statuses: target /de, language de, statuses 200
  // and 404 give " -> /de [de] (HTTP 200 -> 404)".
  appendIssueTable(out, rt::kHeadingHreflangIssues, rows, [&out](const HreflangIssue& r) {
    if (!r.HreflangURL.empty()) {
      out += " -> ";
      appendOneLine(out, r.HreflangURL);
    }
    if (!r.Lang.empty()) {
      out += " [";
      appendOneLine(out, r.Lang);
      out += "]";
    }
    appendStatusPair(out, r.Status, r.TargetStatus);
    appendDetail(out, r.Detail);
  });
}

void appendFullIssuesLibrarySection(std::string& out, const std::vector<IssueRecord>& issues) {
  if (issues.empty()) return;
  line(out, rt::kHeadingIssueLibrary);
  out += strf("Всего групп проблем: %lld.\n\n", ll(issues.size()));
  for (const IssueRecord& r : issues) {
    std::string title = issueTitleRU(r.Title);
    // issueTitleRU returns an empty string only for an empty title; the code is then labelled
    // instead, so "missing_h1" is shown as "missing h1".
    if (title.empty()) title = issueTitleRU(r.Code);
    appendOneLine(out, severityRU(r.Severity));
    out += rt::kDash;
    appendOneLine(out, title);
    out += strf(" — %lld URL — ", ll(r.Count));
    appendOneLine(out, sourceRU(r.Source));
    out += '\n';
    std::string_view description = utf8::trimSpace(r.Description);
    if (!description.empty()) {
      out += rt::kDetailDescription;
      out += ' ';
      appendOneLine(out, description);
      out += '\n';
    }
    std::string_view fix = utf8::trimSpace(r.HowToFix);
    if (!fix.empty()) {
      out += rt::kDetailHowToFix;
      out += ' ';
      appendOneLine(out, fix);
      out += '\n';
    }
    // An inventory group keeps its title line, description and advice, but one sentence replaces
    // its URLs. That sentence brings its own empty line, because continue jumps over the one that
    // ends the other groups.
    if (isSitemapInventoryIssue(r.Code)) {
      out += "URL не перечисляются: инвентарное расхождение приведено только итоговым количеством.\n\n";
      continue;
    }
    // Count may be larger than the stored list: 500 with 100 stored URLs reports both numbers. The
    // cast keeps the comparison signed.
    if (static_cast<int64_t>(r.URLs.size()) < r.Count) {
      out += strf("URL в группе: %lld, в отчёте перечислено: %lld.\n", ll(r.Count), ll(r.URLs.size()));
    }
    for (const std::string& url : r.URLs) {
      appendOneLine(out, url);
      out += '\n';
    }
    out += '\n';
  }
}

void appendFullPriorityWorkSection(std::string& out, const AuditReportView& report) {
  // This context is built separately: the one used for the duplicate sections has already gone out
  // of scope when this section is written.
  reportTemplateContext ctx(report);
  std::string work = renderPriorityWorkBlock(ctx);
  if (utf8::isBlank(work)) return;
  // The rendered block is appended as it is, since putting it through appendOneLine would treat
  // its several lines as one value.
  out += work;
  out += '\n';
}

// The title must stay the first non-empty line, since splitReportText takes that line as the
// document title and looks in it for the word that marks a full audit.
std::string buildFullReportText(const AuditReportView& r) {
  std::string out;
  // 1. Title and summary.
  out += rt::kFullTitle;
  out += "\n\n";
  // The classifier recognises the lines of this section by their leading words, so their wording
  // has to stay in step with the vocabulary.
  line(out, rt::kHeadingAuditSummary);
  out += rt::kFactSite;
  out += ' ';
  appendOneLine(out, utf8::trimSpace(r.SiteURL));
  out += '\n';
  out += rt::kFactDate;
  out += ' ';
  out += fullAuditDate(r.SiteInfo);
  out += '\n';
  out += strf("Внутренние URL: %lld\n", ll(r.Rows.size()));
  out += strf("Внешние URL: %lld\n", ll(r.External.size()));
  out += strf("Ссылки: %lld\n", ll(r.LinkCount));
  // Counts issue groups, not affected URLs: one record with 500 URLs adds 1.
  out += strf("Проблемы: %lld\n", ll(r.Issues.size()));
  out += strf("URL в sitemap: %lld\n\n", ll(sitemapURLCount(r)));
  // 2-5.
  appendFullRobotsSection(out, r);
  appendFullSitemapSection(out, r);
  appendFullPageSpeedSection(out, r);
  appendFullUniquenessSection(out, r);
  // 6-7. Every row, no limit.
  appendReportHTTPStatusSections(out, r.Rows, 0);
  appendReportSecuritySection(out, r.Rows, 0);
  // 8-9. From a render context of the report.
  {
    // The context lives only in this block; its maps and its URL list are used while it exists and
    // released before the remaining sections are built.
    reportTemplateContext ctx(r);
    appendFullDuplicateSection(out, rt::kHeadingAllDuplicateTitles, ctx.titleMap);
    appendFullDuplicateSection(out, rt::kHeadingAllDuplicateDescriptions, ctx.descMap);
    appendFullMissingDescriptionSection(out, ctx.noDescURLs);
  }
  // 10-14.
  appendFullImageAltSection(out, r.Rows);
  appendFullExternalURLsSection(out, r.External);
  appendFullRedirectIssuesSection(out, r.RedirectIssues);
  appendFullCanonicalIssuesSection(out, r.CanonicalIssues);
  appendFullHreflangIssuesSection(out, r.HreflangIssues);
  appendFullIssuesLibrarySection(out, r.Issues);
  appendFullPriorityWorkSection(out, r);
  // Crawled text may carry bytes that are not UTF-8; the text file is UTF-8 like every other.
  if (!utf8::valid(out)) out = utf8::toValid(out);
  return out;
}

}  // namespace zv
