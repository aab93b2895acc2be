/*
 * Turns the page rows, diagnostic tables and site information of a crawl into a sorted list of
 * issue records. buildLibrary gathers URLs into one set per code from site checks, page checks,
 * groupings by shared text and the tables, then prunes overlapping sets, and only then makes
 * records with catalogue texts and evidence. The sets hold views, so the inputs must stay alive
 * and unchanged until the records, which own their strings, are made. rebuildIssuesFromState runs
 * the same build on a consistent copy of the application state and stores the result there.
 */
#include "analysis/issues_library.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "analysis/checks.h"
#include "analysis/dupes.h"
#include "analysis/issue_catalog.h"
#include "base/parallel.h"
#include "base/strfmt.h"
#include "base/utf8.h"
#include "state/page_rows.h"
#include "state/security.h"
#include "state/state.h"
#include "state/url_rules.h"

namespace zv {

namespace {

// Caps the URLs listed in the evidence only; the record's own URL list and count stay complete.
constexpr size_t kSampleURLs = 10;
constexpr size_t kGroupURLs = 10;
constexpr size_t kFingerprintWords = 80;
// Measured in UTF-8 bytes, not characters: a Cyrillic letter takes two bytes, so about 40 of them
// already reach this limit.
constexpr size_t kFingerprintMinBytes = 80;
// Pages whose fingerprints are made at a time, and of those, one thread's share at a time.
constexpr size_t kFingerprintBlockPages = 4096;
constexpr size_t kFingerprintPagesPerRange = 256;
// A packed text snippet is decompressed this far first: the first words nearly always end there.
constexpr size_t kFingerprintPrefixBytes = 2048;

// The distinct significant words of a lower-cased text, sorted; they view the text.
std::vector<std::string_view> significantWords(const std::string& text) {
  // The result points into text, so the caller must keep that string alive and unchanged while
  // using the words.
  std::vector<std::string_view> out;
  const re2::RE2& re = wordSplitPattern();
  const re2::StringPiece input(text);
  size_t pos = 0;
  // Handles the stretch between two separators. Text that starts with a separator yields an empty
  // stretch, which the two-character minimum drops along with single letters and digits.
  auto take = [&](size_t from, size_t to) {
    const std::string_view piece = utf8::trimSpace(std::string_view(text).substr(from, to - from));
    if (utf8::runeCount(piece) >= 2 && !titleStopWords().count(piece)) out.push_back(piece);
  };
  re2::StringPiece m;
  while (pos <= text.size() && re.Match(input, pos, text.size(), re2::RE2::UNANCHORED, &m, 1)) {
    const size_t at = static_cast<size_t>(m.data() - text.data());
    take(pos, at);
    pos = at + m.size();
    if (m.empty()) pos++;  // the expression never matches empty; kept for safety
  }
  if (pos < text.size()) take(pos, text.size());
  // Sorting serves both the removal of repeats here and the binary search in titleH1Mismatch.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool isSiteScoped(std::string_view code) {
  static const std::unordered_set<std::string_view> codes = {
      "robots",        "sitemap",          "sitemap_discovery_partial", "crawl_coverage_incomplete",
      "js_render_incomplete", "site_closed_indexing", "spa_single_page", "landing_single_page",
      "pagespeed_error", "pagespeed_low_mobile", "pagespeed_low_desktop", "uniqueness_low"};
  return codes.count(code) > 0;
}

bool isSiteConfiguration(std::string_view code) {
  return code == "missing_csp" || code == "missing_hsts" || code == "missing_x_frame" ||
         code == "missing_referrer_policy" || code == "missing_x_content_type_options";
}

bool isHTTPStatusCode(std::string_view code) {
  return code == "http_5xx" || code == "http_not_found" || code == "http_other_4xx" || code == "http_access_denied";
}

// These codes need two distinct URLs to make a record. The list must agree with minimumURLs in the
// normalisation code, or a rebuilt library and a normalised one would keep different records.
bool isDuplicateCode(std::string_view code) {
  return code == "duplicate_title" || code == "duplicate_description" || code == "duplicate_body_text" ||
         code == "near_duplicate_content";
}

// A lower rank sorts first; an unknown severity gets 5 and so lands after "info".
int severityRank(const std::string& s) {
  if (s == "critical") return 0;
  if (s == "high") return 1;
  if (s == "medium") return 2;
  if (s == "low") return 3;
  if (s == "info") return 4;
  return 5;
}

using PageViews = std::vector<const PageResult*>;

PageViews viewsOf(const std::vector<PageResult>& pages) {
  PageViews v;
  v.reserve(pages.size());
  for (const PageResult& p : pages) v.push_back(&p);
  return v;
}

// Comparison forms of the page rows and the last row of each form, made once and only when a
// check needs them.
class PageForms {
 public:
  // Keeps a reference to the list of views, so that list must outlive this object.
  explicit PageForms(const PageViews& pages) : pages_(pages) {}
  // The last page row whose URL has the same comparison form as url; nullptr when none.
  const PageResult* lastWithForm(std::string_view url) {
    build();
    auto it = lastByForm_.find(normalizeURLForCompare(url));
    return it == lastByForm_.end() ? nullptr : pages_[it->second];
  }

