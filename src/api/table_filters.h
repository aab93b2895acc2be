#pragma once
// What the result tables' words mean: the rows a tab holds when no filter is chosen, the filter
// keywords, "missing" and "present", the duplicate sets and the content kind of a row. Every
// test reads a row through the readers of table_values.h, so one test serves every kind of row
// (see table_rows.h for the row forms).

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "api/table_rows.h"
#include "api/table_values.h"
#include "base/utf8.h"
#include "state/security.h"

namespace zv::table {

// The texts (trimmed, lower-cased) that are the title or description of more than one row of a
// tab's whole list; none for tabs without duplicates.
struct DuplicateSet {
  bool active = false;
  std::unordered_set<std::string> values;
};

// Which field the duplicate set of a tab is about: 't' title, 'd' description, 0 none.
char duplicateFieldOfTab(std::string_view tab);

namespace detail {

inline std::string_view text(const Value& v, std::string& buf) { return stringValue(v, buf); }
// Number of characters of a value's text.
inline size_t chars(const Value& v, std::string& buf) { return utf8::runeCount(stringValue(v, buf)); }
inline bool textEmpty(const Value& v, std::string& buf) { return stringValue(v, buf).empty(); }
inline bool trimmedEmpty(const Value& v, std::string& buf) { return utf8::trimSpace(stringValue(v, buf)).empty(); }
inline bool containsLower(const Value& v, std::string_view needle, std::string& buf) {
  std::string lower = utf8::toLower(stringValue(v, buf));
  return lower.find(needle) != std::string::npos;
}
inline bool textIs(const Value& v, std::string_view want, std::string& buf) { return stringValue(v, buf) == want; }
inline bool listHas(const Value& v, std::string_view item) {
  for (size_t i = 0; i < listSize(v); ++i) {
    if (v.items[i] == item) return true;
  }
  return false;
}

}  // namespace detail

template <class Row>
bool mapUsesHTTPS(Row& row) {
  std::string buf;
  // No character outside ASCII lower-cases into these prefixes.
  const std::string_view u = utf8::trimSpace(stringValue(row.get(Key::url), buf));
  if (utf8::hasPrefixFoldASCII(u, "https://")) return true;
  if (utf8::hasPrefixFoldASCII(u, "http://")) return false;
  return boolValue(row.get(Key::is_https));
}

template <class Row>
bool matchesSecurityFindingRow(Row& row) {
  using namespace detail;
  std::string buf;
  if (!mapUsesHTTPS(row)) return true;
  if (intValue(row.get(Key::status)) == 200) {
    if (trimmedEmpty(row.get(Key::hsts), buf) || trimmedEmpty(row.get(Key::csp), buf)) return true;
    if (trimmedEmpty(row.get(Key::x_frame_options), buf) &&
        !cspProvidesFrameProtection(stringValue(row.get(Key::csp), buf))) {
      return true;
    }
    if (trimmedEmpty(row.get(Key::x_content_type_options), buf) || trimmedEmpty(row.get(Key::referrer_policy), buf)) {
      return true;
    }
  }
  return intValue(row.get(Key::mixed_content_count)) > 0 || intValue(row.get(Key::insecure_forms)) > 0;
}

template <class Row>
std::string_view contentKindFromRow(Row& row) {
  std::string buf;
  const std::string t = utf8::toLower(stringValue(row.get(Key::content_type), buf));
  const std::string u = utf8::toLower(stringValue(row.get(Key::url), buf));
  auto tHas = [&](const char* s) { return t.find(s) != std::string::npos; };
  auto uHas = [&](const char* s) { return u.find(s) != std::string::npos; };
  if (tHas("html")) return "html";
  if (tHas("javascript") || uHas(".js")) return "javascript";
  if (tHas("css") || uHas(".css")) return "css";
  if (tHas("image") || uHas(".jpg") || uHas(".png") || uHas(".webp") || uHas(".svg")) return "images";
  if (tHas("video") || tHas("audio")) return "media";
  if (tHas("font") || uHas(".woff") || uHas(".ttf")) return "fonts";
  if (tHas("xml") || uHas(".xml")) return "xml";
  if (tHas("pdf") || uHas(".pdf")) return "pdf";
  if (!t.empty()) return "other";
  return "unknown";
}

// The tabs whose default is a rule of its own; every other tab holds every row.
enum class TabRule : unsigned char {
  Every, Titles, Descriptions, H2, Images, Content, Keywords, Hreflang, AMP, Custom, Security, Sitemaps,
  Directives, JavaScript, Pagination, Structured
};
TabRule tabRuleOf(std::string_view tab);

template <class Row>
bool matchesTabRule(TabRule rule, Row& row) {
  using namespace detail;
  std::string buf;
  auto num = [&](Key k) { return intValue(row.get(k)); };
  auto notEmpty = [&](Key k) { return !textEmpty(row.get(k), buf); };
  switch (rule) {
    case TabRule::Every:
      return true;
    case TabRule::Titles: {
      const size_t n = chars(row.get(Key::title), buf);
      return n < 10 || n > 70;
    }
    case TabRule::Descriptions: {
      const size_t n = chars(row.get(Key::description), buf);
      return n < 50 || n > 170;
    }
    case TabRule::H2:
      return num(Key::h2_count) > 0;
    case TabRule::Images:
      return num(Key::img_count) > 0 || num(Key::img_no_alt) > 0;
    case TabRule::Content:
      return num(Key::word_count) > 0 || notEmpty(Key::content_type);
    case TabRule::Keywords:
      return notEmpty(Key::meta_keywords) || notEmpty(Key::keywords);
    case TabRule::Hreflang:
      return notEmpty(Key::hreflang);
    case TabRule::AMP:
      return notEmpty(Key::amphtml) || notEmpty(Key::amp);
    case TabRule::Custom:
      return listSize(row.get(Key::custom_matches)) > 0 || listSize(row.get(Key::custom_extracts)) > 0;
    case TabRule::Security:
      return matchesSecurityFindingRow(row);
    case TabRule::Sitemaps:
      return boolValue(row.get(Key::in_sitemap)) || textIs(row.get(Key::title), "Sitemap", buf);
    case TabRule::Directives:
      return textIs(row.get(Key::indexed), "no", buf) || boolValue(row.get(Key::nofollow)) ||
             notEmpty(Key::robots_tag) || notEmpty(Key::meta_refresh) || notEmpty(Key::http_refresh);
    case TabRule::JavaScript:
      return containsLower(row.get(Key::content_type), "javascript", buf) || num(Key::ext_scripts) > 0 ||
             num(Key::int_scripts) > 0;
    case TabRule::Pagination:
      return notEmpty(Key::rel_next) || notEmpty(Key::rel_prev);
    case TabRule::Structured:
      return boolValue(row.get(Key::has_schema)) || notEmpty(Key::schema_types);
  }
  return true;
}

template <class Row>
bool matchesTabDefault(std::string_view tab, Row& row) {
  return matchesTabRule(tabRuleOf(tab), row);
}

// "present" (wanted true) or "missing" (false) of the field a tab is about; no row passes on a
// tab about no field.
template <class Row>
bool matchesMissingOrPresentFilter(std::string_view tab, Row& row, bool present) {
  using namespace detail;
  std::string buf;
  auto has = [&](Key k) { return !trimmedEmpty(row.get(k), buf); };
  bool found;
  if (tab == "titles" || tab == "titleDupes") {
    found = has(Key::title);
  } else if (tab == "descriptions" || tab == "descDupes") {
    found = has(Key::description);
  } else if (tab == "canonicals") {
    found = has(Key::canonical);
  } else if (tab == "hreflang") {
    found = has(Key::hreflang);
  } else if (tab == "amp") {
    found = has(Key::amphtml) || has(Key::amp);
  } else if (tab == "pagination") {
    found = has(Key::rel_prev) || has(Key::rel_next);
  } else if (tab == "structured") {
    found = boolValue(row.get(Key::has_schema)) || has(Key::schema_types);
  } else {
    return false;
  }
  return found == present;
}

template <class Row>
bool matchesTableFilter(std::string_view tab, std::string_view kw, Row& row) {
  using namespace detail;
  std::string buf;
  auto num = [&](Key k) { return intValue(row.get(k)); };
  auto issueHas = [&](std::string_view s) { return containsLower(row.get(Key::issue), s, buf); };
  auto issueIs = [&](std::string_view s) { return textIs(row.get(Key::issue), s, buf); };
  auto linkTypeHas = [&](std::string_view s) {
    std::string joined(stringValue(row.get(Key::type), buf));
    joined.push_back(' ');
    joined += stringValue(row.get(Key::link_type), buf);
    return utf8::toLower(joined).find(s) != std::string::npos;
  };
  auto httpsHeaderMissing = [&](Key k) {
    return mapUsesHTTPS(row) && num(Key::status) == 200 && trimmedEmpty(row.get(k), buf);
  };
  auto relNofollow = [&] { return containsLower(row.get(Key::rel), "nofollow", buf); };
  const int64_t s = num(Key::status);

  if (kw == "2xx") return s >= 200 && s <= 299;
  if (kw == "4xx") return s >= 400 && s <= 499;
  if (kw == "5xx") return s >= 500;
  if (kw == "errors") return s >= 400;
  if (kw == "3xx" || kw == "redirect" || kw == "redirects") {
    const int64_t t = num(Key::target_status);
    return (s >= 300 && s <= 399) || (t >= 300 && t <= 399) || issueHas("redirect");
  }
  if (kw == "non200" || kw == "toError") {
    return s >= 400 || num(Key::target_status) >= 400 || num(Key::final_status) >= 400 ||
           num(Key::canonical_status) >= 400;
  }
  if (kw == "broken") return s >= 400 || (s == 0 && num(Key::target_status) >= 400);
  if (kw == "html" || kw == "javascript" || kw == "css" || kw == "images" || kw == "media" || kw == "fonts" ||
      kw == "xml" || kw == "pdf" || kw == "other" || kw == "unknown") {
    return contentKindFromRow(row) == kw;
  }
  if (kw == "loop") return issueHas("loop");
  if (kw == "chain") return issueHas("chain") || listSize(row.get(Key::chain)) > 2;
  if (kw == "duplicate") return issueHas("duplicate");
  if (kw == "missingSelf") return issueHas("self");
  if (kw == "notCrawled") return issueHas("not_crawled");
  if (kw == "nonIndexable") return issueHas("non_indexable");
  if (kw == "notInSitemap") return issueHas("not_in_sitemap");
  if (kw == "canonicalized") return issueHas("canonical");
  if (kw == "internal") return boolValue(row.get(Key::is_internal));
  if (kw == "external") {
    if (boolValue(row.get(Key::external)) || boolValue(row.get(Key::is_external))) return true;
    const Value internal = row.get(Key::is_internal);
    // Only a row that carries the flag says it is not internal; the canonical rows name their
    // outside targets by their issue.
    if (internal.kind != Value::Kind::Absent) return !boolValue(internal);
    return issueIs("canonical_to_external");
  }
  if (kw == "nofollow") return boolValue(row.get(Key::nofollow)) || relNofollow();
  if (kw == "follow") return !boolValue(row.get(Key::nofollow)) && !relNofollow();
  if (kw == "image") return linkTypeHas("image");
  if (kw == "canonical") return linkTypeHas("canonical");
  if (kw == "hreflang") return linkTypeHas("hreflang");
  if (kw == "over70") return chars(row.get(Key::title), buf) > 70;
  if (kw == "below10") {
    const size_t n = chars(row.get(Key::title), buf);
    return n >= 1 && n <= 9;
  }
  if (kw == "over155") return chars(row.get(Key::description), buf) > 155;
  if (kw == "below70") {
    const size_t n = chars(row.get(Key::description), buf);
    return n >= 1 && n <= 69;
  }
  if (kw == "missing") return matchesMissingOrPresentFilter(tab, row, false);
  if (kw == "present") return matchesMissingOrPresentFilter(tab, row, true);
  if (kw == "missingAlt") return num(Key::img_no_alt) > 0;
  if (kw == "hasImages") return num(Key::img_count) > 0;
  if (kw == "lowContent" || kw == "thin") {
    const int64_t w = num(Key::word_count);
    return w >= 1 && w <= 199;
  }
  if (kw == "noindex") return textIs(row.get(Key::indexed), "no", buf);
  if (kw == "mixed") return num(Key::mixed_content_count) > 0;
  if (kw == "insecureForms") return num(Key::insecure_forms) > 0;
  if (kw == "http") return !mapUsesHTTPS(row);
  if (kw == "missingHsts") return httpsHeaderMissing(Key::hsts);
  if (kw == "missingCsp") return httpsHeaderMissing(Key::csp);
  if (kw == "missingXContent") return httpsHeaderMissing(Key::x_content_type_options);
  if (kw == "missingReferrer") return httpsHeaderMissing(Key::referrer_policy);
  if (kw == "missingXFrame") {
    return httpsHeaderMissing(Key::x_frame_options) && !cspProvidesFrameProtection(stringValue(row.get(Key::csp), buf));
  }
  if (kw == "hasViewport") return !textEmpty(row.get(Key::viewport), buf);
  if (kw == "missingViewport") return textEmpty(row.get(Key::viewport), buf);

  // The keywords of the page's own filter lists.
  if (kw == "zero") return s == 0;
  if (kw == "toNoResponse") return issueIs("redirect_to_no_response");
  if (kw == "httpHttps") return issueIs("http_to_https");
  if (kw == "httpsHttp") return issueIs("https_to_http");
  if (kw == "toNonIndexable") return issueIs("redirect_to_non_indexable");
  if (kw == "prev") return !trimmedEmpty(row.get(Key::rel_prev), buf);
  if (kw == "next") return !trimmedEmpty(row.get(Key::rel_next), buf);
  if (kw == "lowReadability") {
    double r = 0;
    if (!numberValue(row.get(Key::readability), r) || r == 0) r = 100;
    return r < 45;
  }
  if (kw == "tooLong") return listHas(row.get(Key::url_issues), "too_long");
  if (kw == "uppercase") return listHas(row.get(Key::url_issues), "uppercase");
  if (kw == "underscores") return listHas(row.get(Key::url_issues), "underscores");
  if (kw == "parameters") return listHas(row.get(Key::url_issues), "parameters");
  if (kw == "encoded") return listHas(row.get(Key::url_issues), "encoded_chars");
  if (kw == "longSlug") return listHas(row.get(Key::url_issues), "long_slug");
  if (kw == "redirected") return issueIs("canonical_to_redirected_url") || issueIs("hreflang_to_redirected_url");
  if (kw == "multiple") return issueIs("multiple_canonicals");
  if (kw == "missingReturn") return issueIs("missing_return_tag");
  if (kw == "invalidLang") return issueIs("invalid_language");
  if (kw == "missingXDefault") return issueIs("missing_x_default");
  return true;
}

// The row's duplicate-set text: its title or description, trimmed and lower-cased.
template <class Row>
std::string duplicateKeyOf(Row& row, char field) {
  std::string buf;
  const Value v = row.get(field == 't' ? Key::title : Key::description);
  return utf8::toLower(utf8::trimSpace(stringValue(v, buf)));
}

// Whether a piece of a search (no blank) could be found in a number's or a flag's text.
inline bool mayLieInNumberOrFlag(std::string_view piece) {
  return piece.find_first_not_of("0123456789.-") == std::string_view::npos ||
         std::string_view("true").find(piece) != std::string_view::npos ||
         std::string_view("false").find(piece) != std::string_view::npos;
}

// A search that matchesSearch decides by the row's texts and list items alone, each on its own:
// no blank (which joins the values) and nothing a number or a flag could hold.
inline bool searchOfTextsAlone(std::string_view search) {
  return !search.empty() && search.find(' ') == std::string_view::npos && !mayLieInNumberOrFlag(search);
}

// Whether the lower-cased search text occurs in the row's search text (linear time). The values
// are joined by blanks, so a search text without a blank is found within one value or one list
// item, and each value is searched on its own, the first find ending the walk; numbers and flags
// are formatted only when their texts could hold it.
template <class Row>
bool matchesSearch(Row& row, std::string_view search, std::string& haystack) {
  auto found = [&](std::string_view text) {
    return memmem(text.data(), text.size(), search.data(), search.size()) != nullptr;
  };
  if (search.find(' ') != std::string_view::npos) {
    rowHaystack(row, haystack);
    return found(haystack);
  }
  const bool mayBeNumber = search.find_first_not_of("0123456789.-") == std::string_view::npos;
  const bool mayBeFlag = std::string_view("true").find(search) != std::string_view::npos ||
                         std::string_view("false").find(search) != std::string_view::npos;
  auto foundFolded = [&](std::string_view text) {
    haystack.clear();
    utf8::appendLower(haystack, text);
    return found(haystack);
  };
  bool hit = false;
  std::string buf;
  row.forEachValue([&](const Value& v) {
    switch (v.kind) {
      case Value::Kind::Text:
        hit = foundFolded(v.text);
        break;
      case Value::Kind::Number:
        hit = mayBeNumber && found(stringValue(v, buf));
        break;
      case Value::Kind::Bool:
        hit = mayBeFlag && found(v.flag ? "true" : "false");
        break;
      case Value::Kind::List:
        for (size_t i = 0; i < v.count && !hit; ++i) hit = foundFolded(v.items[i]);
        break;
      default:
        break;
    }
    return !hit;
  });
  return hit;
}

// The whole row test: the tab default for no keyword or "all", the duplicate test, else the
// keyword's own test; then the search, when there is one.
template <class Row>
bool matchesTableRowWithDuplicates(std::string_view tab, std::string_view filter, std::string_view search, Row& row,
                                   const DuplicateSet& dupes, std::string& haystack) {
  const std::string_view kw = utf8::trimSpace(filter);
  if (kw.empty() || kw == "all") {
    if (!matchesTabDefault(tab, row)) return false;
  } else if (kw == "duplicate" && duplicateFieldOfTab(tab) != 0) {
    const std::string key = duplicateKeyOf(row, duplicateFieldOfTab(tab));
    if (key.empty() || !dupes.values.contains(key)) return false;
  } else if (!matchesTableFilter(tab, kw, row)) {
    return false;
  }
  return search.empty() || matchesSearch(row, search, haystack);
}

}  // namespace zv::table
