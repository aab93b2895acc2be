/*
 * Writes crawl results to files: pages, links, issue tables, the issue library, comparisons and
 * PageSpeed scores as CSV, and pages also as JSON. Page and link exports put cells straight into a
 * csvBuffer, while the smaller tables build lists of cells for exportIssueCSV. Either way the text
 * is completed in memory before the file is written, and the write's error is returned. Headers
 * and cells are matched by position alone, so a column must be added or moved in both places.
 */
#include "storage/exports.h"

#include "base/strfmt.h"
#include "base/utf8.h"
#include "state/types_json.h"
#include "storage/csv.h"
#include "storage/file_io.h"

namespace zv {

namespace {

// The separator goes between parts only: an empty list gives an empty string, and a single part
// comes back unchanged. Parts are not escaped, so one that contains the separator can't be told
// apart afterwards.
std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// A chain of a, b and c reads "a -> b -> c" in one cell.
std::string chainText(const std::vector<std::string>& chain) { return joined(chain, " -> "); }

// Evidence as compact JSON with sorted keys; a missing map gives "null".
std::string evidenceText(const nlohmann::json& evidence) { return json::toJSON(evidence); }

}  // namespace

// One row per page, in the order given. The 36 headers and the 36 cell calls below must stay in
// step, since nothing checks that they agree.
Error exportCSV(const std::string& path, const std::vector<PageResult>& rows) {
  static const char* headers[] = {
      "URL", "Status", "Reason", "Content Type", "Title", "Description", "H1", "H2 Count", "Indexed",
      "Canonical", "rel prev", "rel next", "Hreflang", "AMP", "Robots Tag", "Meta Refresh",
      "HTTP Refresh", "HSTS", "CSP", "X-Frame-Options", "X-Content-Type-Options", "Referrer-Policy",
      "Mixed Content", "Insecure Forms", "Words", "Readability", "Images", "Images Missing Alt",
      "Inlinks", "Outlinks", "External Outlinks", "URL Issues", "Content Hash", "Text Hash", "Load ms",
      "Size bytes"};
  csvBuffer buf;
  // A size guess to avoid repeated growth, not a limit: 1000 pages reserve 512 + 768000 = 768512
  // bytes, and longer rows still fit because the string grows.
  buf.reserve(512 + rows.size() * 768);
  for (const char* h : headers) buf.cell(h);
  buf.endRow();
  for (const PageResult& p : rows) {
    buf.cell(p.URL);
    buf.cell(csvValue(p.Status));
    buf.cell(p.ErrorText);
    buf.cell(p.ContentType);
    buf.cell(p.Title);
    buf.cell(p.Desc);
    buf.cell(p.H1);
    buf.cell(csvValue(p.H2Count));
    buf.cell(p.Indexed);
    buf.cell(p.Canonical);
    buf.cell(p.RelPrev);
    buf.cell(p.RelNext);
    buf.cell(p.Hreflang);
    buf.cell(p.AMPHTML);
    buf.cell(p.RobotsTag);
    buf.cell(p.MetaRefresh);
    buf.cell(p.HTTPRefresh);
    buf.cell(p.HSTS);
    buf.cell(p.CSP);
    buf.cell(p.XFrame);
    buf.cell(p.XContent);
    buf.cell(p.Referrer);
    buf.cell(csvValue(p.MixedContent));
    buf.cell(csvValue(p.InsecureForms));
    buf.cell(csvValue(p.WordCount));
    // Rounded to a whole number, so 61.7 is written as "62".
    buf.cell(strf("%.0f", p.Readability));
    buf.cell(csvValue(p.ImgCount));
    buf.cell(csvValue(p.ImgNoAlt));
    buf.cell(csvValue(p.Inlinks));
    buf.cell(csvValue(p.Links));
    // The cast picks the int64_t overload; an unsigned size matches no csvValue overload exactly
    // and the call would be ambiguous.
    buf.cell(csvValue(static_cast<int64_t>(p.ExternalOut.size())));
    // All of a page's URL issues share one cell, so the column count doesn't depend on how many
    // there are.
    buf.cell(joined(p.URLIssues, "|"));
    buf.cell(p.ContentHash);
    buf.cell(p.TextHash);
    buf.cell(csvValue(p.LoadTime));
    buf.cell(csvValue(p.Size));
    buf.endRow();
  }
  return buf.writeTo(path);
}

// One row per link record, with 20 headers matched by 20 cells in the same order. Flags are
// written as "true" or "false" and numbers in decimal, through csvValue.
Error exportLinksCSV(const std::string& path, const std::vector<LinkRecord>& rows) {
  static const char* headers[] = {
      "Source URL", "Destination URL", "Normalized Destination URL", "Anchor", "Image Alt", "Text", "Rel",
      "Type", "Source Status", "Target Status", "Status", "Source Depth", "Target Depth", "Depth",
      "Internal", "Nofollow", "Sponsored", "UGC", "From JS", "Source Title"};
  csvBuffer buf;
  // Half the per-row guess of the page export, as link rows have fewer columns.
  buf.reserve(512 + rows.size() * 384);
  for (const char* h : headers) buf.cell(h);
  buf.endRow();
  for (const LinkRecord& l : rows) {
    buf.cell(l.Source);
    buf.cell(l.Target);
    buf.cell(l.NormalizedTarget);
    buf.cell(l.Anchor);
    buf.cell(l.ImageAlt);
    buf.cell(l.Text);
    buf.cell(l.Rel);
    buf.cell(l.Type);
    buf.cell(csvValue(l.SourceStatus));
    buf.cell(csvValue(l.TargetStatus));
    buf.cell(csvValue(l.Status));
    buf.cell(csvValue(l.SourceDepth));
    buf.cell(csvValue(l.TargetDepth));
    buf.cell(csvValue(l.Depth));
    buf.cell(csvValue(l.IsInternal));
    buf.cell(csvValue(l.Nofollow));
    buf.cell(csvValue(l.Sponsored));
    buf.cell(csvValue(l.UGC));
    buf.cell(csvValue(l.FromJS));
    buf.cell(l.SourceTitle);
    buf.endRow();
  }
  return buf.writeTo(path);
}

Error exportRedirectIssuesCSV(const std::string& path, const std::vector<RedirectIssue>& rows) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  for (const auto& r : rows) {
    // The order here must match the header list below: exportIssueCSV writes the cells as given
    // and doesn't compare their number with the headers.
    cells.push_back({r.URL, r.FinalURL, r.Issue, r.Detail, chainText(r.Chain), csvValue(r.Status),
                     csvValue(r.FinalStatus), csvValue(r.Depth)});
  }
  return exportIssueCSV(path, {"URL", "Final URL", "Issue", "Detail", "Chain", "Status", "Final Status", "Depth"},
                        cells);
}