 private:
  // Runs on the first look-up and does nothing later. It takes no lock, so one object must not be
  // shared between threads without further care.
  void build() {
    if (built_) return;
    built_ = true;
    forms_.reserve(pages_.size());
    // All forms are made before the map is filled, and forms_ is not changed afterwards, so the
    // map can refer to its strings.
    for (const PageResult* p : pages_) forms_.push_back(normalizeURLForCompare(p->URL));
    lastByForm_.reserve(forms_.size());
    // A later row overwrites an earlier one with the same form: if rows 3 and 7 share a form,
    // look-ups give row 7.
    for (size_t i = 0; i < forms_.size(); i++) lastByForm_[forms_[i]] = i;
  }

  const PageViews& pages_;
  bool built_ = false;
  std::vector<std::string> forms_;
  TextViewMap<size_t> lastByForm_;
};

// Starts from the general page scope and overrides or extends it by code. The ranges and limits
// written here repeat the thresholds tested in buildLibrary, so both places must change together.
nlohmann::json evidenceFor(const std::string& code, const std::vector<std::string>& urls, const SiteInfo& site,
                           PageForms& forms) {
  nlohmann::json ev = nlohmann::json::object();
  ev["scope"] = "pages";
  ev["affected_url_count"] = static_cast<int64_t>(urls.size());
  nlohmann::json sample = nlohmann::json::array();
  // Takes the first ten in the caller's order; buildLibrary passes a sorted list, which makes its
  // sample repeatable.
  for (size_t i = 0; i < urls.size() && i < kSampleURLs; i++) sample.push_back(urls[i]);
  ev["sample_urls"] = std::move(sample);
  if (isSiteScoped(code)) ev["scope"] = "site";
  if (isSiteConfiguration(code)) {
    // Such a header is set once for the site, so many affected pages still count as a single
    // change to make.
    ev["scope"] = "site_configuration";
    ev["configuration_changes"] = 1;
  }
  // Matches the page checks: fewer than 120 words is thin, 120 to 249 is low, and 250 or more is
  // neither.
  if (code == "thin_content") ev["word_count_range"] = "0-119";
  if (code == "low_word_count") ev["word_count_range"] = "120-249";
  if (code == "uniqueness_low") {
    ev["measured_percent"] = site.UniquePercent;
    ev["required_percent"] = 90;
  }
  if (code == "title_h1_mismatch") ev["required_shared_word_percent"] = 50;
  if (code == "pagespeed_low_mobile") {
    ev["measured_score"] = site.PSMobilePerformance;
    ev["required_score"] = 90;
  }
  if (code == "pagespeed_low_desktop") {
    ev["measured_score"] = site.PSPerformance;
    ev["required_score"] = 90;
  }
  // Counts the affected URLs by status, so two pages with 404 and one with 410 give {"404": 2,
  // "410": 1}. A URL without a page row or with no positive status is left out, so the sum can be
  // below affected_url_count.
  if (isHTTPStatusCode(code)) {
    std::map<std::string, int64_t> counts;
    for (const std::string& u : urls) {
      const PageResult* p = forms.lastWithForm(u);
      if (p && p->Status > 0) counts[std::to_string(p->Status)]++;
    }
    nlohmann::json codes = nlohmann::json::object();
    for (const auto& [k, v] : counts) codes[k] = v;
    ev["status_codes"] = std::move(codes);
  }
  return ev;
}

// Working sets of one build: issue code -> views of its URLs. Every viewed text (page rows,
// table rows, the site information, the build's own label) outlives the build.
using UrlSets = TextMap<std::vector<std::string_view>>;

// addIssue over views, with the same trimming.
std::vector<std::string_view>* setOf(UrlSets& sets, std::string_view code) {
  // A blank code gives nullptr, which the callers test. A new code gets its set even if no URL
  // follows; a set left empty is dropped later by the minimum size.
  const std::string_view c = utf8::trimSpace(code);
  if (c.empty()) return nullptr;
  auto it = sets.find(c);
  if (it == sets.end()) it = sets.emplace(std::string(c), std::vector<std::string_view>{}).first;
  return &it->second;
}

void addURL(UrlSets& sets, std::string_view code, std::string_view url) {
  if (std::vector<std::string_view>* set = setOf(sets, code)) {
    const std::string_view t = utf8::trimSpace(url);
    if (!t.empty()) set->push_back(t);
  }
}

void addURLs(UrlSets& sets, std::string_view code, const std::vector<std::string_view>& urls) {
  if (std::vector<std::string_view>* set = setOf(sets, code)) {
    for (const std::string_view u : urls) {
      const std::string_view t = utf8::trimSpace(u);
      if (!t.empty()) set->push_back(t);
    }
  }
}

// The texts of a set (trimmed and non-empty already) each once, in ascending byte order.
void sortUnique(std::vector<std::string_view>& urls) {
  std::sort(urls.begin(), urls.end());
  urls.erase(std::unique(urls.begin(), urls.end()), urls.end());
}

// Groups of URLs by a key, each group's URLs in page order.
struct Groups {
  TextMap<std::vector<std::string_view>> byKey;
  // An empty key is ignored, so pages that all lack a title or description do not form a duplicate
  // group. The key is copied only when a group is new, which lets callers reuse one buffer.
  void add(std::string_view key, std::string_view url) {
    if (key.empty()) return;
    auto it = byKey.find(key);
    if (it == byKey.end()) it = byKey.emplace(std::string(key), std::vector<std::string_view>{}).first;
    it->second.push_back(url);
  }
};

// Adds the members of every group of two or more to the code's set and records the groups as
// evidence. Counts here are page rows; distinct URLs are settled later by sortUnique.
void addDuplicateGroups(UrlSets& sets, std::map<std::string, nlohmann::json>& groupsOf, const std::string& code,
                        const Groups& groups) {
  std::vector<std::pair<std::string_view, const std::vector<std::string_view>*>> kept;
  for (const auto& [key, urls] : groups.byKey) {
    if (urls.size() > 1) kept.emplace_back(key, &urls);
  }
  if (kept.empty()) return;
  // Sorted by key so that the evidence does not depend on the map's own order.
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [key, urls] : kept) {
    addURLs(sets, code, *urls);
    nlohmann::json sample = nlohmann::json::array();
    for (size_t i = 0; i < urls->size() && i < kGroupURLs; i++) sample.push_back((*urls)[i]);
    nlohmann::json group = nlohmann::json::object();
    group["value"] = key;
    group["count"] = static_cast<int64_t>(urls->size());
    group["urls"] = std::move(sample);
    list.push_back(std::move(group));
  }
  groupsOf[code] = std::move(list);
}

// Same selection as addDuplicateGroups, but without evidence, since these keys are hashes or long
// fingerprints rather than short readable values.
void addPlainGroups(UrlSets& sets, const std::string& code, const Groups& groups) {
  for (const auto& [key, urls] : groups.byKey) {
    if (urls.size() > 1) addURLs(sets, code, urls);
  }
}

// Takes the URLs of the set named by what out of the set named by from; the set that is read stays
// as it was. Nothing happens if either is absent.
void removeURLs(UrlSets& sets, const std::string& from, const std::string& what) {
  auto src = sets.find(what);
  auto dst = sets.find(from);
  if (src == sets.end() || dst == sets.end()) return;
  const std::unordered_set<std::string_view> drop(src->second.begin(), src->second.end());
  std::erase_if(dst->second, [&](std::string_view u) { return drop.count(u) > 0; });
}

// A page qualifies when it answered 200, is internal, is not marked "no" for indexing and has no
// canonical pointing elsewhere. The two cheap comparisons come first to spare most normalising
// work.
bool eligibleForSitemap(const PageResult& p) {
  if (p.Status != 200 || p.IsExternal || p.Indexed == "no") return false;
  const std::string_view canonical = utf8::trimSpace(p.Canonical);
  // A canonical written as the page's own URL has its comparison form.
  return canonical.empty() || canonical == p.URL || normalizeURLForCompare(canonical) == normalizeURLForCompare(p.URL);
}

}  // namespace

