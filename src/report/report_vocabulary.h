#pragma once
// The words of report text: the exact headings, line beginnings, marker lines, summary-card
// prefixes and severity labels that the report builders write and that the Word writer reads
// back to give each line its kind. A builder that words a heading differently gets a body
// paragraph, so both sides take their texts from here.

#include <array>
#include <string_view>

namespace zv::reportText {

// ---- Titles ---------------------------------------------------------------------------------

inline constexpr std::string_view kStandardTitle = "ТЕХНИЧЕСКИЙ АУДИТ ДЛЯ САЙТА";
inline constexpr std::string_view kFullTitle = "ПОЛНЫЙ ТЕХНИЧЕСКИЙ АУДИТ ДЛЯ САЙТА";
// The title of a text without any non-empty line.
inline constexpr std::string_view kFallbackTitle = "ТЕХНИЧЕСКИЙ SEO-АУДИТ";
// A title whose upper-cased text contains this word makes a full audit.
inline constexpr std::string_view kFullAuditWord = "ПОЛНЫЙ";
inline constexpr std::string_view kKindFull = "FULL AUDIT";
inline constexpr std::string_view kKindStandard = "STANDARD AUDIT";

// ---- Marker lines ---------------------------------------------------------------------------

inline constexpr std::string_view kPageBreak = "[[PAGE_BREAK]]";
inline constexpr std::string_view kSEOSplit = "[[SEO_SPLIT]]";
inline constexpr std::string_view kScreenshotOpen = "[[SCREENSHOT:";
inline constexpr std::string_view kPageSpeedScoresOpen = "[[PAGESPEED_SCORES:";
inline constexpr std::string_view kImageDataOpen = "[[IMAGE_DATA:";
inline constexpr std::string_view kMarkerClose = "]]";

// ---- First-level headings -------------------------------------------------------------------

inline constexpr std::string_view kHeadingBriefSummary = "Краткое резюме аудита";
inline constexpr std::string_view kHeadingWebmaster = "Добавление сайта в панели Вебмастера";
inline constexpr std::string_view kHeadingContent = "Контент сайта";
inline constexpr std::string_view kHeadingRobots = "Индексация сайта - robots.txt";
inline constexpr std::string_view kHeadingSitemap = "Индексация сайта - sitemap.xml";
inline constexpr std::string_view kHeadingDuplicateTitle = "Дублированный тэг title";
inline constexpr std::string_view kHeadingDuplicateDescription = "Дублированный тэг description";
inline constexpr std::string_view kHeadingExternalLinks = "Исходящие ссылки с домена";
inline constexpr std::string_view kHeadingPageSpeed = "Оптимизация сайта по скорости загрузки";
inline constexpr std::string_view kHeadingWorkList = "Список необходимых работ:";
inline constexpr std::string_view kHeadingAuditSummary = "Сводка аудита";
inline constexpr std::string_view kHeadingHTTPStatus = "Коды ответа HTTP";
inline constexpr std::string_view kHeadingSecurity = "Безопасность";
inline constexpr std::string_view kHeadingAllDuplicateTitles = "Все дублированные title";
inline constexpr std::string_view kHeadingAllDuplicateDescriptions = "Все дублированные description";
inline constexpr std::string_view kHeadingMissingDescription = "Страницы без description";
inline constexpr std::string_view kHeadingImagesWithoutAlt = "Изображения без alt";
inline constexpr std::string_view kHeadingRedirectIssues = "Проблемы редиректов";
inline constexpr std::string_view kHeadingCanonicalIssues = "Проблемы canonical";
inline constexpr std::string_view kHeadingHreflangIssues = "Проблемы hreflang";
inline constexpr std::string_view kHeadingIssueLibrary = "Полная библиотека проблем";

inline constexpr std::array<std::string_view, 21> kFirstLevelHeadings = {
    kHeadingBriefSummary,       kHeadingWebmaster,         kHeadingContent,
    kHeadingRobots,             kHeadingSitemap,           kHeadingDuplicateTitle,
    kHeadingDuplicateDescription, kHeadingExternalLinks,   kHeadingPageSpeed,
    kHeadingWorkList,           kHeadingAuditSummary,      kHeadingHTTPStatus,
    kHeadingSecurity,           kHeadingAllDuplicateTitles, kHeadingAllDuplicateDescriptions,
    kHeadingMissingDescription, kHeadingImagesWithoutAlt,  kHeadingRedirectIssues,
    kHeadingCanonicalIssues,    kHeadingHreflangIssues,    kHeadingIssueLibrary,
};

// ---- Second-level headings ------------------------------------------------------------------

inline constexpr std::string_view kSubheadingPriorityFixes = "Приоритетные исправления:";
inline constexpr std::string_view kStatusNoAnswer = "Страницы без ответа HTTP 0";
inline constexpr std::string_view kStatus404 = "Страницы с 404 ошибкой";
inline constexpr std::string_view kStatus5xx = "Страницы с 5xx ошибкой";
inline constexpr std::string_view kStatus301 = "Страницы с 301 редиректом";
inline constexpr std::string_view kStatus302 = "Страницы с 302 редиректом";
inline constexpr std::string_view kStatusOther3xx = "Другие 3xx редиректы";
inline constexpr std::string_view kStatusOther4xx = "Другие ошибки 4xx";
inline constexpr std::string_view kSubheadingMobile = "Mobile:";
inline constexpr std::string_view kSubheadingDesktop = "Desktop:";

inline constexpr std::array<std::string_view, 10> kSecondLevelHeadings = {
    kSubheadingPriorityFixes, kStatusNoAnswer, kStatus404,      kStatus5xx,        kStatus301,
    kStatus302,               kStatusOther3xx, kStatusOther4xx, kSubheadingMobile, kSubheadingDesktop,
};
// Second-level headings by their beginning (texts users write into their templates).
inline constexpr std::array<std::string_view, 2> kSecondLevelHeadingPrefixes = {
    "На сайте имеется страница с 404",
    "На сайте обнаружены страницы со статусом",
};

// ---- Severity labels and issue headings -----------------------------------------------------

inline constexpr std::string_view kSeverityCritical = "Критично";
inline constexpr std::string_view kSeverityHigh = "Высокая";
inline constexpr std::string_view kSeverityMedium = "Средняя";
inline constexpr std::string_view kSeverityLow = "Низкая";
inline constexpr std::string_view kSeverityInfo = "Инфо";

struct SeverityLabel {
  std::string_view severity;  // the stored severity, lower case
  std::string_view label;
};
inline constexpr std::array<SeverityLabel, 5> kSeverityLabels = {{
    {"critical", kSeverityCritical},
    {"high", kSeverityHigh},
    {"medium", kSeverityMedium},
    {"low", kSeverityLow},
    {"info", kSeverityInfo},
}};

// Between the parts of an issue heading and of many other lines.
inline constexpr std::string_view kDash = " — ";
// An issue heading begins with a severity label, a blank and an em dash.
inline constexpr std::string_view kIssueHeadingDash = " —";

// ---- Leading words of the other line kinds --------------------------------------------------

inline constexpr std::string_view kDetailDescription = "Описание:";
inline constexpr std::string_view kDetailHowToFix = "Что исправить:";
inline constexpr std::array<std::string_view, 2> kIssueDetailPrefixes = {kDetailDescription, kDetailHowToFix};

inline constexpr std::string_view kValueHeading = "Значение:";

inline constexpr std::string_view kLeadTotal = "Всего ";
inline constexpr std::string_view kLeadPages = "Страниц с ";
inline constexpr std::string_view kLeadSitemapIssues = "Проблемы sitemap:";
inline constexpr std::string_view kLeadInventory = "Инвентарное расхождение:";
inline constexpr std::array<std::string_view, 4> kSectionLeadPrefixes = {kLeadTotal, kLeadPages, kLeadSitemapIssues,
                                                                        kLeadInventory};

inline constexpr std::string_view kAddressHTTPStatus = "HTTP ";
inline constexpr std::array<std::string_view, 3> kAddressRowPrefixes = {kAddressHTTPStatus, "http://", "https://"};

inline constexpr std::string_view kMoreRows = "...и ещё ";

// ---- Summary section: facts and cards ------------------------------------------------------

inline constexpr std::string_view kFactSite = "Сайт:";
inline constexpr std::string_view kFactDate = "Дата аудита:";

struct CardPrefix {
  std::string_view prefix;
  std::string_view label;
};
inline constexpr std::array<CardPrefix, 5> kSummaryCards = {{
    {"Внутренние URL:", "Внутренние URL"},
    {"Внешние URL:", "Внешние URL"},
    {"Ссылки:", "Ссылки"},
    {"Проблемы:", "Проблемы"},
    {"URL в sitemap:", "В sitemap"},
}};

// A line beginning so carries severity counts ("critical — 2, high — 5, ...").
inline constexpr std::string_view kSeverityCountsPrefix = "Найдено проблем:";

}  // namespace zv::reportText
