/*
 * Pins the catalog that turns an issue code into a severity, a source, a title and two advice
 * texts. One table of codes feeds two tests: the first compares severity, source and title row by
 * row, the second counts how many different descriptions the same codes reach. A separate test
 * fixes the full wording for chosen codes, among them one for each default. A change to the
 * catalog can therefore need edits in more than one place here.
 */
#include "analysis/issue_catalog.h"

#include <gtest/gtest.h>

#include <set>

namespace zv {
namespace {

// One code with its expected result. In the rows that reach a default, the title equals the code
// itself, so a code unknown to the catalog still shows up under its own name.
struct Row {
  const char* code;
  const char* severity;
  const char* source;
  const char* title;
};

// Look-up order: exact codes first, then the redirect, canonical, hreflang and sitemap families
// (with their special codes), then the general default.
const Row kRows[] = {
    // Exact codes.
    {"boilerplate_heavy", "low", "content", "Boilerplate Heavy"},
    {"crawl_coverage_incomplete", "critical", "crawl", "Incomplete Crawl Coverage"},
    {"duplicate_body_text", "high", "content", "На страницах полностью повторяется основной текст"},
    {"duplicate_description", "low", "content", "У страниц одинаковые описания Description"},
    {"duplicate_title", "medium", "content", "У страниц одинаковые заголовки Title"},
    {"http_4xx_5xx", "critical", "crawl", "Страницы возвращают ошибки 4xx или 5xx"},
    {"http_5xx", "critical", "crawl", "На сервере возникают ошибки 5xx"},
    {"http_access_denied", "high", "crawl", "Доступ к страницам запрещён (401/403)"},
    {"http_not_found", "high", "crawl", "Страницы не найдены (404/410)"},
    {"http_other_4xx", "high", "crawl", "Страницы возвращают другие ошибки 4xx"},
    {"http_url", "high", "security", "HTTP URLs"},
    {"insecure_forms", "high", "security", "Insecure Forms"},
    {"js_render_incomplete", "high", "javascript", "JavaScript Rendering Incomplete"},
    {"landing_single_page", "medium", "content", "Single Landing Page"},
    {"low_word_count", "low", "content", "На страницах мало текста"},
    {"missing_alt", "low", "content", "У изображений нет текстового описания alt"},
    {"missing_csp", "low", "security", "Не настроен заголовок Content-Security-Policy"},
    {"missing_description", "medium", "content", "У страниц нет описания Description"},
    {"missing_hsts", "medium", "security", "Missing HSTS"},
    {"missing_referrer_policy", "low", "security", "Не настроен заголовок Referrer-Policy"},
    {"missing_title", "high", "content", "У страниц нет заголовка Title"},
    {"missing_x_content_type_options", "low", "security", "Не настроен заголовок X-Content-Type-Options"},
    {"missing_x_frame", "low", "security", "Не настроена защита от встраивания сайта"},
    {"mixed_content", "high", "security", "Mixed Content"},
    {"near_duplicate_content", "medium", "content", "На страницах используется почти одинаковый текст"},
    {"no_response", "high", "crawl", "No Response"},
    {"pagespeed_error", "medium", "pagespeed", "PageSpeed Error"},
    {"pagespeed_low_desktop", "medium", "pagespeed", "Десктопная версия загружается медленно"},
    {"pagespeed_low_mobile", "high", "pagespeed", "Мобильная версия загружается медленно"},
    {"redirects", "medium", "redirect", "Адреса перенаправляют на другие страницы"},
    {"robots", "high", "crawl", "Robots.txt Issue"},
    {"site_closed_indexing", "critical", "indexing", "Site Closed From Indexing"},
    {"sitemap", "medium", "sitemap", "Sitemap Issue"},
    {"sitemap_discovery_partial", "high", "sitemap", "Incomplete Sitemap Discovery"},
    {"spa_single_page", "high", "javascript", "SPA / One Page Crawl"},
    {"thin_content", "medium", "content", "На страницах почти нет текста"},
    {"title_h1_mismatch", "low", "content", "Заголовки Title и H1 плохо согласованы"},
    {"uniqueness_low", "high", "content", "Текст сайта имеет низкую уникальность"},
    // Redirect family: everything that begins with "redirect_".
    {"redirect_", "high", "redirect", "redirect_"},
    {"redirect_redirect_chain", "high", "redirect", "redirect_redirect_chain"},
    {"redirect_canonical_sitemap", "high", "redirect", "redirect_canonical_sitemap"},
    // Canonical family and its special codes (a sitemap code with "canonical" in it too).
    {"canonical_missing_canonical", "medium", "canonical", "На страницах не указан основной адрес (canonical)"},
    {"canonical_missing_self_reference", "medium", "canonical", "На страницах не указан основной адрес (canonical)"},
    {"canonical_points_elsewhere", "high", "canonical", "Страницы указывают другой основной адрес"},
    {"sitemap_sitemap_url_canonicalizes_elsewhere", "high", "sitemap", "URL из Sitemap указывает Canonical на другую страницу"},
    {"canonical_chain", "high", "canonical", "canonical_chain"},
    {"hreflang_canonical_target", "high", "canonical", "hreflang_canonical_target"},
    // Hreflang family: "hreflang" or "x_default".
    {"hreflang_missing_x_default", "info", "hreflang", "Рекомендуется добавить x-default"},
    {"hreflang_missing_return_tag", "medium", "hreflang", "hreflang_missing_return_tag"},
    {"bad_x_default", "medium", "hreflang", "bad_x_default"},
    {"sitemap_hreflang_conflict", "medium", "hreflang", "sitemap_hreflang_conflict"},
    // Sitemap family: "sitemap" or "crawled_url".
    {"sitemap_crawled_url_not_in_sitemap", "medium", "sitemap", "Индексируемые страницы отсутствуют в Sitemap"},
    {"sitemap_sitemap_url_non_indexable", "medium", "sitemap", "В Sitemap есть неиндексируемые страницы"},
    {"sitemap_sitemap_url_redirects", "medium", "sitemap", "sitemap_sitemap_url_redirects"},
    {"crawled_url_orphan", "medium", "sitemap", "crawled_url_orphan"},
    // General default: unknown codes and codes in another letter case.
    {"some_old_code", "info", "crawl", "some_old_code"},
    {"Robots", "info", "crawl", "Robots"},
    {" robots", "info", "crawl", " robots"},
    {"", "info", "crawl", ""},
};

// Several codes fit more than one family, and their rows fix which one wins.
// "redirect_canonical_sitemap" names three families but begins with "redirect_", so its source is
// redirect. "hreflang_canonical_target" goes to canonical, which is tried before hreflang, and
// "sitemap_hreflang_conflict" goes to hreflang, which is tried before sitemap. Exact codes come
// ahead of them all: "sitemap_discovery_partial" is high, while the sitemap default is medium.
// Moving one family test in the look-up would change these results.
TEST(IssueCatalog, LookUpOrderAndEntries) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.code);
    IssueMeta m = issueMeta(r.code);
    // Matching is exact about case and spaces: "Robots" and " robots" miss the high "robots" entry
    // and end as info.
    EXPECT_EQ(m.Severity, r.severity);
    EXPECT_EQ(m.Source, r.source);
    EXPECT_EQ(m.Title, r.title);
    // Only the advice texts must be filled for every row. The title can't be required here, since
    // the empty code gets an empty title.
    EXPECT_FALSE(m.Description.empty());
    EXPECT_FALSE(m.HowToFix.empty());
  }
}