// Any run of characters that are neither letters nor digits, in any script, separates words:
// "red-shoes, 42" splits into "red", "shoes" and "42". It is compiled once, on first use.
const re2::RE2& wordSplitPattern() {
  static const re2::RE2 re("[^\\p{L}\\p{N}]+");
  return re;
}

// The entries are lower case and compared exactly, so words must be lower-cased before the
// look-up, as titleH1Mismatch does.
const std::unordered_set<std::string_view>& titleStopWords() {
  static const std::unordered_set<std::string_view> words = {
      "а", "без", "в", "для", "и", "из", "к", "на", "не", "о", "от", "по",
      "с", "у", "a", "an", "and", "for", "in", "of", "on", "the", "to"};
  return words;
}

// Appends without removing repeats, so callers that need distinct URLs must clean the set
// afterwards. A non-blank code gets its set even when all the URLs are blank.
void addIssue(IssueSets& sets, std::string_view code, const std::vector<std::string>& urls) {
  const std::string_view c = utf8::trimSpace(code);
  if (c.empty()) return;
  auto it = sets.find(c);
  if (it == sets.end()) it = sets.emplace(std::string(c), std::vector<std::string>{}).first;
  for (const std::string& u : urls) {
    std::string_view t = utf8::trimSpace(u);
    if (!t.empty()) it->second.emplace_back(t);
  }
}

