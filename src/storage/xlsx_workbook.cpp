#include "storage/xlsx_workbook.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_map>

#include "base/utf8.h"
#include "state/security.h"
#include "storage/csv.h"

namespace zv {

namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::vector<std::string>& pageHeaders() {
  static const std::vector<std::string> headers = {
      "URL",   "Status",  "Redirect To", "Title",    "Title Len", "Description", "Desc Len",
      "H1",    "H2 Count", "H3 Count",   "Indexed",  "Depth",     "Inlinks",     "Outlinks",
      "Load ms", "Size bytes", "Canonical", "Content Type", "In Sitemap"};
  return headers;
}

std::string text(int64_t v) { return csvValue(v); }
std::string text(bool v) { return csvValue(v); }
std::string runes(std::string_view s) { return std::to_string(utf8::runeCount(s)); }

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The content type up to its first ";" (not trimmed).
std::string contentTypeHead(const std::string& type) {
  const size_t semi = type.find(';');
  return semi == std::string::npos ? type : type.substr(0, semi);
}

// Exact-text counts of the internal pages' non-empty titles, descriptions and content hashes.
struct PageCounts {
  std::unordered_map<std::string_view, int64_t> titles, descs, hashes;

  explicit PageCounts(const std::vector<PageResult>& pages) {
    titles.reserve(pages.size());
    descs.reserve(pages.size());
    hashes.reserve(pages.size());
    for (const PageResult& p : pages) {
      if (!p.Title.empty()) ++titles[p.Title];
      if (!p.Desc.empty()) ++descs[p.Desc];
      if (!p.ContentHash.empty()) ++hashes[p.ContentHash];
    }
  }
  static int64_t of(const std::unordered_map<std::string_view, int64_t>& table, const std::string& key) {
    if (key.empty()) return 0;
    auto it = table.find(key);
    return it == table.end() ? 0 : it->second;
  }
};

// Whether a text of this many characters lies outside [minLen, maxLen] or is missing or shared.
bool listedText(const std::string& s, size_t minLen, size_t maxLen, int64_t count) {
  if (s.empty()) return true;
  const size_t n = utf8::runeCount(s);
  return n < minLen || n > maxLen || count > 1;
}

std::vector<std::string> securityRow(const PageResult& p) {
  return {p.URL,
          text(p.Status),
          text(pageUsesHTTPS(p)),
          p.HSTS,
          p.CSP,
          p.XFrame,
          p.XContent,
          p.Referrer,
          text(p.MixedContent),
          text(p.InsecureForms),
          joined(reportSecurityFindings(p), "; ")};
}

Rows pageRows(std::span<const PageResult> pages) {
  Rows rows;
  rows.reserve(pages.size());
  for (const PageResult& p : pages) rows.push_back(pageRow(p));
  return rows;
}

// The first records of a list, as many as a sheet can hold: rows beyond them are never built.
template <class T>
std::span<const T> sheetful(const std::vector<T>& rows) {
  return std::span<const T>(rows.data(), std::min(rows.size(), kXLSXMaxDataRows));
}

Rows linkRowsOf(std::span<const LinkRecord> rows) {
  Rows out;
  out.reserve(rows.size());
  for (const LinkRecord& l : rows) {
    out.push_back({l.Source, l.Target, l.Anchor, l.Rel, l.Type, text(l.Status), text(l.SourceStatus),
                   text(l.TargetStatus), text(l.SourceDepth), text(l.TargetDepth), text(l.IsInternal),
                   text(l.Nofollow), l.SourceTitle});
  }
  return out;
}

}  // namespace

std::vector<std::string> pageRow(const PageResult& p) {
  return {p.URL,
          text(p.Status),
          p.RedirectTo,
          p.Title,
          runes(p.Title),
          p.Desc,
          runes(p.Desc),
          p.H1,
          text(p.H2Count),
          text(p.H3Count),
          p.Indexed,
          text(p.Depth),
          text(p.Inlinks),
          text(p.Links),
          text(p.LoadTime),
          text(p.Size),
          p.Canonical,
          contentTypeHead(p.ContentType),
          text(p.InSitemap)};
}

