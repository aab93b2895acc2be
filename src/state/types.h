/*
 * Holds the values that the rest of the crawler passes around, with no logic beyond a
 * compiler-generated comparison on most types. A crawl starts from CrawlParams, which is turned
 * into CrawlOptions for use while crawling; its outcome is held in PageResult rows, LinkRecord
 * edges and one SiteInfo, and AuditReport gathers those with the issue lists. The records that
 * have a JSON form are listed field by field in describe() functions in types_json.cpp. A field
 * added here is therefore compared automatically, but it is neither written nor read until it is
 * added to that list as well.
 */
#pragma once
// The shared crawl records: pages, links, crawl settings, site information and the results of the
// audit analysis. Plain values, every field zero-initialised. Their JSON forms live in
// state/json.h; field order here is the order in which they are written.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/packed_text.h"
#include "base/stop_signal.h"

namespace zv {

// ---------------------------------------------------------------------------------------------
// Pages and links

// One crawled page, or one outside link whose status was checked.
struct PageResult {
  std::string URL;
  // Stays 0 until a status is set, and is written even then, so a reader of the JSON sees 0 rather
  // than a missing key.
  int64_t Status = 0;
  std::string RedirectTo;
  int64_t Depth = 0;
  std::string ParentURL;
  std::string DiscoveredFrom;
  // The light form of a row writes just the first kLightPathEntries items of a longer path, while
  // the full form writes the whole list.
  PackedList CrawlPath;  // kept compressed once the crawler stores the row
  double LinkScore = 0;
  std::string Title;
  std::string Desc;
  std::string H1;
  int64_t H2Count = 0;
  int64_t H3Count = 0;
  std::string ContentType;
  std::string Indexed;
  // A separate number, written as "links_count". Nothing in this type ties it to the sizes of
  // Outlinks or ExternalOut.
  int64_t Links = 0;
  bool IsExternal = false;
  bool InSitemap = false;
  int64_t LoadTime = 0;  // milliseconds
  int64_t Size = 0;      // bytes
  bool BodyTruncated = false;
  std::string Canonical;
  std::vector<std::string> CanonicalLinks;
  std::string OGTitle;
  std::string OGDesc;
  std::string OGImage;
  std::string OGType;
  std::string Lang;
  std::string Charset;
  std::string Viewport;
  bool HasSchema = false;
  std::string SchemaTypes;
  bool HasFavicon = false;
  int64_t ImgCount = 0;
  int64_t ImgNoAlt = 0;
  int64_t WordCount = 0;
  bool IsHTTPS = false;
  // Writers may put another number in its place: PageReplacements and writeLight() both bring
  // their own inlink count, so the value stored here need not be the one that is sent.
  int64_t Inlinks = 0;
  PackedList Outlinks;  // the three address lists are kept compressed once the crawler stores the row
  PackedList ExternalOut;
  PackedList Resources;
  // This and CookiesText can be replaced through PageReplacements while writing, and the light
  // form of a row leaves both out.
  std::string HeaderText;
  std::string CookiesText;
  // Written under the key "source_snippet", and dropped from the light form of a row.
  PackedText SourceHTML;  // kept compressed once the crawler stores the row
  std::string RawHTMLPath;
  std::string RenderedHTML;
  std::string RenderedPath;
  std::string Screenshot;
  // The light form asks for this text with a limit of kLightSnippetBytes; the full form writes it
  // without that limit.
  PackedText TextSnippet;  // kept compressed once the crawler stores the row
  // The keys differ from the member names: this one is "custom_matches" and CustomData is
  // "custom_extracts".
  std::vector<std::string> CustomHits;
  std::vector<std::string> CustomData;
  std::string ErrorText;
  std::string RelPrev;
  std::string RelNext;
  std::string Hreflang;
  std::string AMPHTML;
  std::string MetaRefresh;
  std::string HTTPRefresh;
  std::string RobotsTag;
  std::string CSP;
  std::string HSTS;
  std::string XFrame;
  std::string XContent;
  std::string Referrer;
  int64_t MixedContent = 0;
  int64_t InsecureForms = 0;
  std::string ContentHash;
  std::string TextHash;
  double Readability = 0;
  std::vector<std::string> URLIssues;
  std::vector<std::string> JSOnlyLinks;
  std::vector<std::string> RedirectChain;
  // Written when true. A missing "redirect_loop" key reads back as false, and CanonicalLoop works
  // the same way.
  bool RedirectLoop = false;
  std::vector<std::string> CanonicalChain;
  bool CanonicalLoop = false;
  std::vector<std::string> CanonicalIssues;
  std::vector<std::string> HreflangIssues;
  std::vector<std::string> SitemapIssues;

