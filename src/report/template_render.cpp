/*
 * Turns an audit template and a report into the plain text of the finished document.
 * renderAuditTemplate builds one context, sorts the blocks, skips those that are disabled or whose
 * condition fails, and joins the texts of the rest. renderTemplateBlock picks a renderer by block
 * type, and each renderer reads the shared context without changing it. A section with nothing to
 * report comes back as empty text, which the joining step treats as if the block were absent.
 * Headings and markers are taken from the shared vocabulary, since the Word writer recognises
 * lines by these exact texts.
 */
#include "report/template_render.h"

#include <algorithm>
#include <vector>

#include "base/strfmt.h"
#include "base/utf8.h"
#include "report/crawled_text.h"
#include "report/report_sections.h"
#include "report/report_vocabulary.h"

namespace zv {

namespace rt = reportText;

namespace {

constexpr int64_t kDefaultTableRows = 10;
constexpr int64_t kDefaultImageRows = 20;
// This limit and the next are fixed and do not follow a block's MaxRows, unlike the two defaults
// above.
constexpr size_t kListedURLs = 10;
constexpr size_t kPriorityFixes = 8;

// A MaxRows of 0 or less gives the fallback, 25 gives 25. The result is therefore at least 1,
// which matters because the shared section writers take a limit below 1 as "show every row".
int64_t rowLimit(const TemplateBlock& block, int64_t fallback) { return block.MaxRows < 1 ? fallback : block.MaxRows; }

void line(std::string& out, std::string_view text) {
  out += text;
  out += '\n';
}

// The record's own report sentence, else "<title> — <count> URL. <how to fix>".
void appendIssueSentence(std::string& out, const IssueRecord& r) {
  // A blank sentence counts as none. Neither form ends its line, so the caller has to add the
  // newline.
  std::string_view text = utf8::trimSpace(r.ReportText);
  if (!text.empty()) {
    appendOneLine(out, text);
    return;
  }
  appendOneLine(out, r.Title);
  out += strf(" — %lld URL. ", static_cast<long long>(r.Count));
  appendOneLine(out, r.HowToFix);
}

// Writes at most limit URLs, one to a line, and then how many were left out. With 13 URLs and a
// limit of 10 the last line names 3 more; with exactly 10 there is no such line.
void appendURLs(std::string& out, const URLList& urls, size_t limit) {
  const size_t shown = std::min(limit, urls.size());
  for (size_t i = 0; i < shown; ++i) {
    appendOneLine(out, urls[i]);
    out += '\n';
  }
  if (urls.size() > shown) appendMoreRows(out, static_cast<int64_t>(urls.size() - shown));
}

// These paragraphs are written as they stand, without variable replacement, and carry no newline
// of their own; the renderers set the spacing after them.
constexpr std::string_view kUniquenessExplanation =
    "Уникальность – это процентное соотношение материала, не имеющего совпадений с другими публикациями в "
    "Интернете. Значение, близкое к 100%, означает, что текст не заимствован с других сайтов, а поисковые "
    "системы ценят такой контент и поощряют его в выдаче.";
constexpr std::string_view kUniquenessRequirement =
    "Уникальный контент – это обязательное условие успешного продвижения любого сайта. Скопированный с "
    "других ресурсов текст бесполезен для продвижения и грозит сайту санкциями поисковых систем.";
constexpr std::string_view kRobotsExplanation =
    "Robots.txt - представляет собой текстовый файл, который находится в корне сайта и нацелен на то, чтобы "
    "закрывать разделы вашего интернет ресурса от индексирования поисковой системой. Без него поисковая "
    "система индексирует все разделы сайта подряд и создаёт дубли страниц, из-за которых уникальный контент "
    "выглядит неуникальным. Настоятельно рекомендуем создать этот файл.";
constexpr std::string_view kSitemapExplanation =
    "Sitemaps — XML-файлы с информацией для поисковых систем (таких как Google, Яндекс) о страницах "
    "веб-сайта, которые подлежат индексации. Карта сайта помогает поисковым системам находить страницы "
    "сайта и узнавать время их последнего обновления, частоту обновления и относительную важность.";
constexpr std::string_view kExternalLinksExplanation =
    "Исходящие ссылки опасны тем, что из-за них уменьшается тИЦ и PR Вашего сайта. Ссылки на сайты другой "
    "тематики снижают вес и доверие поисковых систем к ссылающемуся сайту, поэтому лишние исходящие ссылки "
    "необходимо удалить или закрыть от индексации.";

}  // namespace

std::string renderAuditTemplate(const AuditTemplate& given, const AuditReportView& report) {
  // A template without an ID selects the built-in one, even if it has blocks. The built-in
  // template needs a named local because tmpl is only a reference and must stay valid for the
  // whole rendering.
  const AuditTemplate builtIn = given.ID.empty() ? defaultTechnicalAuditTemplate() : AuditTemplate{};
  const AuditTemplate& tmpl = given.ID.empty() ? builtIn : given;
  reportTemplateContext ctx(report);

  // Pointers are sorted instead of blocks, which leaves the caller's template in its order and
  // avoids copying block texts.
  std::vector<const TemplateBlock*> blocks;
  blocks.reserve(tmpl.Blocks.size());
  for (const TemplateBlock& b : tmpl.Blocks) blocks.push_back(&b);
  // Blocks go by SortOrder, then by ID: (10, "b"), (5, "z"), (10, "a") come out as z, a, b. Blocks
  // equal in both keep their template order.
  std::stable_sort(blocks.begin(), blocks.end(), [](const TemplateBlock* a, const TemplateBlock* b) {
    if (a->SortOrder != b->SortOrder) return a->SortOrder < b->SortOrder;
    return a->ID < b->ID;
  });

  // The work list runs in the document up to the next heading or empty line: when anything
  // follows it, an empty line closes it, so that a later block's lines stay that block's own
  // instead of becoming work items.
  std::string out;
  bool workListOpen = false;
  auto append = [&](std::string_view text) {
    // Empty text must leave before the flag is looked at. Otherwise a block that renders to
    // nothing would close the work list and leave a stray empty line.
    if (text.empty()) return;
    // The last work item already ends with a newline, so this one makes the empty line.
    if (workListOpen) out += '\n';
    workListOpen = false;
    out += text;
  };
  const std::string pageBreak = std::string(rt::kPageBreak) + "\n";
  for (const TemplateBlock* b : blocks) {
    // A skipped block also loses its page breaks.
    if (!b->Enabled || !ctx.showBlock(b->ShowWhen)) continue;
    // Page breaks go through append as well, so one that follows a work list also closes it first.
    // They depend on the block's flags, not on whether the block produced text.
    if (b->PageBreakBefore) append(pageBreak);
    const std::string text = renderTemplateBlock(ctx, *b);
    append(text);
    // Must come after append, which clears the flag, and before the trailing page break, which has
    // to see it set. A work list at the very end of the document gets no closing empty line.
    if (isWorkListBlock(*b)) workListOpen = true;
    if (b->PageBreakAfter) append(pageBreak);
  }
  return out;
}

// Used both to choose the renderer and to track the open work list, so the two cannot disagree.
// Either the ID or the table source marks the block, but only within type "summary".
bool isWorkListBlock(const TemplateBlock& block) {
  return block.Type == "summary" && (block.ID == "priority_work" || block.TableSource == "priority_work");
}

std::string renderTemplateBlock(const reportTemplateContext& ctx, const TemplateBlock& block) {
  const std::string& type = block.Type;
  // All five types give the same status sections; the type does not narrow them to one status.
  if (type == "301" || type == "302" || type == "404" || type == "status" || type == "redirects") {
    return renderHTTPStatusBlock(ctx, block);
  }
  if (type == "table" || type == "url_table" || type == "issue_table") return renderTableBlock(ctx, block);
  if (type == "security") return renderSecurityBlock(ctx, block);
  if (type == "images") return renderImagesBlock(ctx, block);
  if (type == "robots") return renderRobotsBlock(ctx);
  if (type == "sitemap") return renderSitemapBlock(ctx);
  if (type == "summary") {
    if (isWorkListBlock(block)) return renderPriorityWorkBlock(ctx);
    return renderSummaryBlock(ctx);
  }
  if (type == "pagespeed") return renderPageSpeedBlock(ctx);
  if (type == "duplicates") return renderDuplicateTitleBlock(ctx) + renderDuplicateDescriptionBlock(ctx);
  if (type == "uniqueness") return renderUniquenessBlock(ctx);
  if (type == "issue_block") return renderIssueBlock(ctx, block);
  if (type == "page_break") {
    if (block.PageBreakBefore || block.PageBreakAfter || utf8::trimSpace(block.Body) == rt::kPageBreak) {
      return std::string(rt::kPageBreak) + "\n";
    }
    return {};
  }
  // An unknown type is treated as static text, so its title and body are still printed.
  return renderStaticBlock(ctx, block);
}

std::string renderStaticBlock(const reportTemplateContext& ctx, const TemplateBlock& block) {
  // Variables are replaced in the body only; the title is written as it stands.
  const std::string body = ctx.replaceVars(block.Body);
  const std::string_view trimmed = utf8::trimSpace(body);
  // A body that is nothing but one of these markers drops the whole block, title included.
  if (trimmed == rt::kSEOSplit || trimmed == rt::kPageBreak) return {};
  std::string out;
  if (!block.Title.empty()) {
    out += block.Title;
    // Only the block with the ID "intro" gets an empty line between title and body. A titled block
    // ends with an empty line, an untitled one with a plain line end.
    out += block.ID == "intro" ? "\n\n" : "\n";
    out += body;
    out += "\n\n";
  } else if (!body.empty()) {
    out += body;
    out += '\n';
  }
  return out;
}

std::string renderSummaryBlock(const reportTemplateContext& ctx) {
  if (ctx.report.Issues.empty()) return {};
  std::string out;
  line(out, rt::kHeadingBriefSummary);
  // A string_view does not promise a closing zero byte, so the prefix is printed with an explicit
  // length.
  out += strf("%.*s critical — %lld, high — %lld, medium — %lld, low — %lld, info — %lld.\n",
              static_cast<int>(rt::kSeverityCountsPrefix.size()), rt::kSeverityCountsPrefix.data(),
              static_cast<long long>(ctx.count("critical_count")), static_cast<long long>(ctx.count("high_count")),
              static_cast<long long>(ctx.count("medium_count")), static_cast<long long>(ctx.count("low_count")),
              static_cast<long long>(ctx.count("info_count")));
  size_t listed = 0;
  for (const IssueRecord& r : ctx.report.Issues) {
    // Records are taken in report order, not by severity: with eight high ones first, a later
    // critical one is not listed. No line tells how many were left out.
    if (listed == kPriorityFixes) break;
    if (r.Severity != "critical" && r.Severity != "high") continue;
    // The subheading waits for the first critical or high record, so a report with only lower
    // severities ends after the counts line.
    if (listed == 0) {
      out += '\n';
      line(out, rt::kSubheadingPriorityFixes);
    }
    appendIssueSentence(out, r);
    out += '\n';
    listed++;
  }
  out += '\n';
  return out;
}

std::string renderUniquenessBlock(const reportTemplateContext& ctx) {
  if (!ctx.uniquenessNeedsFix) return {};
  std::string out;
  line(out, rt::kHeadingContent);
  out += "В данный момент на сайте отсутствует уникальный SEO контент.\n\n";
  // The three pieces form the single marker line "[[SCREENSHOT:Скрин]]".
  out += rt::kScreenshotOpen;
  out += "Скрин";
  out += rt::kMarkerClose;
  out += "\n\n";
  line(out, kUniquenessExplanation);
  out += kUniquenessRequirement;
  out += "\n\n";
  out += "В данном случае стоит написать уникальный контент, с учетом ключевых к продвижению слов\n\n";
  return out;
}

std::string renderIssueBlock(const reportTemplateContext& ctx, const TemplateBlock& block) {
  // These four IDs have renderers of their own and are checked first, so the block's IssueCode and
  // Title play no part for them.
  if (block.ID == "robots") return renderRobotsBlock(ctx);
  if (block.ID == "sitemap") return renderSitemapBlock(ctx);
  if (block.ID == "duplicate_titles") return renderDuplicateTitleBlock(ctx);
  if (block.ID == "duplicate_descriptions") return renderDuplicateDescriptionBlock(ctx);
  auto it = ctx.issuesByCode.find(block.IssueCode);
  // A code without a record gives no text at all, not even the block's title.
  if (it == ctx.issuesByCode.end()) return {};
  const IssueRecord& r = *it->second;
  std::string out;
  if (!block.Title.empty()) line(out, block.Title);
  appendIssueSentence(out, r);
  // The sentence has no line end of its own, so the first newline ends it and the second leaves an
  // empty line before the URLs.
  out += "\n\n";
  appendURLs(out, URLList(r.URLs.begin(), r.URLs.end()), kListedURLs);
  out += '\n';
  return out;
}

std::string renderRobotsBlock(const reportTemplateContext& ctx) {
  // The section is left out only when the file exists and is correct. Existence then picks the
  // sentence: absent or badly composed.
  if (ctx.report.RobotsOK && ctx.report.RobotsExists) return {};
  std::string out;
  const std::string& robotsURL = ctx.var("robots_url");
  if (!ctx.report.RobotsExists) {
    line(out, rt::kHeadingRobots);
    out += "На сайте " + robotsURL + " файл robots.txt отсутствует.\n";
  } else {
    line(out, rt::kHeadingRobots);
    out += "На сайте " + robotsURL + " файл robots.txt составлен некорректно.\n";
  }
  // The explanation depends on RobotsOK alone. With the file absent but RobotsOK set, the section
  // is just the heading and one sentence.
  if (!ctx.report.RobotsOK) {
    out += kRobotsExplanation;
    out += "\n\n";
  }
  return out;
}

std::string renderSitemapBlock(const reportTemplateContext& ctx) {
  // One flag covers both a sitemap that was not found and one without URLs, which is why the
  // sentence names both.
  if (ctx.report.SitemapOK) return {};
  std::string out;
  line(out, rt::kHeadingSitemap);
  out += "На сайте " + ctx.var("sitemap_url") + " файл sitemap.xml не найден или не содержит URL.\n";
  out += "Sitemap.xml -  можно перевести как Карта Сайта.\n";
  out += kSitemapExplanation;
  out += "\n\n";
  return out;
}

std::string renderTableBlock(const reportTemplateContext& ctx, const TemplateBlock& block) {
  const int64_t limit = rowLimit(block, kDefaultTableRows);
  std::string out;
  // The table source alone picks the content, and an unknown source gives empty text. The block's
  // own title is not written.
  if (block.TableSource == "http_errors") {
    appendReportHTTPStatusSections(out, ctx.report.Rows, limit);
  } else if (block.TableSource == "external_urls") {
    out = renderExternalLinksBlock(ctx, limit);
  } else if (block.TableSource == "security_issues") {
    appendReportSecuritySection(out, ctx.report.Rows, limit);
  }
  return out;
}

std::string renderHTTPStatusBlock(const reportTemplateContext& ctx, const TemplateBlock& block) {
  std::string out;
  appendReportHTTPStatusSections(out, ctx.report.Rows, rowLimit(block, kDefaultTableRows));
  return out;
}

std::string renderSecurityBlock(const reportTemplateContext& ctx, const TemplateBlock& block) {
  std::string out;
  appendReportSecuritySection(out, ctx.report.Rows, rowLimit(block, kDefaultTableRows));
  return out;
}

// Writes one section of duplicates and returns the number of URLs in it. On 0 nothing has been
// added to out, and callers use that to leave out their explanation. countFormat must hold exactly
// one %lld, since a single long long is passed to it.
int64_t appendDupeSection(std::string& out, std::string_view heading, const char* countFormat,
                          const ValueURLs& values) {
  const DuplicateGrouping grouping = duplicateGroups(values);
  if (grouping.total == 0) return 0;
  line(out, heading);
  out += strf(countFormat, static_cast<long long>(grouping.total));
  out += "\n\n";
  // The limit runs across all groups, the largest first. Groups of 7 and 5 URLs give seven lines
  // from the first, three from the second and then a line for the remaining 2.
  size_t written = 0;
  for (const duplicateGroup& g : grouping.groups) {
    for (std::string_view url : g.urls) {
      // This leaves only the inner loop. The outer one still visits the remaining groups, but
      // written stays at the limit, so each stops at once.
      if (written == kListedURLs) break;
      appendOneLine(out, url);
      out += '\n';
      written++;
    }
  }
  if (static_cast<int64_t>(written) < grouping.total) {
    appendMoreRows(out, grouping.total - static_cast<int64_t>(written));
  }
  out += '\n';
  return grouping.total;
}

std::string renderDuplicateTitleBlock(const reportTemplateContext& ctx) {
  std::string out;
  if (appendDupeSection(out, rt::kHeadingDuplicateTitle,
                        "На сайте найден дублированный тэг «title» в количестве %lld страниц:", ctx.titleMap) == 0) {
    return {};
  }
  out += "Мета тег Title — это заголовок страницы в браузере, который отображается в выдаче поисковых систем. "
         "Мета тег\n";
  out += "Тайтл учитывается поисковой системой при ранжирование сайтов, считается основным показателем "
         "определения\n";
  out += "релевантности страницы к поисковым запросам.\n\n";
  return out;
}

std::string renderDuplicateDescriptionBlock(const reportTemplateContext& ctx) {
  std::string out;
  const int64_t dupes =
      appendDupeSection(out, rt::kHeadingDuplicateDescription,
                        "На сайте найден дублированный тэг «description» в количестве %lld страниц:", ctx.descMap);
  // Pages without a description are listed only when there are no duplicates. If both exist, the
  // section shows the duplicates alone.
  if (dupes == 0 && ctx.noDesc > 0) {
    line(out, rt::kHeadingDuplicateDescription);
    out += strf("На сайте найдено %lld страниц без заполненного метатега description:\n\n",
                static_cast<long long>(ctx.noDesc));
    appendURLs(out, ctx.noDescURLs, kListedURLs);
    out += '\n';
  }
  if (out.empty()) return {};
  out += "Мета тег description - краткое описание страницы сайта в браузере, которое отображается под "
         "мета-тегом title в\n";
  out += "выдаче поисковых систем, но на странице сайта он не виден посетителям. Учитывается поисковыми "
         "машинами для\n";
  out += "определения содержания страницы с целью использования алгоритмом в распределении сайтов в "
         "результатах\n";
  out += "поиска.\n\n";
  return out;
}

std::string renderExternalLinksBlock(const reportTemplateContext& ctx, int64_t limit) {
  const URLList& urls = ctx.list("external_urls");
  if (urls.empty()) return {};
  std::string out;
  line(out, rt::kHeadingExternalLinks);
  out += "На сайте найдены исходящие ссылки с домена:\n\n";
  // The check comes before the cast because a negative limit would turn into a huge size_t and
  // list every URL.
  appendURLs(out, urls, static_cast<size_t>(limit < 1 ? kDefaultTableRows : limit));
  out += '\n';
  out += kExternalLinksExplanation;
  out += "\n\n";
  return out;
}

std::string renderImagesBlock(const reportTemplateContext& ctx, const TemplateBlock& block) {
  // The matching pages are collected before anything is written, because their number decides
  // whether the section appears and how many rows the last line reports as left out.
  std::vector<const PageResult*> pages;
  for (const PageResult& p : ctx.report.Rows) {
    if (p.ImgNoAlt > 0) pages.push_back(&p);
  }
  if (pages.empty()) return {};
  const size_t limit = static_cast<size_t>(rowLimit(block, kDefaultImageRows));
  std::string out;
  std::string_view title = utf8::trimSpace(block.Title);
  // A title in the block replaces the standard heading. The Word writer knows only the standard
  // wording as a heading, so another title may be set as ordinary text.
  line(out, title.empty() ? rt::kHeadingImagesWithoutAlt : title);
  out += "На сайте найдены изображения без заполненного атрибута alt:\n\n";
  const size_t shown = std::min(limit, pages.size());
  for (size_t i = 0; i < shown; ++i) {
    appendOneLine(out, pages[i]->URL);
    out += strf(" — %lld изображений без alt\n", static_cast<long long>(pages[i]->ImgNoAlt));
  }
  if (pages.size() > shown) appendMoreRows(out, static_cast<int64_t>(pages.size() - shown));
  out += '\n';
  return out;
}

namespace {
// Writes the four scores as one marker, for example "[[PAGESPEED_SCORES:45|90|80|100]]". The order
// is fixed by position only, and the caller ends the line.
void appendScores(std::string& out, int64_t performance, int64_t accessibility, int64_t bestPractices, int64_t seo) {
  out += rt::kPageSpeedScoresOpen;
  out += strf("%lld|%lld|%lld|%lld", static_cast<long long>(performance), static_cast<long long>(accessibility),
              static_cast<long long>(bestPractices), static_cast<long long>(seo));
  out += rt::kMarkerClose;
}
}  // namespace

std::string renderPageSpeedBlock(const reportTemplateContext& ctx) {
  if (!ctx.speedNeedsFix) return {};
  const SiteInfo& si = ctx.report.SiteInfo;
  std::string out;
  // Mobile and desktop are judged separately, so when both are low the heading appears twice, each
  // time with its own scores.
  if (ctx.mobileSpeedNeedsFix) {
    line(out, rt::kHeadingPageSpeed);
    out += "Сайт не оптимизирован по скорости загрузки для мобильных устройств:\n";
    appendScores(out, si.PSMobilePerformance, si.PSMobileAccessibility, si.PSMobileBestPractices, si.PSMobileSEO);
    out += "\n\n";
  }
  if (ctx.desktopSpeedNeedsFix) {
    line(out, rt::kHeadingPageSpeed);
    out += "Сайт не оптимизирован для десктопных устройств:\n";
    appendScores(out, si.PSPerformance, si.PSAccessibility, si.PSBestPractices, si.PSSEO);
    out += "\n\n";
  }
  // The error text is a last resort: once either score is low, only the scores are shown and the
  // error is not mentioned.
  if (!ctx.mobileSpeedNeedsFix && !ctx.desktopSpeedNeedsFix && ctx.speedHasError) {
    line(out, rt::kHeadingPageSpeed);
    out += "PageSpeed не вернул данные: ";
    appendOneLine(out, utf8::trimSpace(si.PSError));
    out += "\n\n";
  }
  return out;
}

// Each line after the heading becomes one work item, so no empty line may be written between them.
// The list is left open at its end, and renderAuditTemplate closes it when more text follows.
std::string renderPriorityWorkBlock(const reportTemplateContext& ctx) {
  std::string out;
  line(out, rt::kHeadingWorkList);
  bool has404 = false, has301 = false;
  for (const PageResult& p : ctx.report.Rows) {
    // Keeping the earlier value in the test makes the flag stay true once any page has matched.
    has404 = has404 || p.Status == 404;
    has301 = has301 || p.Status == 301;
  }
  // This item and the one on ЧПУ further down have no condition, so the list always has at least
  // two entries.
  line(out, "Добавление сайта в панели вебмастера");
  if (ctx.uniquenessNeedsFix) line(out, "Написание уникального seo контента");
  if (!ctx.report.RobotsOK) line(out, "Корректное составление файла robots.txt");
  if (!ctx.report.SitemapOK) line(out, "Обновление файла sitemap.xml");
  if (!ctx.list("external_urls").empty()) line(out, "Скрытие исходящих ссылок");
  if (has404) line(out, "Устранение 404 ошибок");
  if (has301) line(out, "Устранение 301 ошибок");
  line(out, "Настройка ЧПУ");
  if (ctx.titleDupes > 0) line(out, "Устранение дубликатов метатега title");
  // One item covers both duplicate and missing descriptions.
  if (ctx.descDupes > 0 || ctx.noDesc > 0) line(out, "Написание метатега description");
  // Both items are added together, even when only one of the two scores is low or only an error
  // was reported.
  if (ctx.speedNeedsFix) {
    line(out, "Оптимизация скорости мобильной версии сайта");
    line(out, "Оптимизация скорости десктопной версии сайта");
  }
  return out;
}

}  // namespace zv