Rows summaryRows(const workbookSource& src) {
  int64_t c4xx = 0, c5xx = 0, redirects = 0, noTitle = 0, noDesc = 0, noH1 = 0, noAlt = 0;
  for (const PageResult& p : src.Internal) {
    if (p.Status >= 400 && p.Status <= 499) ++c4xx;
    if (p.Status >= 500) ++c5xx;
    if (p.Status >= 300 && p.Status <= 399) ++redirects;
    if (p.Title.empty()) ++noTitle;
    if (p.Desc.empty()) ++noDesc;
    if (p.H1.empty()) ++noH1;
    noAlt += p.ImgNoAlt;
  }
  const SiteInfo& s = src.Site;
  return {{"Base URL", s.BaseURL},
          {"Internal pages", std::to_string(src.Internal.size())},
          {"External URLs", std::to_string(src.External.size())},
          {"Links", std::to_string(src.Links.size())},
          {"4xx", text(c4xx)},
          {"5xx", text(c5xx)},
          {"Redirects", text(redirects)},
          {"Missing Title", text(noTitle)},
          {"Missing Description", text(noDesc)},
          {"Missing H1", text(noH1)},
          {"Images missing alt", text(noAlt)},
          {"PageSpeed Mobile", text(s.PSMobilePerformance)},
          {"PageSpeed Desktop", text(s.PSPerformance)},
          {"PageSpeed Status", s.PSStatus},
          {"PageSpeed Error", s.PSError}};
}

Rows pageSpeedRows(const SiteInfo& s) {
  return {{"Status", s.PSStatus},
          {"Error", s.PSError},
          {"Mobile Performance", text(s.PSMobilePerformance)},
          {"Desktop Performance", text(s.PSPerformance)},
          {"Mobile SEO", text(s.PSMobileSEO)},
          {"Desktop SEO", text(s.PSSEO)},
          {"Accessibility", text(s.PSAccessibility)},
          {"Best Practices", text(s.PSBestPractices)},
          {"LCP", s.PSLCP},
          {"FCP", s.PSFCP},
          {"CLS", s.PSCLS},
          {"TBT", s.PSTBT},
          {"TTFB", s.PSTTFB},
          {"Speed Index", s.PSSI}};
}

Rows linkRows(const std::vector<LinkRecord>& rows) { return linkRowsOf(rows); }

Rows issueRows(const std::vector<IssueRecord>& rows) {
  Rows out;
  out.reserve(rows.size());
  for (const IssueRecord& r : rows) {
    out.push_back({r.Code, r.Severity, r.Title, text(r.Count), r.Source, r.Description, r.HowToFix,
                   joined(r.URLs, "\n")});
  }
  return out;
}

Rows redirectRows(const std::vector<RedirectIssue>& rows) {
  Rows out;
  out.reserve(rows.size());
  for (const RedirectIssue& r : rows) {
    out.push_back({r.URL, r.FinalURL, r.Issue, r.Detail, joined(r.Chain, " -> "), text(r.Status),
                   text(r.FinalStatus), text(r.Depth)});
  }
  return out;
}

Rows canonicalRows(const std::vector<CanonicalIssue>& rows) {
  Rows out;
  out.reserve(rows.size());
  for (const CanonicalIssue& r : rows) {
    out.push_back({r.URL, r.CanonicalURL, r.Issue, r.Detail, text(r.Status), text(r.CanonicalStatus),
                   text(r.Depth), text(r.External)});
  }
  return out;
}

Rows hreflangRows(const std::vector<HreflangIssue>& rows) {
  Rows out;
  out.reserve(rows.size());
  for (const HreflangIssue& r : rows) {
    out.push_back({r.URL, r.HreflangURL, r.Lang, r.Issue, r.Detail, text(r.Status), text(r.TargetStatus),
                   text(r.Depth)});
  }
  return out;
}

Rows sitemapIssueRows(const std::vector<SitemapIssue>& rows) {
  Rows out;
  out.reserve(rows.size());
  for (const SitemapIssue& r : rows) {
    out.push_back({r.URL, r.Issue, r.Detail, text(r.Status), text(r.Depth), text(r.InCrawl), text(r.InSitemap)});
  }
  return out;
}

