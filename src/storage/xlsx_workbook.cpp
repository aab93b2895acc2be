/*
 * Turns one crawl into the ordered sheets of the audit workbook and hands them to
 * writeWorkbookXLSX. crawlOf wraps either kind of source in small adaptors with the same calls, so
 * auditSheets and summaryRowsOf are written once as templates. auditSheets counts equal titles,
 * descriptions and hashes over the internal pages first, then goes through the pages again to pick
 * the rows of the filtered sheets, which are held as finished text. The Internal, External and
 * Links sheets carry a function that makes a row on demand, so the source must stay alive and
 * unchanged until writing ends. Cells meet their headers by position only.
 */
#include "storage/xlsx_workbook.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "base/utf8.h"
#include "state/security.h"
#include "storage/csv.h"

namespace zv {

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The page and link lists of the two kinds of source, read through one form: size(), page(i)
// and inlinks(i) as page rows give them, and link(i, scratch) for a record.
struct PageVector {
  const std::vector<PageResult>* pages;
  size_t size() const { return pages->size(); }
  const PageResult& page(size_t i) const { return (*pages)[i]; }
  int64_t inlinks(size_t i) const { return (*pages)[i].Inlinks; }
};
struct PageRowsOf {
  const PageRows* rows;
  size_t size() const { return rows->size(); }
  const PageResult& page(size_t i) const { return rows->page(i); }
  // The count comes from the row list, not from page(i).Inlinks, so code that works on both kinds
  // of source must ask for inlinks(i) and pass it to the two-argument pageRow.
  int64_t inlinks(size_t i) const { return rows->inlinks(i); }
};
struct LinkVector {
  const std::vector<LinkRecord>* links;
  size_t size() const { return links->size(); }
  const LinkRecord& link(size_t i, LinkRecord&) const { return (*links)[i]; }
};
struct LinkListOf {
  const LinkList::View* links;
  size_t size() const { return links->size(); }
  // The result is scratch itself, overwritten by the next read: take what is needed from one link
  // before asking for another.
  const LinkRecord& link(size_t i, LinkRecord& scratch) const {
    links->read(i, scratch);
    return scratch;
  }
};

// One crawl as the sheets read it.
template <class PageSource, class LinkSource>
struct CrawlOf {
  // Only references and pointers are held here, so building a CrawlOf copies no crawl data. It
  // lasts just for the call that builds the sheets, and a row maker that runs later must therefore
  // copy the adaptor it needs and not refer to this object.
  const SiteInfo& Site;
  PageSource Internal, External;
  LinkSource Links;
  const std::vector<IssueRecord>& Issues;
  const std::vector<RedirectIssue>& RedirectIssues;
  const std::vector<CanonicalIssue>& CanonicalIssues;
  const std::vector<HreflangIssue>& HreflangIssues;
  const std::vector<SitemapIssue>& SitemapIssues;
};

CrawlOf<PageVector, LinkVector> crawlOf(const workbookSource& s) {
  return {s.Site,   {&s.Internal},    {&s.External},       {&s.Links},          s.Issues,
          s.RedirectIssues, s.CanonicalIssues, s.HreflangIssues, s.SitemapIssues};
}
// The members of workbookView are references, so the addresses taken are those of the lists
// themselves. The row makers thus depend on those lists and not on the view object that named
// them.
CrawlOf<PageRowsOf, LinkListOf> crawlOf(const workbookView& s) {
  return {s.Site,   {&s.Internal},    {&s.External},       {&s.Links},          s.Issues,
          s.RedirectIssues, s.CanonicalIssues, s.HreflangIssues, s.SitemapIssues};
}

// The order is that of the cells in pageRow, and nothing checks the two against each other: a
// column added here needs its cell at the same place there, or the later columns shift under wrong
// headings.
const std::vector<std::string>& pageHeaders() {
  static const std::vector<std::string> headers = {
      "URL",   "Status",  "Redirect To", "Title",    "Title Len", "Description", "Desc Len",
      "H1",    "H2 Count", "H3 Count",   "Indexed",  "Depth",     "Inlinks",     "Outlinks",
      "Load ms", "Size bytes", "Canonical", "Content Type", "In Sitemap"};
  return headers;
}

// The overloads take int64_t and bool exactly. An int or size_t argument converts equally well to
// both and does not compile, which is why list sizes go through std::to_string.
std::string text(int64_t v) { return csvValue(v); }
std::string text(bool v) { return csvValue(v); }
// Counts with the same function as listedText, so the length shown in the Titles and Descriptions
// sheets is the one the limits were tested on.
std::string runes(std::string_view s) { return std::to_string(utf8::runeCount(s)); }

// The separator goes only between parts: no parts give an empty text, one part stands alone, and
// an empty part still keeps its separators.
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
  // "text/html; charset=utf-8" gives "text/html"; a type without a semicolon comes back whole.
  const size_t semi = type.find(';');
  return semi == std::string::npos ? type : type.substr(0, semi);
}

