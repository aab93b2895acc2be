/*
 * Turns an issue code into the severity, title, description, advice and source area shown for it.
 * A code is first sought in a table of exact codes, then sorted into a family by its prefix or a
 * word it contains, where a few codes have their own entry and the rest share the family's
 * default. A code that fits nowhere still gets a general entry, so a look-up has no failure
 * result. The order of the family tests matters, because one code can contain the words of several
 * families.
 */
#include "analysis/issue_catalog.h"

#include <unordered_map>

#include "state/version.h"

namespace zv {
namespace {

// The pointers refer to string literals and need no owner. The two longer texts are std::string
// because some of them are joined with the application's name at run time.
struct Entry {
  const char* severity;
  const char* source;
  const char* title;  // nullptr: the code itself
  std::string description;
  std::string howToFix;
};

using Table = std::unordered_map<std::string_view, Entry>;

// Built on the first call and kept for the rest of the program; C++ makes that initialisation safe
// when several threads arrive together. The keys are views of string literals, so they stay valid
// as long as the table. A key built from a temporary string would dangle.
const Table& exactCodes() {
  static const Table table = [] {
    // As std::string objects the names can be joined to literals with +, which two plain character
    // pointers do not allow.
    const std::string app = kAppName;
    const std::string appDisplay = kAppDisplayName;
    Table t;
    // emplace ignores a code that is already present, so a second entry for the same code would
    // have no effect. The alphabetical order only helps the reader, since the map does not keep
    // it.
    t.emplace("boilerplate_heavy",
              Entry{"low", "content", "Boilerplate Heavy",
                    "На страницах преобладает повторяющийся шаблонный текст, а уникальной части мало.",
                    "Сократить сквозные блоки и добавить на страницы уникальный основной контент."});
    t.emplace("crawl_coverage_incomplete",
              Entry{"critical", "crawl", "Incomplete Crawl Coverage",
                    "The crawl reached noticeably fewer pages than the sitemap and the discovered links promise.",
                    "Check the page limit, crawl depth, blocking rules and server stability, then rerun the audit."});
    // Complete repeats rank high, while texts that merely come close have their own code,
    // near_duplicate_content, and rank medium.
    t.emplace("duplicate_body_text",
              Entry{"high", "content", "На страницах полностью повторяется основной текст",
                    "Основной текст нескольких страниц совпадает полностью.",
                    "Переписать или объединить страницы с одинаковым текстом и указать canonical на основную версию."});
    t.emplace("duplicate_description",
              Entry{"low", "content", "У страниц одинаковые описания Description",
                    "Несколько страниц используют одно и то же описание Description.",
                    "Составить для каждой страницы уникальное описание, отражающее её содержание."});
    t.emplace("duplicate_title",
              Entry{"medium", "content", "У страниц одинаковые заголовки Title",
                    "Несколько страниц используют один и тот же заголовок Title.",
                    "Задать каждой странице уникальный Title, отражающий её тему."});
    // Covers both error classes in one issue, while the http_ entries that follow describe
    // narrower groups of statuses.
    t.emplace("http_4xx_5xx",
              Entry{"critical", "crawl", "Страницы возвращают ошибки 4xx или 5xx",
                    "Часть страниц сайта отвечает кодами ошибок 4xx или 5xx.",
                    "Исправить или убрать ссылки на недоступные страницы и настроить корректные ответы сервера."});
    t.emplace("http_5xx",
              Entry{"critical", "crawl", "На сервере возникают ошибки 5xx",
                    "Сервер вернул ошибку 5xx при обращении к страницам.",
                    "Проверить журналы сервера и устранить причину внутренних ошибок."});
    t.emplace("http_access_denied",
              Entry{"high", "crawl", "Доступ к страницам запрещён (401/403)",
                    "Страницы отвечают кодом 401 или 403, и робот не может получить их содержимое.",
                    "Открыть доступ к страницам, предназначенным для индексации, или убрать ссылки на закрытые разделы."});
    t.emplace("http_not_found",
              Entry{"high", "crawl", "Страницы не найдены (404/410)",
                    "Страницы отвечают кодом 404 или 410, хотя на них ведут ссылки.",
                    "Исправить ссылки на удалённые страницы или настроить 301-редирект на актуальные адреса."});
    // The description leaves out 401, 403, 404 and 410 because http_access_denied and
    // http_not_found cover them. A 429, for example, belongs here. A status that gets its own code
    // should be added to that list of exceptions.
    t.emplace("http_other_4xx",
              Entry{"high", "crawl", "Страницы возвращают другие ошибки 4xx",
                    "Страницы отвечают кодами ошибок 4xx, кроме 401, 403, 404 и 410.",
                    "Проверить обработку этих запросов на сервере и исправить ответы для затронутых адресов."});
    t.emplace("http_url",
              Entry{"high", "security", "HTTP URLs",
                    "Страницы открываются по незащищённому протоколу HTTP без TLS.",
                    "Перевести сайт на HTTPS и настроить 301-редирект со всех HTTP-адресов."});
    // Concerns where a form sends its data; resources that an HTTPS page loads over HTTP come
    // under mixed_content.
    t.emplace("insecure_forms",
              Entry{"high", "security", "Insecure Forms",
                    "На страницах есть формы, которые отправляют данные по незащищённому HTTP.",
                    "Указать в атрибуте action этих форм HTTPS-адреса."});
    t.emplace("js_render_incomplete",
              Entry{"high", "javascript", "JavaScript Rendering Incomplete",
                    "Some pages still looked incomplete after JavaScript rendering, so part of their content may be missing.",
                    "Make sure the key content is in the server HTML or renders reliably without user interaction."});
    // Differs from spa_single_page, which also describes a single HTML page but with extra routes
    // found in JavaScript, and which ranks high instead of medium.
    t.emplace("landing_single_page",
              Entry{"medium", "content", "Single Landing Page",
                    "The site looks like a single landing page: the crawl found only one HTML page.",
                    "Add separate indexable pages for the key topics if the site should rank for more queries."});
    // The range continues where thin_content stops: 119 words is thin, 120 to 249 is low, and 250
    // is neither. The numbers are plain text here, so they must be changed together with each
    // other and with the check that assigns the codes.
    t.emplace("low_word_count",
              Entry{"low", "content", "На страницах мало текста",
                    "На странице найдено от 120 до 249 слов. Для некоторых посадочных страниц этого может быть недостаточно.",
                    "Проверить поисковую задачу страницы и при необходимости дополнить её полезным, а не шаблонным текстом."});
    t.emplace("missing_alt",
              Entry{"low", "content", "У изображений нет текстового описания alt",
                    "У части изображений на страницах не заполнен атрибут alt.",
                    "Добавить к значимым изображениям короткое описание в атрибуте alt."});
    t.emplace("missing_csp",
              Entry{"low", "security", "Не настроен заголовок Content-Security-Policy",
                    "Сервер не отправляет заголовок Content-Security-Policy.",
                    "Настроить заголовок Content-Security-Policy с разрешёнными источниками скриптов и стилей."});
    t.emplace("missing_description",
              Entry{"medium", "content", "У страниц нет описания Description",
                    "На страницах не заполнен мета-тег description.",
                    "Добавить каждой странице уникальное описание Description по её содержанию."});
    // The advice asks for working HTTPS everywhere first, because a browser that has seen this
    // header refuses plain HTTP for the host until the policy expires.
    t.emplace("missing_hsts",
              Entry{"medium", "security", "Missing HSTS",
                    "HTTPS-страницы отдаются без заголовка Strict-Transport-Security.",
                    "Включить заголовок Strict-Transport-Security, убедившись, что весь сайт работает по HTTPS."});
    t.emplace("missing_referrer_policy",
              Entry{"low", "security", "Не настроен заголовок Referrer-Policy",
                    "Сервер не отправляет заголовок Referrer-Policy.",
                    "Добавить заголовок Referrer-Policy, например со значением strict-origin-when-cross-origin."});
    t.emplace("missing_title",
              Entry{"high", "content", "У страниц нет заголовка Title",
                    "На страницах отсутствует или пуст тег title.",
                    "Добавить каждой странице уникальный Title, описывающий её содержание."});
    t.emplace("missing_x_content_type_options",
              Entry{"low", "security", "Не настроен заголовок X-Content-Type-Options",
                    "Сервер не отправляет заголовок X-Content-Type-Options.",
                    "Добавить заголовок X-Content-Type-Options со значением nosniff."});
    // Either X-Frame-Options or frame-ancestors is enough to control framing, so the text speaks
    // of both being absent.
    t.emplace("missing_x_frame",
              Entry{"low", "security", "Не настроена защита от встраивания сайта",
                    "Нет заголовка X-Frame-Options и директивы frame-ancestors, поэтому сайт можно встроить в чужую страницу.",
                    "Настроить заголовок X-Frame-Options или директиву frame-ancestors в Content-Security-Policy."});
    t.emplace("mixed_content",
              Entry{"high", "security", "Mixed Content",
                    "HTTPS-страницы загружают ресурсы по незащищённому HTTP.",
                    "Перевести все ресурсы страниц на HTTPS-адреса."});
    t.emplace("near_duplicate_content",
              Entry{"medium", "content", "На страницах используется почти одинаковый текст",
                    "Тексты нескольких страниц почти совпадают.",
                    "Сделать тексты страниц уникальными или объединить похожие страницы."});
    // Describes a missing answer, not an error status, so the text separates it from the 4xx and
    // 5xx issues.
    t.emplace("no_response",
              Entry{"high", "crawl", "No Response",
                    appDisplay + " не получил HTTP-ответ от URL. Это не 4xx/5xx, чаще таймаут, WAF, лимит соединений или нестабильный сервер.",
                    "Запусти Recrawl 0, снизь потоки, увеличь таймаут или проверь блокировки на сервере."});
    t.emplace("pagespeed_error",
              Entry{"medium", "pagespeed", "PageSpeed Error",
                    "Проверка PageSpeed завершилась ошибкой, оценки скорости не получены.",
                    "Проверить ключ PageSpeed и доступность сайта, затем повторить проверку."});
    t.emplace("pagespeed_low_desktop",
              Entry{"medium", "pagespeed", "Десктопная версия загружается медленно",
                    "Оценка производительности десктопной версии в PageSpeed низкая.",
                    "Оптимизировать изображения, скрипты и стили по рекомендациям PageSpeed."});
    t.emplace("pagespeed_low_mobile",
              Entry{"high", "pagespeed", "Мобильная версия загружается медленно",
                    "Оценка производительности мобильной версии в PageSpeed низкая.",
                    "Уменьшить объём загружаемых ресурсов и ускорить первую отрисовку по рекомендациям PageSpeed."});
    // This code lacks the underscore of the "redirect_" prefix tested in lookUp, so without its
    // own entry it would fall through to the general default.
    t.emplace("redirects",
              Entry{"medium", "redirect", "Адреса перенаправляют на другие страницы",
                    "Часть адресов отвечает редиректом вместо содержимого страницы.",
                    "Заменить ссылки на редиректы прямыми ссылками на конечные адреса."});
    t.emplace("robots",
              Entry{"high", "crawl", "Robots.txt Issue",
                    "Файл robots.txt недоступен или содержит ошибки.",
                    "Исправить robots.txt по замечаниям проверки и убедиться, что он открывается по адресу /robots.txt."});
    t.emplace("site_closed_indexing",
              Entry{"critical", "indexing", "Site Closed From Indexing",
                    "The site is closed from indexing by robots.txt or a noindex directive.",
                    "Remove the blocking rule or directive if the site should appear in search results."});
    // Found before the family tests, which would otherwise give this code kSitemapDefault; the
    // same holds for sitemap_discovery_partial.
    t.emplace("sitemap",
              Entry{"medium", "sitemap", "Sitemap Issue",
                    "Карта сайта не найдена или не содержит адресов.",
                    "Создать sitemap.xml с индексируемыми страницами и указать его в robots.txt."});
    t.emplace("sitemap_discovery_partial",
              Entry{"high", "sitemap", "Incomplete Sitemap Discovery",
                    app + " reached an error or a safety limit while reading robots.txt or nested sitemap indexes.",
                    "Open the Sitemap Issues details, fix unavailable or malformed sitemap files, then rerun the audit."});
    t.emplace("spa_single_page",
              Entry{"high", "javascript", "SPA / One Page Crawl",
                    "The site looks like a JavaScript app shell: static crawl found only one HTML page and extra routes in JavaScript.",
                    "Expose indexable routes with SSR/prerendering, valid XML sitemap, unique title/H1/content/canonical per route, or keep it as a narrow landing page."});
    t.emplace("thin_content",
              Entry{"medium", "content", "На страницах почти нет текста",
                    "На странице найдено менее 120 слов, поэтому она может не раскрывать свою тему.",
                    "Проверить назначение страницы и при необходимости добавить полезное описание, характеристики или ответы на вопросы."});
    // The result is an automatic estimate from shared words, which is why the advice asks for a
    // manual look and the severity is low.
    t.emplace("title_h1_mismatch",
              Entry{"low", "content", "Заголовки Title и H1 плохо согласованы",
                    "Автоматическая проверка нашла менее половины общих значимых слов в Title и H1.",
                    "Проверить заголовки вручную и согласовать их по теме страницы без обязательного дословного повторения."});
    t.emplace("uniqueness_low",
              Entry{"high", "content", "Текст сайта имеет низкую уникальность",
                    "Проверка уникальности показала, что значительная часть текста встречается на других сайтах.",
                    "Переписать заимствованные фрагменты и добавить собственный уникальный текст."});
    return t;
  }();
  return table;
}

// Shared by two codes, one for a missing canonical and one for a missing self-reference. Like the
// other entries outside the table, it is initialised at program start and not on first use, so
// look-ups should not run from static initialisers in other source files.
const Entry kCanonicalMissing{
    "medium", "canonical", "На страницах не указан основной адрес (canonical)",
    "В коде страницы отсутствует canonical, который сообщает поисковой системе её основной адрес.",
    "Добавить canonical с конечным HTTPS-адресом текущей страницы."};
const Entry kCanonicalElsewhere{
    "high", "canonical", "Страницы указывают другой основной адрес",
    "Canonical страниц указывает на другой адрес, поэтому сами страницы могут не попасть в индекс.",
    "Проверить, что canonical ведёт на нужную основную страницу, и исправить ошибочные адреса."};
// Its source is "sitemap" although lookUp reaches it through the canonical branch, so the issue is
// still listed under the sitemap area.
const Entry kSitemapCanonicalizesElsewhere{
    "high", "sitemap", "URL из Sitemap указывает Canonical на другую страницу",
    "Адреса из Sitemap указывают в canonical на другие страницы.",
    "Оставить в Sitemap только основные адреса или исправить canonical на этих страницах."};
// Ranks as info because x-default is optional, in line with the advisory wording that
// HreflangChecker gives its row.
const Entry kHreflangMissingXDefault{
    "info", "hreflang", "Рекомендуется добавить x-default",
    "x-default не обязателен, но помогает выбрать резервную страницу, когда язык или регион посетителя не совпал с указанными вариантами.",
    "При необходимости добавить один hreflang x-default на подходящую резервную страницу; если fallback не нужен, рекомендацию можно оставить без изменений."};
const Entry kSitemapNotInSitemap{
    "medium", "sitemap", "Индексируемые страницы отсутствуют в Sitemap",
    "Индексируемые страницы, найденные при обходе, не включены в Sitemap.",
    "Добавить эти страницы в Sitemap, чтобы поисковые системы быстрее их находили."};
const Entry kSitemapNonIndexable{
    "medium", "sitemap", "В Sitemap есть неиндексируемые страницы",
    "В Sitemap указаны страницы, которые закрыты от индексации, перенаправляют или отвечают ошибкой.",
    "Убрать из Sitemap неиндексируемые адреса и оставить только конечные страницы со статусом 200."};

// The family defaults have no title of their own, so issueMeta shows the code instead: an unlisted
// "redirect_abc" appears under exactly that title, with severity high.
const Entry kRedirectDefault{"high", "redirect", nullptr, "Проблема в цепочке редиректов.",
                             "Исправить цепочку, убрать лишние hops, loops и редиректы на ошибки."};
const Entry kCanonicalDefault{
    "high", "canonical", nullptr, "Проблема с canonical.",
    "Проверить canonical-граф: статус целевой страницы, self-reference, цепочки и внешние canonical."};
const Entry kHreflangDefault{
    "medium", "hreflang", nullptr, "Проблема с hreflang.",
    "Проверить return tags, self-reference, x-default, язык/регион и статус целевых URL."};
const Entry kSitemapDefault{
    "medium", "sitemap", nullptr, "Проблема в sitemap.",
    "Синхронизировать sitemap с индексируемыми URL, убрать редиректы/ошибки/дубли."};
// The last resort, with the lowest severity used here, so an unknown code does not look urgent.
const Entry kGeneralDefault{"info", "crawl", nullptr, "Проблема найдена в данных краула.",
                            "Проверить затронутые URL и исправить источник проблемы."};

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Returns a reference to an entry with static lifetime, so it stays valid after the call. Matching
// is case-sensitive throughout.
const Entry& lookUp(std::string_view code) {
  const Table& exact = exactCodes();
  // Exact codes must come first, since some of them also contain a family's word.
  if (auto it = exact.find(code); it != exact.end()) return it->second;
  // Only the start of the code counts here. "hreflang_to_redirected_url" therefore passes on to
  // the hreflang test, while a code that starts with "redirect_" stays here even if it names
  // another family later.
  if (code.starts_with("redirect_")) return kRedirectDefault;
  // Must precede the sitemap test for the order below to hold: a code containing both words is
  // settled in this branch and never reaches the later ones.
  if (contains(code, "canonical")) {
    if (code == "canonical_missing_canonical" || code == "canonical_missing_self_reference")
      return kCanonicalMissing;
    if (code == "canonical_points_elsewhere") return kCanonicalElsewhere;
    // "canonicalizes" contains "canonical", so this sitemap code arrives here and has to be picked
    // out before the canonical default. Moved to the sitemap branch, the comparison would never be
    // reached.
    if (code == "sitemap_sitemap_url_canonicalizes_elsewhere") return kSitemapCanonicalizesElsewhere;
    return kCanonicalDefault;
  }
  // The second word catches x-default codes without the hreflang prefix. Only the full prefixed
  // code gets the advisory entry; a bare "missing_x_default" gets the family default with severity
  // medium.
  if (contains(code, "hreflang") || contains(code, "x_default")) {
    if (code == "hreflang_missing_x_default") return kHreflangMissingXDefault;
    return kHreflangDefault;
  }
  // "crawled_url" brings in codes that lack the word sitemap. The two comparisons inside need the
  // complete code, so "crawled_url_not_in_sitemap" without its prefix gets kSitemapDefault.
  if (contains(code, "sitemap") || contains(code, "crawled_url")) {
    if (code == "sitemap_crawled_url_not_in_sitemap") return kSitemapNotInSitemap;
    if (code == "sitemap_sitemap_url_non_indexable") return kSitemapNonIndexable;
    return kSitemapDefault;
  }
  // Reached by codes without any family word, such as a bare "missing_return_tag"; with a
  // "hreflang_" prefix the same code would get the hreflang default.
  return kGeneralDefault;
}

}  // namespace

// Accepts any code, including an empty one, which ends at the general default with an empty title.
IssueMeta issueMeta(std::string_view code) {
  const Entry& e = lookUp(code);
  // The null test must come before the conversion, because building a std::string from a null
  // pointer is undefined. The values are given by position, and source comes last here although it
  // is second in Entry, so a change to the field order of IssueMeta must be matched on this line.
  return IssueMeta{e.severity, e.title ? std::string(e.title) : std::string(code), e.description,
                   e.howToFix, e.source};
}

}  // namespace zv