void addIssue(IssueSets& sets, std::string_view code, std::string_view url) {
  const std::string_view c = utf8::trimSpace(code);
  if (c.empty()) return;
  auto it = sets.find(c);
  if (it == sets.end()) it = sets.emplace(std::string(c), std::vector<std::string>{}).first;
  std::string_view t = utf8::trimSpace(url);
  if (!t.empty()) it->second.emplace_back(t);
}

namespace {

// textFingerprint appended to out (a reused buffer allocates nothing). Only the first n words
// are looked at, so long texts cost no more than short ones. Case mapping is rune by rune, so
// lower-casing word by word gives the lower-cased joined text. Returns how many bytes of text
// were looked at: the words found end before that offset.
size_t appendFingerprint(std::string& out, std::string_view text, size_t n) {
  size_t words = 0;
  size_t i = 0;
  size_t len = 0;
  // Besides answering, this sets len to the byte length of the character at that offset. The loops
  // below advance by len, so it must be called for the current offset before each step.
  auto spaceAt = [&](size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      len = 1;
      return utf8::isSpaceASCII(c);
    }
    return utf8::isSpace(utf8::decode(text, at, len));
  };
  while (i < text.size() && words < n) {
    while (i < text.size() && spaceAt(i)) i += len;
    if (i >= text.size()) break;
    const size_t begin = i;
    while (i < text.size() && !spaceAt(i)) i += len;
    // Words are joined by one space whatever whitespace stood between them, so texts that differ
    // only in spacing give the same fingerprint.
    if (words > 0) out.push_back(' ');
    utf8::appendLower(out, text.substr(begin, i - begin));
    words++;
  }
  // Smaller than the text size only if a character after the last word was seen, which proves that
  // word complete; the overload for packed text relies on this.
  return i;
}

