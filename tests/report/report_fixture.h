/*
 * Builds two audit reports in memory, one full of findings and one without any, for the tests that
 * render and compare report texts. Pages and issues go through small helpers that set the common
 * fields, and the report builders then change single fields to create a case. Nothing is read from
 * a clock, a file or the network, so the same text can be expected on each run. Issue counts are
 * written by hand and not derived from the rows. Order matters, because some lines change the
 * entry just added or one at a fixed index.
 */
#pragma once
// A small audit built in code that reaches every section of the report texts: every status
// group, duplicate titles and descriptions, pages without description or alt texts, security
// findings, outgoing links, the four diagnostic tables, PageSpeed and uniqueness results and an
// issue library with the cases the labels and limits care about.

#include <string>
#include <vector>

#include "../analysis/crawl_builders.h"
#include "base/strfmt.h"
#include "state/types.h"

namespace zv::testing {

// A complete data URI with its type and base64 marker, so it can be stored as a screenshot
// unchanged.
inline constexpr const char* kSmallPNG =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// An HTTPS page answered 200 with every security header set.
inline PageResult securePage(std::string url, std::string title, std::string desc) {
  // No status is passed, so the page keeps the default of page().
  PageResult p = page(std::move(url));
  p.Title = std::move(title);
  p.Desc = std::move(desc);
  // Set whatever the address says, so callers must pass an https URL.
  p.IsHTTPS = true;
  p.HSTS = "max-age=31536000";
  p.CSP = "default-src 'self'; frame-ancestors 'none'";
  p.XContent = "nosniff";
  p.Referrer = "strict-origin";
  return p;
}

// Fills the texts that every issue needs. The default arguments stand for an issue found by the
// crawl without listed addresses.
inline IssueRecord issue(std::string code, std::string severity, std::string title, int64_t count,
                         std::vector<std::string> urls = {}, std::string source = "crawl") {
  IssueRecord r;
  r.Code = std::move(code);
  r.Severity = std::move(severity);
  r.Title = std::move(title);
  r.Count = count;
  r.URLs = std::move(urls);
  r.Source = std::move(source);
  // Reads r.Code because code has been moved from by now. The code "no_response" gives a
  // description ending in "no_response.".
  r.Description = "Описание проблемы " + r.Code + ".";
  r.HowToFix = "Исправьте " + r.Code + ".";
  return r;
}

inline AuditReport fixtureReport() {
  const std::string site = "https://shop.example.ru";
  AuditReport r;
  r.SiteURL = site + "/";
  // A reference, so the lines below write straight into the report.
  SiteInfo& si = r.SiteInfo;
  si.BaseURL = site + "/";
  si.Title = "Магазин чайников";
  si.AnalysisDate = "15.12.2026 10:00";
  si.SitemapCount = 3;
  // Mobile and desktop scores all differ, so a text that mixes them up does not match.
  si.PSMobilePerformance = 45;
  si.PSMobileAccessibility = 81;
  si.PSMobileBestPractices = 92;
  si.PSMobileSEO = 88;
  si.PSPerformance = 72;
  si.PSAccessibility = 90;
  si.PSBestPractices = 96;
  si.PSSEO = 100;
  si.PSLCP = "3.9 s";
  si.PSFCP = "1.8 s";
  si.PSCLS = "0.12";
  // Blanks only, a measurement that is present but has no value, among others that have one.
  si.PSTBT = "  ";
  si.PSTTFB = "0.6 s";
  si.PSSI = "4.1 s";
  si.PSStatus = "done";
  // The error text stands beside a finished status, as when one of the two measurements failed.
  si.PSError = "desktop: превышено время ожидания";
  si.ScreenshotMobile = kSmallPNG;
  si.UniqueChecked = true;
  si.UniquePercent = 87.46;
  si.UniqueProvider = "uniq-check";
  r.RobotsExists = true;
  r.RobotsOK = false;
  // The second entry is blank, to show how a list treats an item without text.
  r.RobotsIssues = {"Строка 3: неизвестная директива Crawl-delays", "   "};
  r.SitemapOK = false;

  // Pages answered 200: the home page, three with one title (one with blanks around it), two
  // with another, two that differ from those only in letter case.
  r.Rows.push_back(securePage(site + "/", "Магазин чайников", "Чайники и самовары с доставкой"));
  r.Rows.push_back(securePage(site + "/kettles/1", "Купить чайник", "Чайник из стали"));
  r.Rows.push_back(securePage(site + "/kettles/2", "  Купить чайник  ", "Чайник из стекла"));
  // Shares its description with the next row but not its title, so the duplicate descriptions form
  // a different group from the duplicate titles.
  r.Rows.push_back(securePage(site + "/kettles/3", "Купить чайник", "Описание для всех"));
  r.Rows.push_back(securePage(site + "/about", "Contacts", "Описание для всех"));
  // A description of blanks here and an empty one in the next row are the two forms of a missing
  // description.
  r.Rows.push_back(securePage(site + "/contacts", "Contacts", "   "));
  r.Rows.push_back(securePage(site + "/team", "contacts", ""));
  r.Rows.push_back(securePage(site + "/gallery", "Галерея", "Фотографии чайников"));
  // back() is the gallery page just added, so these lines must stay directly behind it.
  r.Rows.back().ImgNoAlt = 3;
  r.Rows.back().ImgCount = 5;
  r.Rows.push_back(securePage(site + "/blog", "Блог", "Статьи о чае"));
  r.Rows.back().ImgNoAlt = 1;
  // Security findings: plain HTTP with mixed content; HTTPS without HSTS.
  PageResult old = page("http://shop.example.ru/old");
  old.Title = "Старая страница";
  old.Desc = "Архив";
  old.MixedContent = 2;
  r.Rows.push_back(old);
  PageResult nohsts = securePage(site + "/promo", "Акции", "Скидки недели");
  // Only this header is removed, so the page differs from a secure one in a single point.
  nohsts.HSTS.clear();
  r.Rows.push_back(nohsts);

  // Status groups.
  PageResult none = page(site + "/timeout", 0);
  // Status 0 with no content type stands for a page that never answered.
  none.ContentType.clear();
  r.Rows.push_back(none);
  PageResult moved = page(site + "/old-catalog", 301, site + "/catalog");
  // Gives this redirect a title, a sitemap mark and a load time, which the 302 row after it does
  // not set.
  moved.Title = "Каталог";
  moved.InSitemap = true;
  moved.LoadTime = 120;
  r.Rows.push_back(moved);
  r.Rows.push_back(page(site + "/sale", 302, site + "/promo"));
  PageResult permanent = page(site + "/api", 308, site + "/api/");
  permanent.Canonical = site + "/api/";
  r.Rows.push_back(permanent);
  // Addresses run from missing-01 to missing-15. With the 410 page below, the 4xx group has
  // sixteen rows.
  for (int i = 1; i <= 15; ++i) r.Rows.push_back(page(strf("%s/missing-%02d", site.c_str(), i), 404));
  r.Rows.push_back(page(site + "/gone", 410));
  r.Rows.push_back(page(site + "/broken", 503));

  r.External.push_back(page("https://partner.example.org/", 200));
  r.External.push_back(page("https://cdn.example.net/lib.js", 200));
  r.External.push_back(page("https://social.example.com/shop", 404));
  r.External.back().Title = "Shop";
  r.External.back().LoadTime = 310;

  r.Links = {link(site + "/", site + "/kettles/1"), link(site + "/", site + "/about"),
             link(site + "/", "https://partner.example.org/", "html", false)};

  // Issue library: the cases the summary, the labels and the lists care about.
  r.Issues.push_back(issue("no_response", "critical", "No Response", 1, {site + "/timeout"}));
  const char* highTitles[] = {"HTTP 4xx",       "HTTP 5xx",          "Missing H1",          "Missing Title",
                              "Duplicate Title", "Duplicate Body Text", "Missing Description", "Low Mobile PageSpeed",
                              "Duplicate Description", "Low Desktop PageSpeed", "thin_content_pages", "Broken Sitemap Entries"};
  // Codes run from high_issue_01 to high_issue_12 with counts 1 to 12, so each record can be told
  // apart by its number.
  for (int i = 0; i < 12; ++i) {
    r.Issues.push_back(issue(strf("high_issue_%02d", i + 1), "high", highTitles[i], i + 1,
                             {strf("%s/high/%02d", site.c_str(), i + 1)}));
  }
  // Index 0 is the critical issue, so index 3 is the third high one, "Missing H1". Only its code
  // changes: the description and the fix were built earlier and still name high_issue_03.
  r.Issues[3].Code = "duplicate_title";
  r.Issues[3].ReportText = "  Найдены дубли title на 5 страницах.  ";
  r.Issues[8].Code = "pagespeed_low_mobile";
  r.Issues[8].Source = "PageSpeed";
  // Severity and source are capitalised here, unlike in the other crawl and redirect issues.
  r.Issues.push_back(issue("mixed_case_severity", "High", "Missing H1", 2, {}, "Redirect"));
  // The count of 250 is larger than the 100 addresses listed, and the title is empty.
  IssueRecord big = issue("canonical_to_non_200", "medium", "", 250, {}, "canonical");
  for (int i = 1; i <= 100; ++i) big.URLs.push_back(strf("%s/page-%03d", site.c_str(), i));
  r.Issues.push_back(big);
  r.Issues.push_back(issue("sitemap_crawled_url_not_in_sitemap", "low", "Crawled URL Not In Sitemap", 40,
                           {site + "/a", site + "/b"}, "sitemap"));
  // Four entries stand for two addresses: one is empty, and two are equal once the blanks are
  // trimmed.
  r.Issues.push_back(issue("hreflang_missing_return_tag", "info", "Missing Return Tag", 3,
                           {" https://shop.example.ru/en ", "", "https://shop.example.ru/de", "https://shop.example.ru/en"},
                           "indexing"));
  r.Issues.push_back(issue("redirect_redirect_chain", "medium", "Redirect Chain", 4, {site + "/old-catalog"},
                           "redirect"));
  // Same code and title as the issue before, but with another count and address, so the two
  // records can be told apart.
  r.Issues.push_back(issue("redirect_redirect_chain", "medium", "Redirect Chain", 9, {site + "/sale"}, "redirect"));
  r.Issues.push_back(issue("urgent_check", " ", "", 1, {site + "/"}, ""));
  // Replaces the blank severity with a word outside the usual levels; title and source stay empty.
  r.Issues.back().Severity = "urgent";

  RedirectIssue chain;
  chain.URL = site + "/old-catalog";
  chain.FinalURL = site + "/catalog/";
  chain.Issue = "redirect_chain";
  chain.Detail = "Redirect chain has 3 hops";
  chain.Chain = {site + "/old-catalog", site + "/catalog", site + "/catalog/"};
  chain.Status = 301;
  chain.FinalStatus = 200;
  r.RedirectIssues.push_back(chain);
  // Final address, chain and statuses are left unset, so this record has gaps where the one before
  // has values.
  RedirectIssue https;
  https.URL = "http://shop.example.ru/old";
  https.Issue = "http_to_https";
  https.Detail = "HTTP URL redirects to HTTPS";
  r.RedirectIssues.push_back(https);

  CanonicalIssue canonical;
  canonical.URL = site + "/api";
  canonical.CanonicalURL = site + "/api/";
  canonical.Issue = "canonical_to_redirected_url";
  canonical.Status = 308;
  canonical.CanonicalStatus = 200;
  r.CanonicalIssues.push_back(canonical);

  HreflangIssue hreflang;
  hreflang.URL = site + "/";
  hreflang.HreflangURL = site + "/en";
  hreflang.Lang = "en";
  hreflang.Issue = "missing_return_tag";
  hreflang.Detail = "Target does not link back";
  r.HreflangIssues.push_back(hreflang);

  SitemapIssue inv1;
  inv1.URL = site + "/hidden";
  inv1.Issue = "sitemap_url_not_crawled";
  r.SitemapIssues.push_back(inv1);
  // push_back stored a copy, so changing the address here makes a second record of the same kind.
  inv1.URL = site + "/hidden-2";
  r.SitemapIssues.push_back(inv1);
  SitemapIssue inv2;
  inv2.URL = site + "/team";
  // The blanks around the code are part of the case.
  inv2.Issue = " crawled_url_not_in_sitemap ";
  r.SitemapIssues.push_back(inv2);
  SitemapIssue non200;
  // The same address as the first 404 row, so the two sections agree on its status.
  non200.URL = site + "/missing-01";
  non200.Issue = "sitemap_url_non_200";
  non200.Status = 404;
  non200.Detail = "Sitemap URL returned 404";
  r.SitemapIssues.push_back(non200);
  SitemapIssue other;
  other.URL = site + "/blog";
  other.Issue = "sitemap_lastmod_in_future";
  other.Detail = "  ";
  r.SitemapIssues.push_back(other);
  return r;
}

// A site without findings: robots.txt and the sitemap in order, distinct titles and
// descriptions, every security header, nothing measured.
inline AuditReport cleanReport() {
  AuditReport r;
  r.SiteURL = "https://clean.example.ru";
  r.SiteInfo.AnalysisDate = "15.12.2026";
  r.RobotsExists = true;
  r.RobotsOK = true;
  r.SitemapOK = true;
  // The sitemap lists exactly the two pages in the rows, so neither side has an address the other
  // lacks.
  r.SitemapURLs = {"https://clean.example.ru/", "https://clean.example.ru/about"};
  r.Rows.push_back(securePage("https://clean.example.ru/", "Главная", "Главная страница"));
  r.Rows.push_back(securePage("https://clean.example.ru/about", "О нас", "О компании"));
  return r;
}

}  // namespace zv::testing