  // Compares all members in the order of declaration, lists included. A NaN in LinkScore or
  // Readability would make a row unequal even to its own copy.
  bool operator==(const PageResult&) const = default;
};

// One edge from a page (or from the sitemaps, or from a redirect) to a target URL.
// Type is one of "html", "image", "canonical", "hreflang", "rendered-js", "redirect", "sitemap".
struct LinkRecord {
  // Links also have a compact stored form and a view form. A new field here must be added to
  // describe(), to StoredLinkFieldWriter and to the member table of LinkViewFields, or links
  // written and read in those forms will not carry it correctly.
  std::string Source;
  std::string SourceURL;
  std::string Target;
  std::string TargetURL;
  std::string NormalizedTarget;
  std::string Anchor;
  std::string ImageAlt;
  std::string Text;
  std::string Rel;
  // Always written, unlike LinkType just below, whose key is left out when it is empty.
  std::string Type;
  std::string LinkType;
  // Of the three statuses and three depths, Depth alone is written when it is 0. The other five
  // are left out at 0 and come back as 0 when read.
  int64_t Status = 0;
  int64_t SourceStatus = 0;
  int64_t TargetStatus = 0;
  int64_t Depth = 0;
  int64_t SourceDepth = 0;
  int64_t TargetDepth = 0;
  bool IsInternal = false;
  bool Nofollow = false;
  bool Sponsored = false;
  bool UGC = false;
  bool FromJS = false;
  std::string SourceTitle;

  bool operator==(const LinkRecord&) const = default;
};

// One meta element of a page.
struct MetaTag {
  std::string Name;
  std::string Content;

  bool operator==(const MetaTag&) const = default;
};

// Side data of one fetched page that is not part of its row (kept in memory only).
struct PageExtras {
  // The fields from here down to NofollowLinks have counterparts of the same names and types in
  // SiteInfo, which does have a JSON form.
  std::vector<std::string> H2s;
  std::vector<std::string> H3s;
  std::vector<MetaTag> AllMeta;
  int64_t ExtScripts = 0;
  int64_t IntScripts = 0;
  int64_t ExtStyles = 0;
  int64_t IntStyles = 0;
  int64_t NofollowLinks = 0;