// The same for a stored text. Of a packed text only the start is decompressed when its first n
// words end inside it (a word that reaches the end of the start may go on after it, so the
// whole text is read then).
void appendFingerprint(std::string& out, const PackedText& text, size_t n, std::string& scratch) {
  if (!text.packed()) {
    appendFingerprint(out, text.view(scratch), n);
    return;
  }
  // Remembers where this fingerprint begins, so that a failed attempt on the start can be undone
  // without touching what out held before.
  const size_t mark = out.size();
  const std::string_view start = text.view(scratch, kFingerprintPrefixBytes);
  // If the 80th word ends at byte 600 of a 2048-byte start, the result stands. If the scan reaches
  // the end of the start, it stands only when that start is the whole text; otherwise it is
  // discarded and made again from everything.
  if (appendFingerprint(out, start, n) < start.size() || start.size() == text.size()) return;
  out.resize(mark);
  appendFingerprint(out, text.view(scratch), n);
}

// utf8::toValid(utf8::toLower(s)) without the second copy for valid text.
std::string validLower(std::string_view s) {
  std::string out = utf8::toLower(s);
  // Checked after lower-casing, because the result is what the UTF-8 word pattern has to read.
  if (!utf8::valid(out)) out = utf8::toValid(out);
  return out;
}

}  // namespace

std::string textFingerprint(std::string_view text, size_t n) {
  std::string out;
  appendFingerprint(out, text, n);
  return out;
}

// Compares the two texts by their distinct significant words, relative to the shorter list. Titles
// "buy red shoes online" and "red shoes sale today" share 2 of 4 words, which is exactly 0.5 and
// no mismatch; sharing only one would be.
bool titleH1Mismatch(std::string_view title, std::string_view h1) {
  const std::string t = validLower(utf8::trimSpace(title));
  const std::string h = validLower(utf8::trimSpace(h1));
  if (t.empty() || h.empty()) return false;
  // One text inside the other counts as agreement, so a title that adds a brand name to the
  // heading is not reported.
  if (t.find(h) != std::string::npos || h.find(t) != std::string::npos) return false;
  const auto tw = significantWords(t);
  const auto hw = significantWords(h);
  const size_t m = std::min(tw.size(), hw.size());
  // One side has only stop words or single characters, so there is nothing to compare and no
  // mismatch is claimed.
  if (m == 0) return false;
  size_t shared = 0;
  // Neither list holds repeats, so shared cannot exceed m and the ratio stays between 0 and 1.
  for (const std::string_view w : tw) shared += std::binary_search(hw.begin(), hw.end(), w) ? 1 : 0;
  return static_cast<double>(shared) / static_cast<double>(m) < 0.5;
}

// Builds its own look-up for each call, while buildLibrary shares one across all its records;
// prefer the latter for many codes.
nlohmann::json issueEvidence(const std::string& code, const std::vector<std::string>& urls,
                             const std::vector<PageResult>& pages, const SiteInfo& site) {
  const PageViews views = viewsOf(pages);
  PageForms forms(views);
  return evidenceFor(code, urls, site, forms);
}