// Compares whole texts, so any rewording in the catalog has to be repeated here.
TEST(IssueCatalog, DefaultsAndFixedTexts) {
  struct Texts {
    const char* code;
    const char* description;
    const char* howToFix;
  };
  // The first five codes reach the five defaults, one each: redirect, canonical, hreflang, sitemap
  // and general. They are not in kRows, which shows that a default answers for codes it has no
  // entry for. The other four have texts of their own: three are exact codes, and
  // "canonical_missing_self_reference" is a special code of the canonical family.
  const Texts texts[] = {
      {"redirect_loop", "Проблема в цепочке редиректов.",
       "Исправить цепочку, убрать лишние hops, loops и редиректы на ошибки."},
      {"canonical_to_404", "Проблема с canonical.",
       "Проверить canonical-граф: статус целевой страницы, self-reference, цепочки и внешние canonical."},
      {"hreflang_bad_code", "Проблема с hreflang.",
       "Проверить return tags, self-reference, x-default, язык/регион и статус целевых URL."},
      {"sitemap_url_404", "Проблема в sitemap.",
       "Синхронизировать sitemap с индексируемыми URL, убрать редиректы/ошибки/дубли."},
      {"unknown", "Проблема найдена в данных краула.", "Проверить затронутые URL и исправить источник проблемы."},
      {"no_response",
       "ZerurIVU 5.1.2 не получил HTTP-ответ от URL. Это не 4xx/5xx, чаще таймаут, WAF, лимит соединений или нестабильный сервер.",
       "Запусти Recrawl 0, снизь потоки, увеличь таймаут или проверь блокировки на сервере."},
      {"sitemap_discovery_partial",
       "ZerurIVU reached an error or a safety limit while reading robots.txt or nested sitemap indexes.",
       "Open the Sitemap Issues details, fix unavailable or malformed sitemap files, then rerun the audit."},
      {"canonical_missing_self_reference",
       "В коде страницы отсутствует canonical, который сообщает поисковой системе её основной адрес.",
       "Добавить canonical с конечным HTTPS-адресом текущей страницы."},
      {"spa_single_page",
       "The site looks like a JavaScript app shell: static crawl found only one HTML page and extra routes in JavaScript.",
       "Expose indexable routes with SSR/prerendering, valid XML sitemap, unique title/H1/content/canonical per route, or keep it as a narrow landing page."},
  };
  for (const Texts& t : texts) {
    SCOPED_TRACE(t.code);
    IssueMeta m = issueMeta(t.code);
    EXPECT_EQ(m.Description, t.description);
    EXPECT_EQ(m.HowToFix, t.howToFix);
  }
  // The two canonical-missing codes share one text set.
  IssueMeta a = issueMeta("canonical_missing_canonical");
  // Severity and source of the pair are not compared here, as kRows already expects medium and
  // canonical for both.
  IssueMeta b = issueMeta("canonical_missing_self_reference");
  EXPECT_EQ(a.Title, b.Title);
  EXPECT_EQ(a.Description, b.Description);
  EXPECT_EQ(a.HowToFix, b.HowToFix);
}

TEST(IssueCatalog, FortyNineDistinctTextSets) {
  // 38 exact codes, 6 special family sets and 5 defaults.
  std::set<std::string> descriptions;
  // The set drops repeats, so the 59 rows shrink by the ones that share a text set: 2 in the
  // redirect family, 2 in canonical, 2 in hreflang, 1 in sitemap and 3 in the general default,
  // which leaves 59 - 10 = 49.
  for (const Row& r : kRows) descriptions.insert(issueMeta(r.code).Description);
  // The count falls if two entries come to share a description, or if a code loses its entry and
  // drops to a default already counted. A new catalog entry is noticed only once kRows has a row
  // for it, and this number then has to rise with it.
  EXPECT_EQ(descriptions.size(), 49u);
}

}  // namespace
}  // namespace zv