// Exact-text counts of the internal pages' non-empty titles, descriptions and content hashes.
struct PageCounts {
  // The keys are views into the pages' own strings, so no text is copied, but the pages must stay
  // in place for as long as the counts are used. Texts differing only in case or spacing count as
  // different.
  std::unordered_map<std::string_view, int64_t> titles, descs, hashes;

  template <class Pages>
  explicit PageCounts(const Pages& pages) {
    titles.reserve(pages.size());
    descs.reserve(pages.size());
    hashes.reserve(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      const PageResult& p = pages.page(i);
      if (!p.Title.empty()) ++titles[p.Title];
      if (!p.Desc.empty()) ++descs[p.Desc];
      if (!p.ContentHash.empty()) ++hashes[p.ContentHash];
    }
  }
  // An empty text was never counted and gives 0, so pages without a title are not taken for
  // duplicates of one another.
  static int64_t of(const std::unordered_map<std::string_view, int64_t>& table, const std::string& key) {
    if (key.empty()) return 0;
    auto it = table.find(key);
    return it == table.end() ? 0 : it->second;
  }
};

// Whether a text of this many characters lies outside [minLen, maxLen] or is missing or shared.
bool listedText(const std::string& s, size_t minLen, size_t maxLen, int64_t count) {
  // A missing text is listed whatever the limits are. Both limits are themselves allowed: with 10
  // and 70, a unique title of 9 or 71 characters is listed and one of 10 or 70 is not, while a
  // title found on two pages is listed at any length.
  if (s.empty()) return true;
  const size_t n = utf8::runeCount(s);
  return n < minLen || n > maxLen || count > 1;
}

// The last cell is made from reportSecurityFindings, whereas auditSheets chooses the pages with
// pageSecurityFindings. Whether a page is listed and what its findings cell says are thus decided
// by two separate calls.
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

// A sheet whose rows are made while it is written: at most as many as a sheet holds.
workbookSheet madeSheet(std::string name, std::vector<std::string> headers, size_t rows,
                        std::function<void(size_t, std::vector<std::string>&)> make) {
  // Rows stays empty because rowCount and row go by the maker once it is set. With 2,000,000 links
  // the sheet asks for rows 0 to 1,048,574 and the rest are never made.
  workbookSheet sheet{std::move(name), std::move(headers), {}, std::min(rows, kXLSXMaxDataRows), std::move(make)};
  return sheet;
}

template <class Pages>
workbookSheet pageSheet(std::string name, Pages pages) {
  // The adaptor is captured by value, which copies a pointer and not the pages.
  return madeSheet(std::move(name), pageHeaders(), pages.size(),
                   [pages](size_t i, std::vector<std::string>& row) { row = pageRow(pages.page(i), pages.inlinks(i)); });
}

std::vector<std::string> linkRow(const LinkRecord& l) {
  return {l.Source, l.Target, l.Anchor, l.Rel, l.Type, text(l.Status), text(l.SourceStatus),
          text(l.TargetStatus), text(l.SourceDepth), text(l.TargetDepth), text(l.IsInternal),
          text(l.Nofollow), l.SourceTitle};
}

}  // namespace

// For pages that carry their own inlink count; with page rows, use the form below.
std::vector<std::string> pageRow(const PageResult& p) { return pageRow(p, p.Inlinks); }

std::vector<std::string> pageRow(const PageResult& p, int64_t inlinks) {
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
          text(inlinks),
          text(p.Links),
          text(p.LoadTime),
          text(p.Size),
          p.Canonical,
          contentTypeHead(p.ContentType),
          text(p.InSitemap)};
}