namespace {

// The steps depend on their order: collect, group, prune, then make records, since pruning needs
// the finished sets and the counts need the pruned ones.
std::vector<IssueRecord> buildLibrary(const SiteInfo& site, const PageViews& pages,
                                      const std::vector<RedirectIssue>& redirects,
                                      const std::vector<CanonicalIssue>& canonicals,
                                      const std::vector<HreflangIssue>& hreflangs,
                                      const std::vector<SitemapIssue>& sitemaps) {
  UrlSets sets;

  // Site-level codes.
  std::string label = utf8::trim(site.BaseURL);
  // The sets drop blank URLs, so without this fallback a site with no base URL would lose all its
  // site-level issues.
  if (label.empty()) label = "site";
  const bool partial = site.SitemapDiscovery.Partial;
  if (!site.RobotsExists || !site.RobotsIssues.empty()) addURL(sets, "robots", label);
  if (!site.SitemapExists || site.SitemapCount == 0) addURL(sets, "sitemap", label);
  if (partial) addURL(sets, "sitemap_discovery_partial", label);
  if (site.CrawlCoverageIncomplete) addURL(sets, "crawl_coverage_incomplete", label);
  if (!utf8::isBlank(site.RenderFallbackWarning)) addURL(sets, "js_render_incomplete", label);
  if (site.IndexingBlocked) addURL(sets, "site_closed_indexing", label);
  // Calling a site a single page is meaningful only if nothing was left undiscovered, so both
  // incomplete states suppress these codes.
  if (!site.CrawlCoverageIncomplete && !partial) {
    if (site.SiteProfile == "spa_single_page") addURL(sets, "spa_single_page", label);
    if (site.SiteProfile == "landing_single_page") addURL(sets, "landing_single_page", label);
  }

  // Page codes and the four groupings: each reads the pages on a thread of its own and writes
  // only its own results (the page codes are the only writer of the sets meanwhile), so the
  // outcome is that of one pass in page order.
  Groups titles, descriptions, bodies, nearDuplicates;
  auto eachAnswered = [&](auto&& fn) {
    for (const PageResult* page : pages) {
      if (page->Status == 200) fn(*page);
    }
  };
  runConcurrently({
      [&] {
        for (const PageResult* page : pages) {
          const PageResult& p = *page;
          const std::string& u = p.URL;
          const int64_t st = p.Status;
          if (st == 0) addURL(sets, "no_response", u);
          // The specific codes are tested first and the general range last, so a client error gets
          // exactly one code: 404 is not found, 403 is access denied, 429 falls to the rest.
          if (st == 404 || st == 410) {
            addURL(sets, "http_not_found", u);
          } else if (st == 401 || st == 403) {
            addURL(sets, "http_access_denied", u);
          } else if (st >= 400 && st <= 499) {
            addURL(sets, "http_other_4xx", u);
          }
          if (st >= 500 && st <= 599) addURL(sets, "http_5xx", u);
          if (st >= 300 && st <= 399) addURL(sets, "redirects", u);
          if (st == 200) {
            // Missing texts and low word counts are judged on HTML only, so that an image or a PDF
            // is not reported for lacking a title.
            const bool html = looksLikeHTML(p);
            if (html && utf8::isBlank(p.Title)) addURL(sets, "missing_title", u);
            if (html && utf8::isBlank(p.Desc)) addURL(sets, "missing_description", u);
            if (html && p.WordCount < 120) addURL(sets, "thin_content", u);
            if (html && p.WordCount >= 120 && p.WordCount <= 249) addURL(sets, "low_word_count", u);
            if (titleH1Mismatch(p.Title, p.H1)) addURL(sets, "title_h1_mismatch", u);
            // Little text in more than 80 KiB. This is independent of the word-count codes: a page
            // with 100 words and 90000 bytes is both thin and heavy.
            if (html && p.WordCount < 180 && p.Size > 81920) addURL(sets, "boilerplate_heavy", u);
            if (p.ImgNoAlt > 0) addURL(sets, "missing_alt", u);
          }
          // Outside the status test, so the findings are collected for every page row.
          for (const auto& f : pageSecurityFindings(p)) addURL(sets, f.Code, u);
        }
      },
      [&] {
        std::string key;  // reused for every grouping key
        eachAnswered([&](const PageResult& p) {
          // Clearing before each page is required because appendLower adds to the end. With
          // trimming and lower-casing, "Home" and " HOME " share a group.
          key.clear();
          utf8::appendLower(key, utf8::trimSpace(p.Title));
          titles.add(key, p.URL);
        });
      },
      [&] {
        std::string key;
        eachAnswered([&](const PageResult& p) {
          key.clear();
          utf8::appendLower(key, utf8::trimSpace(p.Desc));
          descriptions.add(key, p.URL);
        });
      },
      [&] { eachAnswered([&](const PageResult& p) { bodies.add(p.TextHash, p.URL); }); },
      [&] {
        // The fingerprints (each decompresses and lower-cases the start of a text) are made on
        // several threads, a block of pages at a time, and grouped here in page order.
        std::vector<std::string> keys;
        // Working in blocks bounds the fingerprints held in keys: 10000 pages are handled as 4096,
        // 4096 and 1808.
        for (size_t block = 0; block < pages.size(); block += kFingerprintBlockPages) {
          const size_t count = std::min(kFingerprintBlockPages, pages.size() - block);
          // Resets every slot to empty, so a page that did not answer 200 leaves no key from the
          // previous block and fails the length test below.
          keys.assign(count, std::string());
          // Each index is written by one range only, so keys needs no lock; grouping waits until
          // the whole block is filled.
          parallelRanges(count, kFingerprintPagesPerRange, [&](size_t begin, size_t end) {
            std::string snippet;  // decompressed text snippets
            for (size_t i = begin; i < end; ++i) {
              const PageResult& p = *pages[block + i];
              if (p.Status == 200) appendFingerprint(keys[i], p.TextSnippet, kFingerprintWords, snippet);
            }
          });
          for (size_t i = 0; i < count; ++i) {
            // Short texts such as error notices or bare menus would match too easily, so a
            // fingerprint of exactly 80 bytes is still skipped.
            if (keys[i].size() > kFingerprintMinBytes) nearDuplicates.add(keys[i], pages[block + i]->URL);
          }
        }
      },
  });

  // Group codes.
  std::map<std::string, nlohmann::json> duplicateGroups;
  addDuplicateGroups(sets, duplicateGroups, "duplicate_title", titles);
  addDuplicateGroups(sets, duplicateGroups, "duplicate_description", descriptions);
  addPlainGroups(sets, "duplicate_body_text", bodies);
  addPlainGroups(sets, "near_duplicate_content", nearDuplicates);

  // Diagnostic table codes.
  for (const RedirectIssue& r : redirects) addURL(sets, "redirect_" + r.Issue, r.URL);
  for (const CanonicalIssue& r : canonicals) addURL(sets, "canonical_" + r.Issue, r.URL);
  for (const HreflangIssue& r : hreflangs) addURL(sets, "hreflang_" + r.Issue, r.URL);
  for (const SitemapIssue& r : sitemaps) addURL(sets, "sitemap_" + r.Issue, r.URL);

  // PageSpeed and uniqueness, under the base URL as stored.
  if (!utf8::isBlank(site.PSError)) addURL(sets, "pagespeed_error", site.BaseURL);
  // A score of 0 or below raises nothing, 89 is reported and 90 meets the requirement stated in
  // the evidence.
  if (site.PSMobilePerformance >= 1 && site.PSMobilePerformance <= 89) addURL(sets, "pagespeed_low_mobile", site.BaseURL);
  if (site.PSPerformance >= 1 && site.PSPerformance <= 89) addURL(sets, "pagespeed_low_desktop", site.BaseURL);
  if (site.UniqueChecked && site.UniquePercent < 90.0) addURL(sets, "uniqueness_low", site.BaseURL);

  // Pruning.
  PageForms pageForms(pages);
  // Pages with identical bodies usually share a fingerprint too, so they are reported once, under
  // the stronger code. If one near-duplicate URL remains, the minimum of two drops that record.
  removeURLs(sets, "near_duplicate_content", "duplicate_body_text");
  // Must come before the erasures below, because it reads a set that they delete.
  removeURLs(sets, "sitemap_sitemap_url_non_indexable", "sitemap_sitemap_url_canonicalizes_elsewhere");
  sets.erase("sitemap_sitemap_url_redirects");
  sets.erase("sitemap_sitemap_url_non_200");
  sets.erase("sitemap_sitemap_url_canonicalizes_elsewhere");
  if (auto it = sets.find("sitemap_crawled_url_not_in_sitemap"); it != sets.end()) {
    // The table's URLs may be written differently from the page rows, so they are matched by
    // comparison form. A URL without a row, or whose page is not eligible, is no omission from the
    // sitemap.
    std::erase_if(it->second, [&](std::string_view u) {
      const PageResult* p = pageForms.lastWithForm(u);
      return !p || !eligibleForSitemap(*p);
    });
  }

  // One record per code that keeps enough URLs.
  std::vector<IssueRecord> out;
  out.reserve(sets.size());
  for (auto& [code, urls] : sets) {
    // Repeats go before the size test, so the minimum and the count refer to distinct URLs.
    sortUnique(urls);
    const size_t minimum = isDuplicateCode(code) ? 2 : 1;
    if (urls.size() < minimum) continue;
    std::vector<std::string> list(urls.begin(), urls.end());
    IssueRecord r;
    r.Code = code;
    const IssueMeta meta = issueMeta(code);
    r.Severity = meta.Severity;
    r.Title = meta.Title;
    r.Description = meta.Description;
    r.HowToFix = meta.HowToFix;
    r.Source = meta.Source;
    // The shared page look-up is built at most once for all records, and only if the pruning above
    // or a status code needs it.
    r.Evidence = evidenceFor(code, list, site, pageForms);
    // Present only for duplicate titles and descriptions. The count is read before the list is
    // moved out.
    if (auto g = duplicateGroups.find(code); g != duplicateGroups.end()) {
      r.Evidence["duplicate_group_count"] = static_cast<int64_t>(g->second.size());
      r.Evidence["duplicate_groups"] = std::move(g->second);
    }
    r.Count = static_cast<int64_t>(list.size());
    r.URLs = std::move(list);
    // The scope chosen in evidenceFor also selects the wording of the report sentence, so the two
    // cannot disagree.
    const std::string scope = r.Evidence.value("scope", "");
    std::string coverage;
    if (scope == "site") {
      coverage = "проверка относится ко всему сайту";
    } else if (scope == "site_configuration") {
      coverage = strf("одна настройка затрагивает %lld URL", static_cast<long long>(r.Count));
    } else {
      coverage = strf("затронуто %lld URL", static_cast<long long>(r.Count));
    }
    r.ReportText = strf("%s — %s. %s", r.Title.c_str(), coverage.c_str(), r.HowToFix.c_str());
    out.push_back(std::move(r));
  }

  // Most severe first, then the larger count, then the code. Codes are unique here, so ties are
  // always resolved and the order does not depend on the map.
  std::sort(out.begin(), out.end(), [](const IssueRecord& a, const IssueRecord& b) {
    const int ra = severityRank(a.Severity), rb = severityRank(b.Severity);
    if (ra != rb) return ra < rb;
    if (a.Count != b.Count) return a.Count > b.Count;
    return a.Code < b.Code;
  });
  return out;
}

}  // namespace

