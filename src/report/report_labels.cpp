/*
 * Turns the codes and English words stored in audit findings into Russian labels by searching
 * small constant tables. Each lookup has a fallback, so unknown input still gives text: the input
 * itself, its underscores turned into blanks, or a general label. The functions keep no state and
 * can be called in any order. They differ in how they trim and fold the key first, which decides
 * what matches.
 */
#include "report/report_labels.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/utf8.h"
#include "report/report_vocabulary.h"

namespace zv {

namespace {

using Label = std::pair<std::string_view, std::string_view>;

std::string underscoresToBlanks(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

template <size_t N>
const std::string_view* find(const std::array<Label, N>& table, std::string_view key) {
  // The comparison is exact, so callers must normalise the key themselves. The result points into
  // the table, not at the key, and stays valid after a temporary key is gone; a missing key gives
  // null.
  for (const auto& [k, v] : table) {
    if (k == key) return &v;
  }
  return nullptr;
}

constexpr std::array<Label, 8> kSitemapIssueLabels = {{
    {"sitemap_url_non_200", "URL из sitemap возвращает не 200"},
    {"duplicate_sitemap_url", "URL дублируется в sitemap"},
    {"sitemap_url_redirects", "URL из sitemap редиректит"},
    {"sitemap_url_no_response", "URL из sitemap не вернул корректный HTTP-ответ"},
    {"sitemap_url_not_crawled", "URL есть в sitemap, но не был просканирован"},
    {"sitemap_url_non_indexable", "URL из sitemap не индексируемый"},
    {"crawled_url_not_in_sitemap", "просканированный URL отсутствует в sitemap"},
    {"sitemap_url_canonicalizes_elsewhere", "URL из sitemap canonical ведёт на другой адрес"},
}};

constexpr std::array<Label, 7> kSourceLabels = {{
    {"crawl", "Краул"},
    {"content", "Контент"},
    {"sitemap", "Sitemap"},
    {"redirect", "Редиректы"},
    {"security", "Безопасность"},
    {"canonical", "Canonical"},
    {"pagespeed", "PageSpeed"},
}};

constexpr std::array<Label, 11> kTitleLabels = {{
    {"HTTP 4xx", "Ошибки 4xx"},
    {"HTTP 5xx", "Ошибки 5xx"},
    {"Missing H1", "Отсутствует H1"},
    {"No Response", "Нет ответа HTTP"},
    {"Missing Title", "Отсутствует Title"},
    {"Duplicate Title", "Дубли Title"},
    {"Duplicate Body Text", "Дубли основного текста"},
    {"Missing Description", "Отсутствует Description"},
    {"Low Mobile PageSpeed", "Низкая скорость Mobile"},
    {"Duplicate Description", "Дубли Description"},
    {"Low Desktop PageSpeed", "Низкая скорость Desktop"},
}};

}  // namespace

std::string sitemapIssueLabel(std::string_view code) {
  // The code is looked up as it comes, without trimming or case folding. An unlisted
  // "sitemap_url_blocked" becomes "sitemap url blocked".
  if (const auto* label = find(kSitemapIssueLabels, code)) return std::string(*label);
  return underscoresToBlanks(code);
}

bool isSitemapInventoryIssue(std::string_view code) {
  std::string c = utf8::toLower(utf8::trimSpace(code));
  // Comparing only the end lets a code carry a prefix and still match; blanks around it and letter
  // case do not matter either.
  return c.ends_with("sitemap_url_not_crawled") || c.ends_with("crawled_url_not_in_sitemap");
}

std::string severityRU(std::string_view severity) {
  std::string_view trimmed = utf8::trimSpace(severity);
  if (trimmed.empty()) return std::string(reportText::kSeverityInfo);
  std::string key = utf8::toLower(trimmed);
  for (const auto& s : reportText::kSeverityLabels) {
    if (s.severity == key) return std::string(s.label);
  }
  // The argument itself is returned, with its letter case and outer blanks, not the folded key.
  return std::string(severity);
}

std::string sourceRU(std::string_view source) {
  std::string_view trimmed = utf8::trimSpace(source);
  if (trimmed.empty()) return "Разное";
  // The table keys are lower case, so "Crawl" and " CRAWL " both find "Краул".
  if (const auto* label = find(kSourceLabels, utf8::toLower(trimmed))) return std::string(*label);
  return std::string(source);
}

std::string issueTitleRU(std::string_view title) {
  if (const auto* label = find(kTitleLabels, utf8::trimSpace(title))) return std::string(*label);
  // Titles and codes that mention sitemap share one label, whatever their letter case:
  // "sitemap_url_non_200" gives "Проблема sitemap", not its own words.
  if (utf8::toLower(title).find("sitemap") != std::string::npos) return "Проблема sitemap";
  return underscoresToBlanks(title);
}

}  // namespace zv