std::vector<workbookSheet> buildAuditWorkbookSheets(const workbookSource& src) {
  const PageCounts counts(src.Internal);

  Rows titles, descs, h1, h2, images, dupes, security;
  for (const PageResult& p : src.Internal) {
    const int64_t titleCount = PageCounts::of(counts.titles, p.Title);
    if (listedText(p.Title, 10, 70, titleCount)) {
      titles.push_back({p.URL, text(p.Status), p.Title, runes(p.Title), text(titleCount)});
    }
    const int64_t descCount = PageCounts::of(counts.descs, p.Desc);
    if (listedText(p.Desc, 50, 170, descCount)) {
      descs.push_back({p.URL, text(p.Status), p.Desc, runes(p.Desc), text(descCount)});
    }
    if (p.H1.empty()) h1.push_back({p.URL, text(p.Status), p.H1});
    if (p.H2Count == 0) h2.push_back({p.URL, text(p.Status), text(p.H2Count)});
    if (p.ImgCount > 0 || p.ImgNoAlt > 0) {
      images.push_back({p.URL, text(p.Status), text(p.ImgCount), text(p.ImgNoAlt), p.OGImage});
    }
    const int64_t hashCount = PageCounts::of(counts.hashes, p.ContentHash);
    if (!p.ContentHash.empty() && hashCount > 1) {
      dupes.push_back({p.URL, text(p.Status), p.Title, p.ContentHash, text(hashCount)});
    }
    if (!pageSecurityFindings(p).empty()) security.push_back(securityRow(p));
  }

  Rows notFound, redirects, serverErrors;
  for (const PageResult& p : src.Internal) {
    if (p.Status == 404) notFound.push_back(pageRow(p));
    if (p.Status >= 300 && p.Status <= 399) redirects.push_back(pageRow(p));
    if (p.Status >= 500) serverErrors.push_back(pageRow(p));
  }

  const std::vector<std::string>& pageCols = pageHeaders();
  std::vector<workbookSheet> sheets;
  sheets.reserve(20);
  sheets.push_back({"Summary", {"Metric", "Value"}, summaryRows(src)});
  sheets.push_back({"Internal", pageCols, pageRows(sheetful(src.Internal))});
  sheets.push_back({"404", pageCols, std::move(notFound)});
  sheets.push_back({"301-302 Redirects", pageCols, std::move(redirects)});
  sheets.push_back({"500", pageCols, std::move(serverErrors)});
  sheets.push_back({"Security",
                    {"URL", "Status", "HTTPS", "HSTS", "CSP", "X-Frame-Options", "X-Content-Type-Options",
                     "Referrer-Policy", "Mixed Content", "Insecure Forms", "Findings"},
                    std::move(security)});
  sheets.push_back({"Duplicates", {"URL", "Status", "Title", "Content Hash", "Duplicate Count"}, std::move(dupes)});
  sheets.push_back({"Titles", {"URL", "Status", "Title", "Length", "Duplicate Count"}, std::move(titles)});
  sheets.push_back(
      {"Descriptions", {"URL", "Status", "Description", "Length", "Duplicate Count"}, std::move(descs)});
  sheets.push_back({"H1", {"URL", "Status", "H1"}, std::move(h1)});
  sheets.push_back({"H2", {"URL", "Status", "H2 Count"}, std::move(h2)});
  sheets.push_back({"Images", {"URL", "Status", "Images", "Missing Alt", "OG Image"}, std::move(images)});
  sheets.push_back({"Links",
                    {"Source", "Target", "Anchor", "Rel", "Type", "Status", "Source Status", "Target Status",
                     "Source Depth", "Target Depth", "Internal", "Nofollow", "Source Title"},
                    linkRowsOf(sheetful(src.Links))});
  sheets.push_back(
      {"Issues", {"Code", "Severity", "Title", "Count", "Source", "Description", "How To Fix", "URLs"},
       issueRows(src.Issues)});
  sheets.push_back({"Canonicals",
                    {"URL", "Canonical", "Issue", "Detail", "Status", "Canonical Status", "Depth", "External"},
                    canonicalRows(src.CanonicalIssues)});
  sheets.push_back({"Hreflang",
                    {"URL", "Hreflang URL", "Lang", "Issue", "Detail", "Status", "Target Status", "Depth"},
                    hreflangRows(src.HreflangIssues)});
  sheets.push_back({"Sitemap", {"URL", "Issue", "Detail", "Status", "Depth", "In Crawl", "In Sitemap"},
                    sitemapIssueRows(src.SitemapIssues)});
  sheets.push_back({"PageSpeed", {"Metric", "Value"}, pageSpeedRows(src.Site)});
  if (!src.External.empty()) sheets.push_back({"External", pageCols, pageRows(sheetful(src.External))});
  if (!src.RedirectIssues.empty()) {
    sheets.push_back({"Redirect Chains",
                      {"URL", "Final URL", "Issue", "Detail", "Chain", "Status", "Final Status", "Depth"},
                      redirectRows(src.RedirectIssues)});
  }
  return sheets;
}

Error exportAuditXLSX(const std::string& path, const workbookSource& src) {
  return writeWorkbookXLSX(path, buildAuditWorkbookSheets(src));
}

}  // namespace zv