Error exportCanonicalIssuesCSV(const std::string& path, const std::vector<CanonicalIssue>& rows) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  for (const auto& r : rows) {
    // The same layout as the redirect table, with the canonical address and status in place of the
    // final ones, and one more column for whether the canonical is external.
    cells.push_back({r.URL, r.CanonicalURL, r.Issue, r.Detail, chainText(r.Chain), csvValue(r.Status),
                     csvValue(r.CanonicalStatus), csvValue(r.Depth), csvValue(r.External)});
  }
  return exportIssueCSV(path,
                        {"URL", "Canonical URL", "Issue", "Detail", "Chain", "Status", "Canonical Status",
                         "Depth", "External"},
                        cells);
}

Error exportHreflangIssuesCSV(const std::string& path, const std::vector<HreflangIssue>& rows) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  for (const auto& r : rows) {
    // The language sits between the two addresses and the issue; there is no chain column in this
    // table.
    cells.push_back({r.URL, r.HreflangURL, r.Lang, r.Issue, r.Detail, csvValue(r.Status),
                     csvValue(r.TargetStatus), csvValue(r.Depth)});
  }
  return exportIssueCSV(
      path, {"URL", "Hreflang URL", "Lang", "Issue", "Detail", "Status", "Target Status", "Depth"}, cells);
}