  bool operator==(const PageExtras&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Crawl settings

// The crawl settings exactly as the page sends them to the crawl start route.
struct CrawlParams {
  std::string URL;
  bool ListMode = false;
  std::string URLList;
  // A key missing from the JSON leaves the default, so a 0 that was sent and a number that was not
  // sent look the same here. This holds for the other numbers of these settings too.
  int64_t MaxPages = 0;
  int64_t MaxDepth = 0;
  int64_t Workers = 0;
  bool UseSitemap = false;
  bool CollectExt = false;
  bool UniqueChecked = false;
  double UniquePercent = 0;
  std::string ContentWatchKey;
  std::string PageSpeedKey;
  std::string CustomSearch;
  std::string CustomExtract;
  std::string IncludePattern;
  std::string ExcludePattern;
  std::string UserAgent;
  // Kept as one text here; CrawlOptions holds headers as a map from name to value.
  std::string CustomHeaders;
  int64_t TimeoutSec = 0;
  int64_t CrawlDelayMS = 0;
  bool CrawlOutsideStartFolder = false;
  bool CrawlAllSubdomains = false;
  bool IgnoreURLParams = false;
  // One text as sent by the page. CrawlOptions has the same setting as a list of separate names.
  std::string RemoveURLParams;
  bool IgnoreFragments = false;
  bool RespectRobots = false;
  bool CrawlImages = false;
  bool CrawlCSS = false;
  bool CrawlJS = false;
  bool CrawlPDF = false;
  // Travels beside UserAgent in the settings, whereas CrawlOptions has a single UserAgent and no
  // preset.
  std::string UserAgentPreset;
  bool StoreImages = false;
  bool StoreCSS = false;
  bool StoreJS = false;
  bool StoreHTML = false;
  bool RenderJS = false;
  bool RenderShots = false;

  bool operator==(const CrawlParams&) const = default;
};

// Per-crawl options built once from the normalised settings (in memory only).
struct CrawlOptions {
  std::string CustomSearch;
  std::string CustomExtract;
  std::string UserAgent;
  // Being a std::map, it holds one value per exact name and iterates in sorted order, not in the
  // order of entry. Names that differ in case are separate keys.
  std::map<std::string, std::string> Headers;
  bool StoreImages = false;
  bool StoreCSS = false;
  bool StoreJS = false;
  bool StoreHTML = false;
  bool RenderJS = false;
  bool RenderShots = false;
  bool CrawlOutsideStartFolder = false;
  bool CrawlAllSubdomains = false;
  bool IgnoreURLParams = false;
  std::vector<std::string> RemoveURLParams;
  bool IgnoreFragments = false;
  bool CrawlImages = false;
  bool CrawlCSS = false;
  bool CrawlJS = false;
  bool CrawlPDF = false;
  // The crawl's stop signal, read-only here; null means "never stopped".
  StopView Stop;
};

// ---------------------------------------------------------------------------------------------
// Site information

struct SitemapDiscoveryError {
  // May be empty, in which case its key is left out, while Stage and Message are always written.
  std::string URL;
  std::string Stage;
  std::string Message;

  bool operator==(const SitemapDiscoveryError&) const = default;
};

// One kind of limit met during a sitemap discovery. Limit and Occurrences are always written; URL
// and Observed are left out when empty or 0, so a missing "observed" means 0.
struct SitemapDiscoveryLimit {
  std::string Kind;
  std::string URL;
  int64_t Limit = 0;
  int64_t Observed = 0;
  int64_t Occurrences = 0;

  bool operator==(const SitemapDiscoveryLimit&) const = default;
};

// Counters, limits hit and errors of one sitemap discovery.
struct SitemapDiscoveryMetadata {
  bool Partial = false;
  std::string RobotsURL;
  bool RobotsFound = false;
  std::vector<std::string> RobotsSitemaps;
  bool FallbackUsed = false;
  int64_t DocumentsRequested = 0;
  int64_t DocumentsParsed = 0;
  int64_t VisitedDocuments = 0;
  int64_t SkippedVisited = 0;
  int64_t CyclesDetected = 0;
  int64_t MaxDepthReached = 0;
  int64_t BytesRead = 0;
  int64_t WireBytesRead = 0;
  int64_t RobotsBytesRead = 0;
  std::vector<SitemapDiscoveryError> Errors;
  // Counted apart from the Errors list and left out of the JSON when 0.
  int64_t ErrorsOmitted = 0;
  std::vector<SitemapDiscoveryLimit> Limits;

  bool operator==(const SitemapDiscoveryMetadata&) const = default;
};

// Site-level facts of one crawl.
struct SiteInfo {
  std::string BaseURL;
  std::string Title;
  std::string Desc;
  std::string Lang;
  std::string Charset;
  std::string Viewport;
  bool IsHTTPS = false;
  bool HasFavicon = false;
  bool HasSchema = false;
  std::string SchemaTypes;
  std::string OGTitle;
  std::string OGDesc;
  std::string OGImage;
  std::string OGType;
  std::string Canonical;
  bool RobotsExists = false;
  std::string RobotsContent;
  std::vector<std::string> RobotsIssues;
  bool SitemapExists = false;
  int64_t SitemapCount = 0;
  // Written as a nested object even if no discovery ran, in which case it holds nothing but
  // defaults.
  SitemapDiscoveryMetadata SitemapDiscovery;
  // The coverage fields are left out one by one when 0, false or empty, so a site without coverage
  // data has none of these keys.
  int64_t CrawlCoverageExpected = 0;
  int64_t CrawlCoverageCrawled = 0;
  int64_t CrawlCoverageMissing = 0;
  double CrawlCoveragePercent = 0;
  bool CrawlCoverageIncomplete = false;
  std::string CrawlCoverageMessage;
  int64_t RenderFallbackAttempts = 0;
  int64_t RenderFallbackSuccesses = 0;
  int64_t RenderFallbackSkipped = 0;
  std::string RenderFallbackWarning;
  std::string H1;
  int64_t LoadTime = 0;
  int64_t Size = 0;
  int64_t Status = 0;
  std::string Indexed;
  bool RobotsBlocksAll = false;
  bool IndexingBlocked = false;
  std::vector<std::string> IndexingBlockReason;
  std::string SiteProfile;
  std::string SiteProfileReason;
  bool LandingLike = false;
  bool SPADetected = false;
  int64_t JSRouteCount = 0;
  int64_t JSOnlyLinkCount = 0;
  std::string IP;
  std::string Country;
  std::string City;
  std::string ISP;
  std::string Org;
  std::string DomainAge;
  std::string RegDate;
  std::string FaviconURL;
  std::string AnalysisDate;
  std::string Screenshot;
  std::string ScreenshotMobile;
  std::vector<std::string> DNSRecordsA;
  std::vector<std::string> DNSRecordsMX;
  std::vector<std::string> DNSRecordsNS;
  bool SSLValid = false;
  std::string SSLExpiry;
  std::string SSLIssuer;
  // Signed, so it can hold a negative number. 0 is also the value before anything is filled in.
  int64_t SSLDaysLeft = 0;
  // The eight scores start at 0 and are always written, so a score of 0 and a score never filled
  // in give the same JSON number.
  int64_t PSPerformance = 0;
  int64_t PSAccessibility = 0;
  int64_t PSSEO = 0;
  int64_t PSBestPractices = 0;
  int64_t PSMobilePerformance = 0;
  int64_t PSMobileAccessibility = 0;
  int64_t PSMobileSEO = 0;
  int64_t PSMobileBestPractices = 0;
  // The timing values from here to PSSI are kept as text and written as JSON strings, not numbers.
  std::string PSLCP;
  std::string PSFCP;
  std::string PSCLS;
  std::string PSTBT;
  std::string PSTTFB;
  std::string PSSI;
  std::string PSError;
  std::string PSStatus;
  bool UniqueChecked = false;
  double UniquePercent = 0;
  std::string UniqueProvider;
  std::string UniqueError;
  int64_t TotalWords = 0;
  int64_t TotalImgs = 0;
  int64_t TotalImgNoAlt = 0;
  int64_t TotalExtLinks = 0;
  int64_t TotalIntLinks = 0;
  int64_t TotalH1 = 0;
  int64_t TotalH2 = 0;
  int64_t TotalH3 = 0;
  // H2s, H3s and AllMeta are marked to be written as null when empty, so their keys stay present
  // in the JSON.
  std::vector<std::string> H2s;
  std::vector<std::string> H3s;
  std::vector<MetaTag> AllMeta;
  int64_t ExtScripts = 0;
  int64_t IntScripts = 0;
  int64_t ExtStyles = 0;
  int64_t IntStyles = 0;
  int64_t NofollowLinks = 0;

  bool operator==(const SiteInfo&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Audit analysis results

struct RedirectIssue {
  std::string URL;
  std::string FinalURL;
  std::string Issue;
  std::string Detail;
  // Left out of the JSON when empty, as are the statuses and the depth when they are 0.
  std::vector<std::string> Chain;
  int64_t Status = 0;
  int64_t FinalStatus = 0;
  int64_t Depth = 0;

  bool operator==(const RedirectIssue&) const = default;
};

// One canonical link finding for a page. Depth is written as "crawl_depth", and External appears
// in the JSON when it is true.
struct CanonicalIssue {
  std::string URL;
  std::string CanonicalURL;
  std::string Issue;
  std::string Detail;
  std::vector<std::string> Chain;
  int64_t Status = 0;
  int64_t CanonicalStatus = 0;
  int64_t Depth = 0;
  bool External = false;

  bool operator==(const CanonicalIssue&) const = default;
};

// One hreflang finding for a page. URL and Issue are always written; the other fields are left out
// when empty or 0.
struct HreflangIssue {
  std::string URL;
  std::string HreflangURL;
  std::string Lang;
  std::string Issue;
  std::string Detail;
  int64_t Status = 0;
  int64_t TargetStatus = 0;
  int64_t Depth = 0;

  bool operator==(const HreflangIssue&) const = default;
};

// One sitemap finding for an address. InCrawl and InSitemap are written even when false, so a
// reader can tell which side the address is missing from.
struct SitemapIssue {
  std::string URL;
  std::string Issue;
  std::string Detail;
  int64_t Status = 0;
  int64_t Depth = 0;
  bool InCrawl = false;
  bool InSitemap = false;

  bool operator==(const SitemapIssue&) const = default;
};

// One entry of the issue library. Evidence and Data are JSON objects (null when absent).
struct IssueRecord {
  // Read from the older key "issue_code" when "code" is missing or empty.
  std::string Code;
  std::string Severity;
  std::string Title;
  std::string Description;
  std::string HowToFix;
  std::vector<std::string> URLs;
  // When this is read as 0, the readers take it from the older count key or, failing that, from
  // the number of URLs.
  int64_t Count = 0;
  std::string Source;
  nlohmann::json Evidence;
  nlohmann::json Data;
  std::string ReportText;

  bool operator==(const IssueRecord&) const = default;
};

// One change between two crawls.
struct CompareRow {
  std::string URL;
  // This and URL are always written, while the remaining fields are left out when empty.
  std::string Change;
  std::string Field;
  std::string Before;
  std::string After;
  std::string Severity;

  bool operator==(const CompareRow&) const = default;
};

// The result of comparing two crawls, with one general list of changes and further lists split by
// topic. "rows" is written as null when empty; the other lists are left out.
struct CompareReport {
  std::string Version;
  std::string CreatedAt;
  std::string LeftFile;
  std::string RightFile;
  std::string LeftBaseURL;
  std::string RightBaseURL;
  std::vector<CompareRow> Rows;
  std::vector<std::string> NewURLs;
  std::vector<std::string> RemovedURLs;
  std::vector<CompareRow> ChangedStatus;
  std::vector<CompareRow> ChangedMeta;
  std::vector<std::string> ErrorsAppeared;
  std::vector<std::string> ErrorsDisappeared;
  std::vector<CompareRow> PageSpeed;
  std::vector<CompareRow> LinkCounts;

  bool operator==(const CompareReport&) const = default;
};

// ---------------------------------------------------------------------------------------------
// The input of the report documents (in memory only). An empty SiteURL means "no report".
struct AuditReport {
  std::string SiteURL;
  // The type needs its namespace here because the member has the same name; without it the name
  // would change its meaning inside the struct.
  zv::SiteInfo SiteInfo;
  bool RobotsOK = false;
  // This and RobotsIssues also exist inside SiteInfo. They are separate copies, and nothing in
  // this type keeps the two in step.
  bool RobotsExists = false;
  std::vector<std::string> RobotsIssues;
  bool SitemapOK = false;
  std::vector<std::string> SitemapURLs;
  // Both page lists and the links are held by value, so copying a report copies all its rows.
  std::vector<PageResult> Rows;
  std::vector<PageResult> External;
  std::vector<LinkRecord> Links;
  std::vector<IssueRecord> Issues;
  std::vector<RedirectIssue> RedirectIssues;
  std::vector<CanonicalIssue> CanonicalIssues;
  std::vector<HreflangIssue> HreflangIssues;
  std::vector<SitemapIssue> SitemapIssues;

  bool operator==(const AuditReport&) const = default;
};

}  // namespace zv
