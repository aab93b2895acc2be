// JSON forms of the shared records. Each record's fields are listed once, in the order in which
// they are written, by a describe() function; the writer and the readers walk that list.

#include <limits>
#include <stdexcept>

#include "state/types_json.h"

#include "state/record_fields.h"

namespace zv::json {

namespace {

// Short names that keep the field lists below readable. A field marked O may be missing from the
// JSON; the readers leave a missing field at its default, so it comes back with the empty value it
// had.
constexpr Emit A = Emit::Always;
constexpr Emit O = Emit::OmitEmpty;
constexpr Emit N = Emit::NullIfEmpty;

// Passed to describe() to write a record: it receives each listed field in turn and hands it to
// the writer with its key and its rule for empty values.
struct FieldWriter {
  Writer& w;
  template <class T>
  void operator()(std::string_view k, const T& v, Emit e) {
    w.field(k, v, e);
  }
};

// Passed to describe() to fill a record from a parsed JSON tree. The Emit rule matters to writing
// alone and is ignored.
struct FieldReader {
  const nlohmann::json& obj;
  template <class T>
  void operator()(std::string_view k, T& v, Emit) {
    // A missing key leaves the field untouched, so the caller must have reset the record first.
    // Unknown keys in the JSON are never looked at.
    auto it = obj.find(k);
    // The overload follows from the field's type, so a nested record such as SiteInfo's
    // SitemapDiscovery is read through its own field list.
    if (it != obj.end()) fromJSON(*it, v);
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Field lists

template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, PageResult>
void describe(V& f, R& p) {
  // R is deduced as const PageResult for writing and as PageResult for reading, which lets one
  // list serve both directions; the constraint picks this overload for either. The calls run in
  // the order of the output, and the keys are the stored format: renaming one makes older data
  // read back as a default.
  f("url", p.URL, A);
  f("status", p.Status, A);
  f("redirect_to", p.RedirectTo, A);
  f("crawl_depth", p.Depth, A);
  f("parent_url", p.ParentURL, O);
  f("discovered_from", p.DiscoveredFrom, O);
  f("crawl_path", p.CrawlPath, O);
  f("link_score", p.LinkScore, O);
  f("title", p.Title, A);
  f("description", p.Desc, A);
  f("h1", p.H1, A);
  f("h2_count", p.H2Count, A);
  f("h3_count", p.H3Count, A);
  f("content_type", p.ContentType, A);
  f("indexed", p.Indexed, A);
  f("links_count", p.Links, A);
  f("is_external", p.IsExternal, A);
  f("in_sitemap", p.InSitemap, A);
  f("load_time_ms", p.LoadTime, A);
  f("size_bytes", p.Size, A);
  f("body_truncated", p.BodyTruncated, O);
  f("canonical", p.Canonical, A);
  f("canonical_links", p.CanonicalLinks, O);
  f("og_title", p.OGTitle, A);
  f("og_desc", p.OGDesc, A);
  f("og_image", p.OGImage, A);
  f("og_type", p.OGType, A);
  f("lang", p.Lang, A);
  f("charset", p.Charset, A);
  f("viewport", p.Viewport, A);
  f("has_schema", p.HasSchema, A);
  f("schema_types", p.SchemaTypes, A);
  f("has_favicon", p.HasFavicon, A);
  f("img_count", p.ImgCount, A);
  f("img_no_alt", p.ImgNoAlt, A);
  f("word_count", p.WordCount, A);
  f("is_https", p.IsHTTPS, A);
  f("inlinks_count", p.Inlinks, A);
  // The fields from here to "rendered_screenshot" are the heavy ones named again by key in
  // kHeavyPageFields. A key changed here must be changed there too, and the field must stay marked
  // O, or the light row will start to carry it.
  f("outlinks", p.Outlinks, O);
  f("external_links", p.ExternalOut, O);
  f("resources", p.Resources, O);
  f("header_text", p.HeaderText, O);
  f("cookies_text", p.CookiesText, O);
  f("source_snippet", p.SourceHTML, O);
  f("raw_html_path", p.RawHTMLPath, O);
  f("rendered_html_snippet", p.RenderedHTML, O);
  f("rendered_html_path", p.RenderedPath, O);
  f("rendered_screenshot", p.Screenshot, O);
  f("text_snippet", p.TextSnippet, O);
  f("custom_matches", p.CustomHits, O);
  f("custom_extracts", p.CustomData, O);
  f("error_text", p.ErrorText, O);
  f("rel_prev", p.RelPrev, O);
  f("rel_next", p.RelNext, O);
  f("hreflang", p.Hreflang, O);
  f("amphtml", p.AMPHTML, O);
  f("meta_refresh", p.MetaRefresh, O);
  f("http_refresh", p.HTTPRefresh, O);
  f("robots_tag", p.RobotsTag, O);
  f("csp", p.CSP, O);
  f("hsts", p.HSTS, O);
  f("x_frame_options", p.XFrame, O);
  f("x_content_type_options", p.XContent, O);
  f("referrer_policy", p.Referrer, O);
  f("mixed_content_count", p.MixedContent, O);
  f("insecure_forms", p.InsecureForms, O);
  f("content_hash", p.ContentHash, O);
  f("text_hash", p.TextHash, O);
  f("readability", p.Readability, O);
  f("url_issues", p.URLIssues, O);
  f("js_only_links", p.JSOnlyLinks, O);
  f("redirect_chain", p.RedirectChain, O);
  f("redirect_loop", p.RedirectLoop, O);
  f("canonical_chain", p.CanonicalChain, O);
  f("canonical_loop", p.CanonicalLoop, O);
  f("canonical_issues", p.CanonicalIssues, O);
  f("hreflang_issues", p.HreflangIssues, O);
  f("sitemap_issues", p.SitemapIssues, O);
}

// The addresses of these fields also matter: the stored-link writer and LinkViewFields recognise a
// field by comparing pointers into a LinkRecord, so pass the members themselves and not
// temporaries.
template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, LinkRecord>
void describe(V& f, R& l) {
  f("source", l.Source, A);
  f("source_url", l.SourceURL, O);
  f("target", l.Target, A);
  f("target_url", l.TargetURL, O);
  f("normalized_target_url", l.NormalizedTarget, O);
  f("anchor", l.Anchor, A);
  f("image_alt", l.ImageAlt, O);
  f("text", l.Text, O);
  f("rel", l.Rel, A);
  f("type", l.Type, A);
  f("link_type", l.LinkType, O);
  f("status", l.Status, O);
  f("source_status", l.SourceStatus, O);
  f("target_status", l.TargetStatus, O);
  // The key is "depth" here, while the page row and the issue records use "crawl_depth".
  f("depth", l.Depth, A);
  f("source_depth", l.SourceDepth, O);
  f("target_depth", l.TargetDepth, O);
  f("is_internal", l.IsInternal, A);
  f("nofollow", l.Nofollow, O);
  f("sponsored", l.Sponsored, O);
  f("ugc", l.UGC, O);
  f("from_js", l.FromJS, O);
  f("source_title", l.SourceTitle, O);
}

template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, MetaTag>
void describe(V& f, R& m) {
  f("name", m.Name, A);
  f("content", m.Content, A);
}

// The keys are camelCase, unlike the snake_case of the other records, and do not simply follow the
// member names: CrawlDelayMS is "crawlDelayMs" and CrawlCSS is "crawlCss". All fields are marked
// A, so a saved set of settings is complete.
template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, CrawlParams>
void describe(V& f, R& c) {
  f("url", c.URL, A);
  f("listMode", c.ListMode, A);
  f("urlList", c.URLList, A);
  f("maxPages", c.MaxPages, A);
  f("maxDepth", c.MaxDepth, A);
  f("workers", c.Workers, A);
  f("useSitemap", c.UseSitemap, A);
  f("collectExt", c.CollectExt, A);
  f("uniqueChecked", c.UniqueChecked, A);
  f("uniquePercent", c.UniquePercent, A);
  f("contentWatchKey", c.ContentWatchKey, A);
  f("pageSpeedKey", c.PageSpeedKey, A);
  f("customSearch", c.CustomSearch, A);
  f("customExtract", c.CustomExtract, A);
  f("includePattern", c.IncludePattern, A);
  f("excludePattern", c.ExcludePattern, A);
  f("userAgent", c.UserAgent, A);
  f("customHeaders", c.CustomHeaders, A);
  f("timeoutSec", c.TimeoutSec, A);
  f("crawlDelayMs", c.CrawlDelayMS, A);
  f("crawlOutsideStartFolder", c.CrawlOutsideStartFolder, A);
  f("crawlAllSubdomains", c.CrawlAllSubdomains, A);
  f("ignoreUrlParams", c.IgnoreURLParams, A);
  f("removeUrlParams", c.RemoveURLParams, A);
  f("ignoreFragments", c.IgnoreFragments, A);
  f("respectRobots", c.RespectRobots, A);
  f("crawlImages", c.CrawlImages, A);
  f("crawlCss", c.CrawlCSS, A);
  f("crawlJs", c.CrawlJS, A);
  f("crawlPdf", c.CrawlPDF, A);
  f("userAgentPreset", c.UserAgentPreset, A);
  f("storeImages", c.StoreImages, A);
  f("storeCss", c.StoreCSS, A);
  f("storeJs", c.StoreJS, A);
  f("storeHtml", c.StoreHTML, A);
  f("renderJs", c.RenderJS, A);
  f("renderShots", c.RenderShots, A);
}

template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, SitemapDiscoveryError>
void describe(V& f, R& e) {
  f("url", e.URL, O);
  f("stage", e.Stage, A);
  f("message", e.Message, A);
}

template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, SitemapDiscoveryLimit>
void describe(V& f, R& l) {
  f("kind", l.Kind, A);
  f("url", l.URL, O);
  f("limit", l.Limit, A);
  f("observed", l.Observed, O);
  f("occurrences", l.Occurrences, A);
}

// Errors and Limits are lists of records, whose elements are written and read through the two
// field lists above.
template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, SitemapDiscoveryMetadata>
void describe(V& f, R& m) {
  f("partial", m.Partial, A);
  f("robots_url", m.RobotsURL, O);
  f("robots_found", m.RobotsFound, A);
  f("robots_sitemaps", m.RobotsSitemaps, O);
  f("fallback_used", m.FallbackUsed, A);
  f("documents_requested", m.DocumentsRequested, A);
  f("documents_parsed", m.DocumentsParsed, A);
  f("visited_documents", m.VisitedDocuments, A);
  f("skipped_visited", m.SkippedVisited, A);
  f("cycles_detected", m.CyclesDetected, A);
  f("max_depth_reached", m.MaxDepthReached, A);
  f("bytes_read", m.BytesRead, A);
  f("wire_bytes_read", m.WireBytesRead, A);
  f("robots_bytes_read", m.RobotsBytesRead, A);
  f("errors", m.Errors, O);
  f("errors_omitted", m.ErrorsOmitted, O);
  f("limits", m.Limits, O);
}

template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, SiteInfo>
void describe(V& f, R& s) {
  f("base_url", s.BaseURL, A);
  f("title", s.Title, A);
  f("description", s.Desc, A);
  f("lang", s.Lang, A);
  f("charset", s.Charset, A);
  f("viewport", s.Viewport, A);
  f("is_https", s.IsHTTPS, A);
  f("has_favicon", s.HasFavicon, A);
  f("has_schema", s.HasSchema, A);
  f("schema_types", s.SchemaTypes, A);
  f("og_title", s.OGTitle, A);
  f("og_desc", s.OGDesc, A);
  f("og_image", s.OGImage, A);
  f("og_type", s.OGType, A);
  f("canonical", s.Canonical, A);
  f("robots_exists", s.RobotsExists, A);
  f("robots_content", s.RobotsContent, A);
  // The lists marked N keep their key and become null when empty, while "indexing_block_reason"
  // further down is dropped instead. Code that reads this JSON has to accept both forms.
  f("robots_issues", s.RobotsIssues, N);
  f("sitemap_exists", s.SitemapExists, A);
  f("sitemap_count", s.SitemapCount, A);
  f("sitemap_discovery", s.SitemapDiscovery, A);
  f("crawl_coverage_expected", s.CrawlCoverageExpected, O);
  f("crawl_coverage_crawled", s.CrawlCoverageCrawled, O);
  f("crawl_coverage_missing", s.CrawlCoverageMissing, O);
  f("crawl_coverage_percent", s.CrawlCoveragePercent, O);
  f("crawl_coverage_incomplete", s.CrawlCoverageIncomplete, O);
  f("crawl_coverage_message", s.CrawlCoverageMessage, O);
  f("render_fallback_attempts", s.RenderFallbackAttempts, O);
  f("render_fallback_successes", s.RenderFallbackSuccesses, O);
  f("render_fallback_skipped", s.RenderFallbackSkipped, O);
  f("render_fallback_warning", s.RenderFallbackWarning, O);
  f("h1", s.H1, A);
  f("load_time_ms", s.LoadTime, A);
  f("size_bytes", s.Size, A);
  f("status", s.Status, A);
  f("indexed", s.Indexed, A);
  f("robots_blocks_all", s.RobotsBlocksAll, A);
  f("indexing_blocked", s.IndexingBlocked, A);
  f("indexing_block_reason", s.IndexingBlockReason, O);
  f("site_profile", s.SiteProfile, O);
  f("site_profile_reason", s.SiteProfileReason, O);
  f("landing_like", s.LandingLike, O);
  f("spa_detected", s.SPADetected, O);
  f("js_route_count", s.JSRouteCount, O);
  f("js_only_link_count", s.JSOnlyLinkCount, O);
  f("ip", s.IP, A);
  f("country", s.Country, A);
  f("city", s.City, A);
  f("isp", s.ISP, A);
  f("org", s.Org, A);
  f("domain_age", s.DomainAge, A);
  f("reg_date", s.RegDate, A);
  f("favicon_url", s.FaviconURL, A);
  f("analysis_date", s.AnalysisDate, A);
  f("screenshot", s.Screenshot, A);
  f("screenshot_mobile", s.ScreenshotMobile, A);
  f("dns_a", s.DNSRecordsA, N);
  f("dns_mx", s.DNSRecordsMX, N);
  f("dns_ns", s.DNSRecordsNS, N);
  f("ssl_valid", s.SSLValid, A);
  f("ssl_expiry", s.SSLExpiry, A);
  f("ssl_issuer", s.SSLIssuer, A);
  f("ssl_days_left", s.SSLDaysLeft, A);
  f("ps_performance", s.PSPerformance, A);
  f("ps_accessibility", s.PSAccessibility, A);
  f("ps_seo", s.PSSEO, A);
  f("ps_best_practices", s.PSBestPractices, A);
  f("ps_mobile_performance", s.PSMobilePerformance, A);
  f("ps_mobile_accessibility", s.PSMobileAccessibility, A);
  f("ps_mobile_seo", s.PSMobileSEO, A);
  f("ps_mobile_best_practices", s.PSMobileBestPractices, A);
  f("ps_lcp", s.PSLCP, A);
  f("ps_fcp", s.PSFCP, A);
  f("ps_cls", s.PSCLS, A);
  f("ps_tbt", s.PSTBT, A);
  f("ps_ttfb", s.PSTTFB, A);
  f("ps_si", s.PSSI, A);
  f("ps_error", s.PSError, A);
  f("ps_status", s.PSStatus, A);
  f("unique_checked", s.UniqueChecked, A);
  f("unique_percent", s.UniquePercent, A);
  f("unique_provider", s.UniqueProvider, A);
  f("unique_error", s.UniqueError, A);
  f("total_words", s.TotalWords, A);
  f("total_imgs", s.TotalImgs, A);
  f("total_img_no_alt", s.TotalImgNoAlt, A);
  f("total_ext_links", s.TotalExtLinks, A);
  f("total_int_links", s.TotalIntLinks, A);
  f("total_h1", s.TotalH1, A);
  f("total_h2", s.TotalH2, A);
  f("total_h3", s.TotalH3, A);
  f("h2s", s.H2s, N);
  f("h3s", s.H3s, N);
  f("all_meta", s.AllMeta, N);
  f("ext_scripts", s.ExtScripts, A);
  f("int_scripts", s.IntScripts, A);
  f("ext_styles", s.ExtStyles, A);
  f("int_styles", s.IntStyles, A);
  f("nofollow_links", s.NofollowLinks, A);
}

template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, RedirectIssue>
void describe(V& f, R& r) {
  f("url", r.URL, A);
  f("final_url", r.FinalURL, O);
  f("issue", r.Issue, A);
  f("detail", r.Detail, O);
  f("chain", r.Chain, O);
  f("status", r.Status, O);
  f("final_status", r.FinalStatus, O);
  f("crawl_depth", r.Depth, O);
}

// Status, CanonicalStatus and Depth are dropped at 0, so a target with no known status gives no
// "canonical_status" key and reads back as 0.
template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, CanonicalIssue>
void describe(V& f, R& r) {
  f("url", r.URL, A);
  f("canonical_url", r.CanonicalURL, O);
  f("issue", r.Issue, A);
  f("detail", r.Detail, O);
  f("chain", r.Chain, O);
  f("status", r.Status, O);
  f("canonical_status", r.CanonicalStatus, O);
  f("crawl_depth", r.Depth, O);
  f("external", r.External, O);
}

template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, HreflangIssue>
void describe(V& f, R& r) {
  f("url", r.URL, A);
  f("hreflang_url", r.HreflangURL, O);
  f("lang", r.Lang, O);
  f("issue", r.Issue, A);
  f("detail", r.Detail, O);
  f("status", r.Status, O);
  f("target_status", r.TargetStatus, O);
  f("crawl_depth", r.Depth, O);
}

template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, SitemapIssue>
void describe(V& f, R& r) {
  f("url", r.URL, A);
  f("issue", r.Issue, A);
  f("detail", r.Detail, O);
  f("status", r.Status, O);
  f("crawl_depth", r.Depth, O);
  f("in_crawl", r.InCrawl, A);
  f("in_sitemap", r.InSitemap, A);
}

// Lists the current keys alone. The older ones are handled by the two IssueRecord readers, because
// adding them here would also write them out.
template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, IssueRecord>
void describe(V& f, R& r) {
  f("code", r.Code, A);
  f("severity", r.Severity, A);
  f("title", r.Title, A);
  f("description", r.Description, A);
  f("how_to_fix", r.HowToFix, A);
  f("urls", r.URLs, A);
  f("count", r.Count, A);
  f("source", r.Source, A);
  f("evidence", r.Evidence, O);
  f("data", r.Data, O);
  f("report_text", r.ReportText, O);
}

template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, CompareRow>
void describe(V& f, R& r) {
  f("url", r.URL, A);
  f("change", r.Change, A);
  f("field", r.Field, O);
  f("before", r.Before, O);
  f("after", r.After, O);
  f("severity", r.Severity, O);
}

// ChangedStatus, ChangedMeta, PageSpeed and LinkCounts hold CompareRow records, the same type as
// the elements of Rows.
template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, CompareReport>
void describe(V& f, R& r) {
  f("version", r.Version, A);
  f("created_at", r.CreatedAt, A);
  f("left_file", r.LeftFile, O);
  f("right_file", r.RightFile, O);
  f("left_base_url", r.LeftBaseURL, O);
  f("right_base_url", r.RightBaseURL, O);
  f("rows", r.Rows, N);
  f("new_urls", r.NewURLs, O);
  f("removed_urls", r.RemovedURLs, O);
  f("changed_status", r.ChangedStatus, O);
  f("changed_meta", r.ChangedMeta, O);
  f("errors_appeared", r.ErrorsAppeared, O);
  f("errors_disappeared", r.ErrorsDisappeared, O);
  f("pagespeed", r.PageSpeed, O);
  f("link_counts", r.LinkCounts, O);
}

// ---------------------------------------------------------------------------------------------
// Public entry points

namespace {

// Passed to describe() once for each key found in the input. It compares that key with the listed
// ones and reads the value into the field that matches.
struct PullFieldReader {
  Reader& r;
  std::string_view key;
  bool done = false;
  template <class T>
  void operator()(std::string_view k, T& v, Emit) {
    // Once a field has matched, its value is consumed, so done stops a second read for the same
    // key. With the key "depth", the fields before it fail the comparison, "depth" is read and the
    // rest are passed over.
    if (!done && k == key) {
      done = true;
      read(r, v);
    }
  }
};

template <class R>
void pullRecord(Reader& r, R& rec) {
  // Clears what an earlier use left behind, since keys absent from the input are not assigned.
  rec = R{};
  r.readObject([&](std::string_view key) {
    PullFieldReader f{r, key};
    describe(f, rec);
    // The value of an unknown key must still be consumed, or the reader would not be at the next
    // key.
    if (!f.done) r.skip();
  });
}

// Stored issue records may carry the keys of older versions: "issue_code" for the code,
// "affected_urls" for the URL list and "affected_count" for the count.
struct OlderIssueKeys {
  std::string code;
  std::vector<std::string> urls;
  int64_t count = 0;

  // Fills the gaps in a record after all its keys have been read; current keys win when they are
  // not empty. It moves its strings and lists away, so it is meant to be called once.
  void applyTo(IssueRecord& r) {
    if (r.Code.empty()) r.Code = std::move(code);
    if (r.URLs.empty()) r.URLs = std::move(urls);
    if (r.Count == 0) r.Count = count;
    // Must come after the URL list is settled. With "affected_urls" holding 3 entries and no count
    // under either key, URLs gets the 3 entries first and Count then becomes 3.
    if (r.Count == 0) r.Count = static_cast<int64_t>(r.URLs.size());
  }
};

template <class R>
void writeRecord(Writer& w, const R& r) {
  w.beginObject();
  FieldWriter fw{w};
  describe(fw, r);
  w.endObject();
}

// Reads a record from a parsed tree. Anything but an object, null included, gives a record of
// defaults and not an error.
template <class R>
void readRecord(const nlohmann::json& j, R& r) {
  r = R{};
  if (!j.is_object()) return;
  FieldReader fr{j};
  describe(fr, r);
}

}  // namespace


namespace {

// Writes a page row's fields, three of them replaced by the given values.
struct PageFieldWriter {
  Writer& w;
  const PageResult& p;
  const PageReplacements& with;
  template <class T>
  void operator()(std::string_view k, const T& v, Emit e) {
    // The type is tested first at compile time, so addresses are compared just among fields of the
    // same type. The test works because describe() passes references to the members of the very
    // row that p refers to.
    if constexpr (std::same_as<T, int64_t>) {
      if (&v == &p.Inlinks) return w.field(k, with.Inlinks, e);
    } else if constexpr (std::same_as<T, std::string>) {
      // The replacement goes out with the field's own rule, so it is the replacing text, not the
      // stored one, that decides whether an empty field is left out.
      if (&v == &p.HeaderText) return w.field(k, with.HeaderText, e);
      if (&v == &p.CookiesText) return w.field(k, with.CookiesText, e);
    }
    w.field(k, v, e);
  }
};

}  // namespace

// Writes a full page row with its inlink count, header text and cookies text taken from `with`.
// The row itself is not changed or copied.
void write(Writer& w, const PageResult& p, const PageReplacements& with) {
  w.beginObject();
  PageFieldWriter fw{w, p, with};
  describe(fw, p);
  w.endObject();
}

namespace {

// Writes a stored link record's fields: each field of the LinkRecord that describe() names is
// told apart by its address in `shape`, and its value is taken from the stored record.
struct StoredLinkFieldWriter {
  Writer& w;
  const LinkRecord& shape;
  const LinkList::View& links;
  const LinkList::Stored& s;
  // Held by value, worked out once for the link so that the six number fields need no further
  // lookup.
  const LinkList::Numbers n;

  // Gives the text number under which the stored record refers to the field; links.textAt() turns
  // it into the text.
  uint32_t textOf(const std::string* v) const {
    const LinkRecord& l = shape;
    if (v == &l.Source) return s.Source;
    if (v == &l.SourceURL) return s.SourceURL;
    if (v == &l.Target) return s.Target;
    if (v == &l.TargetURL) return s.TargetURL;
    if (v == &l.NormalizedTarget) return s.NormalizedTarget;
    if (v == &l.Anchor) return s.Anchor;
    if (v == &l.ImageAlt) return s.ImageAlt;
    if (v == &l.Text) return s.Text;
    if (v == &l.Rel) return s.Rel;
    if (v == &l.Type) return s.Type;
    if (v == &l.LinkType) return s.LinkType;
    // Reached for any address not matched above, so a string field newly added to LinkRecord needs
    // its own line here or it would be written with the source title.
    return s.SourceTitle;
  }
  int64_t numberOf(const int64_t* v) const {
    const LinkRecord& l = shape;
    if (v == &l.Status) return n.Status;
    if (v == &l.SourceStatus) return n.SourceStatus;
    if (v == &l.TargetStatus) return n.TargetStatus;
    if (v == &l.Depth) return n.Depth;
    if (v == &l.SourceDepth) return n.SourceDepth;
    // The last case is a fallback as well, so a new number field needs a line above it. The same
    // goes for flagOf().
    return n.TargetDepth;
  }
  bool flagOf(const bool* v) const {
    const LinkRecord& l = shape;
    if (v == &l.IsInternal) return s.IsInternal;
    if (v == &l.Nofollow) return s.Nofollow;
    if (v == &l.Sponsored) return s.Sponsored;
    if (v == &l.UGC) return s.UGC;
    return s.FromJS;
  }

  // Takes the key and the rule from describe() but ignores the value of v, using just its address.
  // The output therefore has the same keys and order as a plain LinkRecord.
  template <class T>
  void operator()(std::string_view k, const T& v, Emit e) {
    if constexpr (std::same_as<T, std::string>) {
      w.field(k, links.textAt(textOf(&v)), e);
    } else if constexpr (std::same_as<T, int64_t>) {
      w.field(k, numberOf(&v), e);
    } else {
      static_assert(std::same_as<T, bool>, "a link record field of another type needs its stored form here");
      w.field(k, flagOf(&v), e);
    }
  }
};

}  // namespace

// Writes link i of the list without building a LinkRecord for it. The index is passed on as it is,
// so the caller must keep it within the list.
void write(Writer& w, const LinkList::View& links, size_t i) {
  // Never filled: it lends its member addresses to describe(), and one instance serves all calls.
  static const LinkRecord shape;
  w.beginObject();
  const LinkList::Stored& s = links.stored(i);
  StoredLinkFieldWriter fw{w, shape, links, s, links.numbers(s)};
  describe(fw, shape);
  w.endObject();
}

namespace {

// The members of a link record by key, for reading records as views: each field that describe()
// names, told apart by its address in a LinkRecord, maps to the LinkRecordView member of the
// same name. Found by a hash of the key and one comparison.
class LinkViewFields {
 public:
  // Tells the reader which type lies at the offset, since a byte offset alone does not say how to
  // fill the member.
  enum class Kind : uint8_t { Text, Number, Flag };
  struct Field {
    std::string_view key;
    Kind kind = Kind::Text;
    size_t offset = 0;  // of the member in a LinkRecordView
  };

  // Builds the table by running describe() over an empty LinkRecord, so the keys come from the
  // same list that the writers use. Two steps join the types: the address in LinkRecord finds an
  // entry in members, and that entry gives the offset in LinkRecordView.
  LinkViewFields() {
    static const LinkRecord shape;
    static const LinkRecordView viewShape;
    const LinkRecord& l = shape;
    const LinkRecordView& v = viewShape;
    // The distance in bytes from the start of the view to the member, valid later for any
    // LinkRecordView.
    auto at = [&](const void* member) {
      return static_cast<size_t>(static_cast<const char*>(member) - reinterpret_cast<const char*>(&v));
    };
    const std::pair<const void*, size_t> members[] = {
        {&l.Source, at(&v.Source)},       {&l.SourceURL, at(&v.SourceURL)},
        {&l.Target, at(&v.Target)},       {&l.TargetURL, at(&v.TargetURL)},
        {&l.NormalizedTarget, at(&v.NormalizedTarget)}, {&l.Anchor, at(&v.Anchor)},
        {&l.ImageAlt, at(&v.ImageAlt)},   {&l.Text, at(&v.Text)},
        {&l.Rel, at(&v.Rel)},             {&l.Type, at(&v.Type)},
        {&l.LinkType, at(&v.LinkType)},   {&l.SourceTitle, at(&v.SourceTitle)},
        {&l.Status, at(&v.Status)},       {&l.SourceStatus, at(&v.SourceStatus)},
        {&l.TargetStatus, at(&v.TargetStatus)}, {&l.Depth, at(&v.Depth)},
        {&l.SourceDepth, at(&v.SourceDepth)}, {&l.TargetDepth, at(&v.TargetDepth)},
        {&l.IsInternal, at(&v.IsInternal)}, {&l.Nofollow, at(&v.Nofollow)},
        {&l.Sponsored, at(&v.Sponsored)}, {&l.UGC, at(&v.UGC)},
        {&l.FromJS, at(&v.FromJS)},
    };
    auto offsetOf = [&](const void* member) {
      for (const auto& [m, offset] : members) {
        if (m == member) return offset;
      }
      // Reports a field that describe() lists but the table above lacks. It is thrown while the
      // table is being built, so it shows at the first read of a link and not as a silently lost
      // field.
      throw std::logic_error("a link record field without a member in LinkRecordView");
    };
    Collector<decltype(offsetOf)> c{*this, offsetOf};
    describe(c, shape);
  }

  const Field* find(std::string_view key) const {
    // Linear probing: begin at the key's home slot and step on, wrapping from 63 to 0. The loop
    // ends because 23 of the 64 slots are used, so an empty one is always reached.
    for (size_t i = hashOf(key) & kMask;; i = (i + 1) & kMask) {
      const Field& f = slots_[i];
      // An empty key marks a free slot, which means the key is unknown. An empty key in the input
      // also ends here and counts as unknown.
      if (f.key.empty()) return nullptr;
      if (f.key == key) return &f;
    }
  }

 private:
  // Must stay a power of two, because kMask picks the low bits of the hash, and larger than the
  // number of fields, or find() would never meet a free slot.
  static constexpr size_t kSlots = 64;  // more than twice the fields
  static constexpr size_t kMask = kSlots - 1;
  static size_t hashOf(std::string_view key) {
    // Worked example for "rel": starting from its length 3, the steps give 207, 6518 and 202166.
    // Shifting right by 7 gives 1579, and the XOR of the two, masked to 6 bits, is slot 29.
    size_t h = key.size();
    for (char c : key) h = h * 31 + static_cast<unsigned char>(c);
    return h ^ (h >> 7);
  }
  // Passed to describe() by the constructor; it turns each listed field into one table entry.
  template <class OffsetOf>
  struct Collector {
    LinkViewFields& fields;
    OffsetOf& offsetOf;
    template <class T>
    void operator()(std::string_view k, const T& member, Emit) {
      Field f{k, Kind::Text, offsetOf(&member)};
      if constexpr (std::same_as<T, int64_t>) {
        f.kind = Kind::Number;
      } else if constexpr (std::same_as<T, bool>) {
        f.kind = Kind::Flag;
      } else {
        // Stops the build when LinkRecord gains a field of another type, which would otherwise be
        // treated as text.
        static_assert(std::same_as<T, std::string>, "a link record field of another type needs its view here");
      }
      fields.add(f);
    }
  };
  // Places a field in the first free slot from its home slot on, the same path that find()
  // follows. It does not look for duplicates, so the keys in the list must differ.
  void add(const Field& f) {
    size_t i = hashOf(f.key) & kMask;
    while (!slots_[i].key.empty()) i = (i + 1) & kMask;
    slots_[i] = f;
  }
  Field slots_[kSlots];
};

}  // namespace

// Reads one link without copying its texts into strings of the record. The text members are views,
// so the memory behind them, including the strings in spill, has to outlive the use of out. A
// deque suits this because appending does not move the elements it already holds.
void read(Reader& r, LinkRecordView& out, std::deque<std::string>& spill) {
  // Built on the first call and shared afterwards; the language makes this initialisation happen
  // once even when several threads arrive together.
  static const LinkViewFields fields;
  // Keys missing from this link then hold defaults and not views left over from the previous one.
  out = LinkRecordView{};
  char* base = reinterpret_cast<char*>(&out);
  r.readObject([&](std::string_view key) {
    const LinkViewFields::Field* f = fields.find(key);
    if (!f) return r.skip();
    // The kind comes from LinkRecord and the offset from LinkRecordView, so the casts rely on the
    // matching members: string_view for a string, int64_t for int64_t and bool for bool.
    switch (f->kind) {
      case LinkViewFields::Kind::Text:
        *reinterpret_cast<std::string_view*>(base + f->offset) = r.readText(spill);
        break;
      case LinkViewFields::Kind::Number: r.read(*reinterpret_cast<int64_t*>(base + f->offset)); break;
      case LinkViewFields::Kind::Flag: r.read(*reinterpret_cast<bool*>(base + f->offset)); break;
    }
  });
}

// Defines the writer, the tree reader and the streaming reader of a record in one go; all three
// forward to the templates above, which walk its describe() list.
#define ZV_RECORD_JSON(T)                                               \
  void write(Writer& w, const T& v) { writeRecord(w, v); }               \
  void fromJSON(const nlohmann::json& j, T& out) { readRecord(j, out); } \
  void read(Reader& r, T& out) { pullRecord(r, out); }

// A new record with a JSON form needs a describe() list and a line here. IssueRecord is absent
// because its two readers must also accept older keys.
ZV_RECORD_JSON(PageResult)
ZV_RECORD_JSON(LinkRecord)
ZV_RECORD_JSON(MetaTag)
ZV_RECORD_JSON(CrawlParams)
ZV_RECORD_JSON(SitemapDiscoveryError)
ZV_RECORD_JSON(SitemapDiscoveryLimit)
ZV_RECORD_JSON(SitemapDiscoveryMetadata)
ZV_RECORD_JSON(SiteInfo)
ZV_RECORD_JSON(RedirectIssue)
ZV_RECORD_JSON(CanonicalIssue)
ZV_RECORD_JSON(HreflangIssue)
ZV_RECORD_JSON(SitemapIssue)
ZV_RECORD_JSON(CompareRow)
ZV_RECORD_JSON(CompareReport)

#undef ZV_RECORD_JSON

void write(Writer& w, const IssueRecord& v) { writeRecord(w, v); }

// Reads the current keys first, then collects the older ones and lets them fill what is still
// empty or 0.
void fromJSON(const nlohmann::json& j, IssueRecord& out) {
  readRecord(j, out);
  if (!j.is_object()) return;
  OlderIssueKeys older;
  FieldReader fr{j};
  fr("issue_code", older.code, A);
  fr("affected_urls", older.urls, A);
  fr("affected_count", older.count, A);
  older.applyTo(out);
}

// The streaming counterpart of fromJSON() for issues. Keys arrive in the order of the input, so
// older ones are set aside until the whole object is read; otherwise the result would depend on
// which came first.
void read(Reader& r, IssueRecord& out) {
  out = IssueRecord{};
  OlderIssueKeys older;
  r.readObject([&](std::string_view key) {
    PullFieldReader f{r, key};
    describe(f, out);
    // A current key has already consumed its value. Going on would try to read a second value for
    // it.
    if (f.done) return;
    if (key == "issue_code") {
      r.read(older.code);
    } else if (key == "affected_urls") {
      r.read(older.urls);
    } else if (key == "affected_count") {
      r.read(older.count);
    } else {
      r.skip();
    }
  });
  older.applyTo(out);
}

}  // namespace zv::json

// ---------------------------------------------------------------------------------------------
// Field slots and the light page row

namespace zv {

namespace {

// Maps a member's C++ type to the kind recorded in its slot, at compile time. Nested records and
// lists of records have no kind, so types such as SiteInfo cannot be given slots this way.
template <class T>
constexpr FieldKind kindOf() {
  if constexpr (std::same_as<T, std::string>) return FieldKind::Text;
  else if constexpr (std::same_as<T, PackedText>) return FieldKind::Packed;
  else if constexpr (std::same_as<T, PackedList>) return FieldKind::PackedTexts;
  else if constexpr (std::same_as<T, int64_t>) return FieldKind::Int;
  else if constexpr (std::same_as<T, double>) return FieldKind::Double;
  else if constexpr (std::same_as<T, bool>) return FieldKind::Bool;
  else if constexpr (std::same_as<T, std::vector<std::string>>) return FieldKind::Texts;
  else {
    static_assert(std::same_as<T, nlohmann::json>, "field kind without a slot");
    return FieldKind::Object;
  }
}

// Passed to describe() to note each field's key, kind, byte offset and Emit rule, instead of
// reading or writing its value.
struct SlotCollector {
  const char* base;
  std::vector<FieldSlot>& out;
  template <class T>
  void operator()(std::string_view k, const T& v, json::Emit e) {
    out.push_back(FieldSlot{k, kindOf<T>(), static_cast<size_t>(reinterpret_cast<const char*>(&v) - base), e});
  }
};

template <class R>
std::vector<FieldSlot> collectSlots() {
  // An empty record whose addresses are measured against its own start. The resulting offsets hold
  // for any object of type R.
  static const R probe{};
  std::vector<FieldSlot> out;
  SlotCollector c{reinterpret_cast<const char*>(&probe), out};
  json::describe(c, probe);
  return out;
}

// Matched against the JSON keys, not the member names. All ten are marked O in the page list,
// which is what lets the light row leave them out like empty fields.
constexpr std::string_view kHeavyPageFields[] = {
    "outlinks",       "external_links", "resources",   "header_text",           "cookies_text",
    "source_snippet", "raw_html_path",  "rendered_html_snippet", "rendered_html_path", "rendered_screenshot"};

}  // namespace

// Each listed type gets one slot list, built on first use and kept for the life of the program, so
// the returned reference stays valid.
#define ZV_RECORD_FIELDS(T)                                  \
  template <>                                                \
  const std::vector<FieldSlot>& recordFields<T>() {          \
    static const std::vector<FieldSlot> slots = collectSlots<T>(); \
    return slots;                                            \
  }

ZV_RECORD_FIELDS(PageResult)
ZV_RECORD_FIELDS(LinkRecord)
ZV_RECORD_FIELDS(IssueRecord)
ZV_RECORD_FIELDS(CompareRow)
ZV_RECORD_FIELDS(RedirectIssue)
ZV_RECORD_FIELDS(CanonicalIssue)
ZV_RECORD_FIELDS(HreflangIssue)
ZV_RECORD_FIELDS(SitemapIssue)

#undef ZV_RECORD_FIELDS

namespace json {

bool isHeavyPageField(std::string_view key) {
  for (std::string_view h : kHeavyPageFields) {
    if (h == key) return true;
  }
  return false;
}

namespace {

// Writes a page row in its short form: the inlink count is given by the caller, the snippet and
// the crawl path are limited, and the heavy fields are dropped. Other fields go out as in the full
// row.
struct LightFieldWriter {
  Writer& w;
  const PageResult& p;
  int64_t inlinks;
  std::string& scratch;
  template <class T>
  void operator()(std::string_view k, const T& v, Emit e) {
    if constexpr (std::same_as<T, int64_t>) {
      if (&v == &p.Inlinks) return w.field(k, inlinks, e);
    } else if constexpr (std::same_as<T, PackedText>) {
      if (&v == &p.TextSnippet) {
        // Writing key and value directly bypasses the Emit rule, so the empty case has to be left
        // out by hand.
        if (v.empty()) return;
        w.key(k);
        return w.value(v.view(scratch, kLightSnippetBytes));
      }
    } else if constexpr (std::same_as<T, PackedList>) {
      // Paths within the limit fall through to the ordinary write at the end, which also takes
      // care of an empty path.
      if (&v == &p.CrawlPath && v.size() > kLightPathEntries) {
        w.key(k);
        w.beginArray();
        size_t n = 0;
        v.forEach(scratch, [&](std::string_view item) {
          // forEach visits the whole list, so the counter runs on and later items are ignored.
          // With two items more than the limit, n ends at kLightPathEntries + 2 and the last two
          // are not written.
          if (n++ < kLightPathEntries) w.value(item);
        });
        return w.endArray();
      }
    }
    // The cheap test of the rule comes first, so fields marked A skip the search by key. A field
    // marked A would be written even if its key were in the heavy list.
    if (e == Emit::OmitEmpty && isHeavyPageField(k)) return;
    w.field(k, v, e);
  }
};

}  // namespace

void writeLight(Writer& w, const PageResult& p, int64_t inlinks) {
  // A work buffer for unpacking texts, kept between calls so that its memory is reused. Each
  // thread has its own, so rows can be written on several threads without sharing it.
  thread_local std::string scratch;
  w.beginObject();
  LightFieldWriter fw{w, p, inlinks, scratch};
  describe(fw, p);
  w.endObject();
}

}  // namespace json
}  // namespace zv