Error exportSitemapIssuesCSV(const std::string& path, const std::vector<SitemapIssue>& rows) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  for (const auto& r : rows) {
    // The last two cells tell whether the address was found in the crawl and in the sitemap, as
    // "true" or "false".
    cells.push_back({r.URL, r.Issue, r.Detail, csvValue(r.Status), csvValue(r.Depth), csvValue(r.InCrawl),
                     csvValue(r.InSitemap)});
  }
  return exportIssueCSV(path, {"URL", "Issue", "Detail", "Status", "Depth", "In Crawl", "In Sitemap"}, cells);
}

// Says in words how much of the site an issue covers. With a count of 12, the scope "site" gives
// the whole-site text without a number, "site_configuration" gives one setting and 12 pages, and
// anything else gives just 12 pages.
std::string issueCoverageText(const IssueRecord& r) {
  const long long count = static_cast<long long>(r.Count);
  // Evidence may be null or lack a text scope; both checks come before get_ref, which throws on a
  // value of another type. Such records fall through to the plain page count.
  if (r.Evidence.is_object()) {
    auto it = r.Evidence.find("scope");
    if (it != r.Evidence.end() && it->is_string()) {
      const std::string& scope = it->get_ref<const std::string&>();
      if (scope == "site") return "Весь сайт";
      if (scope == "site_configuration") return strf("1 настройка; %lld страниц", count);
    }
  }
  return strf("%lld страниц", count);
}

Error exportIssuesLibraryCSV(const std::string& path, const std::vector<IssueRecord>& rows) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  for (const auto& r : rows) {
    // The addresses are put one per line inside a single cell, which the quoting allows. The count
    // is taken from the record, not from the length of that list.
    cells.push_back({r.Code, r.Severity, r.Title, r.Description, r.HowToFix, issueCoverageText(r),
                     csvValue(r.Count), joined(r.URLs, "\n"), r.Source, evidenceText(r.Evidence), r.ReportText});
  }
  return exportIssueCSV(path,
                        {"Код", "Важность", "Проблема", "Описание", "Что исправить", "Охват", "Затронуто URL",
                         "URL", "Раздел", "Доказательства", "Текст для отчёта"},
                        cells);
}

Error exportCompareCSV(const std::string& path, const std::vector<CompareRow>& rows) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  for (const auto& r : rows) cells.push_back({r.URL, r.Change, r.Field, r.Before, r.After, r.Severity});
  return exportIssueCSV(path, {"URL", "Change", "Field", "Before", "After", "Severity"}, cells);
}

// One filled status or error, or one non-zero performance score, is enough for a row. The SEO
// score alone is not.
bool hasPageSpeedRow(const SiteInfo& si) {
  return !utf8::isBlank(si.PSStatus) || si.PSPerformance != 0 || si.PSMobilePerformance != 0 || !utf8::isBlank(si.PSError);
}

Error exportPageSpeedCSV(const std::string& path, const SiteInfo& si) {
  // Zero becomes an empty cell, so a score of 87 is written as "87" and a score of 0 leaves a
  // blank.
  auto score = [](int64_t v) { return v ? csvValue(v) : std::string(); };
  std::vector<std::vector<std::string>> cells;
  // Without results the file is still written, with its header row alone.
  if (hasPageSpeedRow(si)) {
    // PSPerformance is the desktop score, so it follows the mobile one to match the headers.
    cells.push_back({si.BaseURL, score(si.PSMobilePerformance), score(si.PSPerformance), score(si.PSSEO), si.PSError});
  }
  return exportIssueCSV(path, {"Address", "Mobile Performance", "Desktop Performance", "SEO", "Error"}, cells);
}

// Writes the page records as indented JSON ending in a newline. Texts go out without the CSV
// formula guard or byte-order mark.
Error exportJSON(const std::string& path, const std::vector<PageResult>& rows) {
  std::string text = json::toJSON(rows, /*indent=*/true);
  text += '\n';
  return writeWholeFile(path, text, 0666);
}

}  // namespace zv
