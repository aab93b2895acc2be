#pragma once
// Russian labels of the report text: sitemap issue codes, issue severities, sources and the
// catalogue's English titles.

#include <string>
#include <string_view>

namespace zv {

// The label of a sitemap issue code; any other code with every "_" replaced by a blank.
std::string sitemapIssueLabel(std::string_view code);
// Codes reported by their totals only (a crawl-versus-sitemap inventory difference).
bool isSitemapInventoryIssue(std::string_view code);
// "Критично", "Высокая", ...; another severity unchanged; a blank one "Инфо".
std::string severityRU(std::string_view severity);
// "Краул", "Контент", ...; another source unchanged; a blank one "Разное".
std::string sourceRU(std::string_view source);
// The Russian form of a catalogue title; any other title mentioning sitemap "Проблема sitemap",
// else the title with every "_" replaced by a blank.
std::string issueTitleRU(std::string_view title);

}  // namespace zv