namespace {

// The counts go by status range and not by sheet: a 403 and a 404 make "4xx" 2, though the sheet
// "404" gets only one of them. A page can raise several counts, for example one with status 404
// and no title.
template <class Crawl>
Rows summaryRowsOf(const Crawl& src) {
  int64_t c4xx = 0, c5xx = 0, redirects = 0, noTitle = 0, noDesc = 0, noH1 = 0, noAlt = 0;
  for (size_t i = 0; i < src.Internal.size(); ++i) {
    const PageResult& p = src.Internal.page(i);
    if (p.Status >= 400 && p.Status <= 499) ++c4xx;
    // There is no upper limit here, nor in the "500" sheet, so the two agree for any status from
    // 500 up.
    if (p.Status >= 500) ++c5xx;
    if (p.Status >= 300 && p.Status <= 399) ++redirects;
    if (p.Title.empty()) ++noTitle;
    if (p.Desc.empty()) ++noDesc;
    if (p.H1.empty()) ++noH1;
    // Adds up images, while the other counters count pages: two pages with 3 and 4 such images
    // give 7.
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

}  // namespace

Rows summaryRows(const workbookSource& src) { return summaryRowsOf(crawlOf(src)); }

// The scores are numbers turned into text; the timings, such as LCP, are texts already and pass
// through as stored.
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

Rows linkRows(const std::vector<LinkRecord>& rows) {
  Rows out;
  out.reserve(rows.size());
  for (const LinkRecord& l : rows) out.push_back(linkRow(l));
  return out;
}

// One row per issue, with its addresses on separate lines of a single cell. The writer cuts a cell
// at 32,767 units, so with addresses of 40 characters, 41 with the line break, about 799 fit
// whole; the Count cell comes from the record and is not affected.
Rows issueRows(const std::vector<IssueRecord>& rows) {
  Rows out;
  out.reserve(rows.size());
  for (const IssueRecord& r : rows) {
    out.push_back({r.Code, r.Severity, r.Title, text(r.Count), r.Source, r.Description, r.HowToFix,
                   joined(r.URLs, "\n")});
  }
  return out;
}

// The hops of a chain share one cell, as in "a -> b -> c", so a chain of any length stays one row.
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

namespace {

template <class Crawl>
std::vector<workbookSheet> auditSheets(const Crawl& src) {
  // Must be complete before the loop below, since the first page of a group of duplicates can only
  // be recognised once the later ones have been counted.
  const PageCounts counts(src.Internal);

  Rows titles, descs, h1, h2, images, dupes, security;
  // The tests are independent, so one page can be listed in several sheets, in crawl order in
  // each.
  for (size_t i = 0; i < src.Internal.size(); ++i) {
    const PageResult& p = src.Internal.page(i);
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
    // Pages without images are left out, but a page is listed even when none of its images lacks
    // an alt text.
    if (p.ImgCount > 0 || p.ImgNoAlt > 0) {
      images.push_back({p.URL, text(p.Status), text(p.ImgCount), text(p.ImgNoAlt), p.OGImage});
    }
    const int64_t hashCount = PageCounts::of(counts.hashes, p.ContentHash);
    // Each page of a group gets its own row with the size of the whole group: three pages with the
    // same hash give three rows showing 3. The rows are not grouped, so members of a group can lie
    // apart.
    if (!p.ContentHash.empty() && hashCount > 1) {
      dupes.push_back({p.URL, text(p.Status), p.Title, p.ContentHash, text(hashCount)});
    }
    if (!pageSecurityFindings(p).empty()) security.push_back(securityRow(p));
  }

  Rows notFound, redirects, serverErrors;
  for (size_t i = 0; i < src.Internal.size(); ++i) {
    const PageResult& p = src.Internal.page(i);
    if (p.Status == 404) notFound.push_back(pageRow(p, src.Internal.inlinks(i)));
    // Takes the whole range from 300 to 399, so a 307 or 308 is listed too, in line with the
    // "Redirects" count of the summary.
    if (p.Status >= 300 && p.Status <= 399) redirects.push_back(pageRow(p, src.Internal.inlinks(i)));
    if (p.Status >= 500) serverErrors.push_back(pageRow(p, src.Internal.inlinks(i)));
  }

  const std::vector<std::string>& pageCols = pageHeaders();
  std::vector<workbookSheet> sheets;
  // Room for the 18 fixed sheets and the two optional ones.
  sheets.reserve(20);
  sheets.push_back({"Summary", {"Metric", "Value"}, summaryRowsOf(src)});
  sheets.push_back(pageSheet("Internal", src.Internal));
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
  // The maker owns one record that is filled again for each row, hence mutable. linkRow copies the
  // texts into cells before the next read replaces them. Because that record is shared between
  // calls, rows must be made one after another and not from several threads at once.
  sheets.push_back(madeSheet("Links",
                             {"Source", "Target", "Anchor", "Rel", "Type", "Status", "Source Status", "Target Status",
                              "Source Depth", "Target Depth", "Internal", "Nofollow", "Source Title"},
                             src.Links.size(), [links = src.Links, scratch = LinkRecord()](
                                                   size_t i, std::vector<std::string>& row) mutable {
                               row = linkRow(links.link(i, scratch));
                             }));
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
  // The optional sheets come last, so the positions of the fixed ones do not depend on the crawl.
  if (src.External.size() > 0) sheets.push_back(pageSheet("External", src.External));
  if (!src.RedirectIssues.empty()) {
    sheets.push_back({"Redirect Chains",
                      {"URL", "Final URL", "Issue", "Detail", "Chain", "Status", "Final Status", "Depth"},
                      redirectRows(src.RedirectIssues)});
  }
  return sheets;
}

}  // namespace

std::vector<workbookSheet> buildAuditWorkbookSheets(const workbookSource& src) { return auditSheets(crawlOf(src)); }
std::vector<workbookSheet> buildAuditWorkbookSheets(const workbookView& src) { return auditSheets(crawlOf(src)); }

Error exportAuditXLSX(const std::string& path, const workbookSource& src) {
  // The sheets are a temporary, which selects the overload that frees each sheet's rows once its
  // worksheet is in the archive. Keeping them in a named variable without std::move would hold all
  // the finished rows until the end. The row makers read src during this call, so it need only
  // last until the call returns.
  return writeWorkbookXLSX(path, buildAuditWorkbookSheets(src));
}

Error exportAuditXLSX(const std::string& path, const workbookView& src) {
  return writeWorkbookXLSX(path, buildAuditWorkbookSheets(src));
}

}  // namespace zv