std::vector<IssueRecord> buildIssuesLibrary(const SiteInfo& site, const std::vector<PageResult>& pages,
                                            const std::vector<RedirectIssue>& redirects,
                                            const std::vector<CanonicalIssue>& canonicals,
                                            const std::vector<HreflangIssue>& hreflangs,
                                            const std::vector<SitemapIssue>& sitemaps) {
  // The views point into pages, which the caller keeps alive for the whole call.
  return buildLibrary(site, viewsOf(pages), redirects, canonicals, hreflangs, sitemaps);
}

std::vector<IssueRecord> rebuildIssuesFromState() {
  // One hold of the read lock for everything the library reads, so that a crawl start in
  // between cannot mix two crawls. The rows are shared, not copied.
  struct Copy {
    SiteInfo site;
    AppState::PageList::View pages;
    IssueTables tables;
  };
  AppState& state = appState();
  // Only the copying happens inside the read; the long build works on the copy afterwards, so it
  // does not hold up writers.
  const Copy copy = state.read([](const AppState::Fields& f) {
    return Copy{f.siteInfo, f.internal.view(), IssueTables{f.redirectIssues, f.canonicalIssues, f.hreflangIssues, f.sitemapIssues}};
  });
  // These plain pointers own nothing; copy keeps the rows alive until the function returns.
  PageViews views;
  views.reserve(copy.pages.size());
  copy.pages.forEach([&](const SharedPage& p) { views.push_back(p.get()); });
  std::vector<IssueRecord> built =
      buildLibrary(copy.site, views, copy.tables.redirect, copy.tables.canonical, copy.tables.hreflang, copy.tables.sitemap);
  // The state receives the same list that is returned, replacing its previous issues as a whole.
  state.replaceIssues(built);
  return built;
}

}  // namespace zv
