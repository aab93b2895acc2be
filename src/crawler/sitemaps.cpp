/*
 * Collects the page URLs a site publishes in its sitemaps, together with a record of what went
 * wrong or was cut short. Control starts in SitemapDiscoverer::run, which derives the origin,
 * builds a guarded client, reads robots.txt and hands each listed sitemap to walk. The recursive
 * walk fetches one document, then either gathers page URLs or descends into child sitemaps, depth
 * first. Its sets of visited, active and collected URLs are shared by all steps of one discovery
 * and hold normalised URLs, so addresses must pass through resolveAgainst before they are
 * compared. Exhausting the document, byte or URL budget sets stopAll_, which unwinds the whole
 * walk and keeps what was found.
 */
#include "crawler/sitemaps.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/strfmt.h"
#include "base/url.h"
#include "base/utf8.h"
#include "crawler/decoded_body.h"
#include "crawler/outbound_guard.h"
#include "crawler/sitemap_document.h"

namespace zv {

namespace {

// Starting documents have depth 0 and the test in walk is "greater than", so a limit of 8 admits
// nine levels, 0 to 8.
constexpr int64_t kDefaultMaxDepth = 8;
constexpr int64_t kDefaultMaxDocuments = 100;
constexpr int64_t kDefaultMaxURLs = 100000;
constexpr int64_t kDefaultMaxBytes = 50LL << 20;
constexpr int64_t kDefaultMaxDocumentBytes = 5LL << 20;
constexpr int64_t kDefaultMaxRobotsBytes = 64LL << 10;
// Bounds the memory a site full of bad entries can take: later errors are only counted in
// ErrorsOmitted.
constexpr size_t kMaxErrorRecords = 100;

constexpr const char* kDocumentAccept = "application/xml, text/xml;q=0.9, */*;q=0.1";

Error unparsable(std::string_view text) {
  return Error::New(strf("%s is not a valid URL", quote(text).c_str()));
}

// A GET of robots.txt or of a sitemap document that reads at most bodyCap body bytes.
Result<HTTPRequest> buildGet(const std::string& target, bool document, int64_t bodyCap) {
  // Checked here so that a bad address gets a request error of its own, before anything is sent.
  if (!url::parse(target)) return unparsable(target);
  HTTPRequest req;
  req.url = target;
  req.setHeader("User-Agent", kSitemapUserAgent);
  if (document) req.setHeader("Accept", kDocumentAccept);
  req.setHeader("Accept-Encoding", "gzip");
  // Callers pass their limit plus one, which lets a body that is too long be told from one that
  // fits exactly.
  req.bodyLimit = bodyCap;
  return req;
}

// resolveSitemapURL with the parent already parsed (a document's locs share one parent).
Result<std::string> resolveAgainst(std::string_view raw, const url::URL* parent) {
  std::string_view text = utf8::trimSpace(raw);
  if (text.empty()) return Error::New("empty URL");
  std::optional<url::URL> u = url::parse(text);
  if (!u) return Error::Wrapf("parse URL", unparsable(text));
  // The reference replaces itself with its absolute form first; scheme and host can only be judged
  // after that, since a relative loc such as "/a.xml" has neither.
  if (parent) u = parent->resolveReference(*u);
  u->Scheme = utf8::asciiLower(u->Scheme);
  u->Host = utf8::toLower(u->Host);
  // Fragments and the empty path are evened out because the result serves as a set key: two locs
  // that differ only in "#part" must count as one URL.
  u->Fragment.clear();
  u->RawFragment.clear();
  if (u->Path.empty()) {
    u->Path = "/";
    u->RawPath.clear();
  }
  if (u->Host.empty() || (u->Scheme != "http" && u->Scheme != "https")) {
    return Error::New("URL must be absolute HTTP(S)");
  }
  return u->str();
}

// Gives the form in which hosts are compared: lower case with one trailing dot removed, so
// "Example.COM." becomes "example.com". An unparsable target gives "", which differs from any
// non-empty site host and therefore takes the guarded path.
std::string lowerHostOf(const std::string& target) {
  std::optional<url::URL> u = url::parse(target);
  if (!u) return "";
  std::string host = utf8::toLower(u->hostname());
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

// Connections of one discovery: the audited site's host is reached at whatever addresses it
// resolves to; any other host only at public addresses, pinned for the connection.
class DiscoveryConnectPolicy : public ConnectPolicy {
 public:
  // siteHost must already be in the form lowerHostOf returns, because addressesFor compares it
  // literally.
  DiscoveryConnectPolicy(std::string siteHost, ExternalIPLookup lookup)
      : siteHost_(std::move(siteHost)), lookup_(std::move(lookup)) {}

  Result<std::vector<std::string>> addressesFor(const std::string& host) const override {
    std::string h = utf8::toLower(host);
    // The same normalisation as in lowerHostOf; without it the site's own name written with a
    // final dot would be treated as a foreign host.
    if (!h.empty() && h.back() == '.') h.pop_back();
    Result<std::vector<IPAddr>> ips;
    if (h != siteHost_) {
      ips = lookupPublicExternalIPs(host, lookup_);
    } else if (std::optional<IPAddr> literal = IPAddr::parse(h)) {
      ips = std::vector<IPAddr>{*literal};
    } else {
      ips = lookup_("ip", host);
    }
    // A failed lookup or a refusal is passed on instead of an empty list, so the reason reaches
    // the error record.
    if (ips.err) return ips.err;
    std::vector<std::string> out;
    for (const IPAddr& ip : ips.value) out.push_back(ip.str());
    return out;
  }

 private:
  std::string siteHost_;
  ExternalIPLookup lookup_;
};

// A copy of the crawl's sitemap client for one discovery. A sitemap index may name child
// sitemaps, and redirects may lead, to any host: every request and redirect hop to a host other
// than the audited site's passes the outbound guard, so a hostile sitemap cannot reach addresses
// inside the user's network. A refusal fails the request like any other transport error.
HTTPClient siteGuardedClient(const HTTPClient& client, const std::string& siteHost,
                             const ExternalIPLookup& lookup) {
  HTTPClient c = client.withFreshPool();
  // Taken before requestCheck is overwritten, so a check the caller had installed still runs after
  // the guard. The new lambda captures copies because it lives on in the returned client after
  // these parameters are gone.
  auto inner = client.requestCheck;
  c.requestCheck = [siteHost, lookup, inner](const std::string& target) -> Error {
    if (lowerHostOf(target) != siteHost) {
      if (Error e = validateExternalURL(target, lookup)) return e;
    }
    return inner ? inner(target) : Error();
  };
  // Complements requestCheck: that one judges the URL, this one decides which addresses a
  // connection may use, so both need the same site host and lookup.
  c.connectPolicy = std::make_shared<DiscoveryConnectPolicy>(siteHost, lookup);
  return c;
}

// The state of one discovery.
class SitemapDiscoverer {
 public:
  // The client is kept by reference and must outlive the discoverer. Options are defaulted here
  // once, so the other methods can rely on positive limits (MaxDepth may be 0), and an empty
  // lookup is replaced by the system's.
  SitemapDiscoverer(const HTTPClient& client, const SitemapDiscoveryOptions& options,
                    ExternalIPLookup lookup)
      : baseClient_(client),
        options_(effectiveSitemapOptions(options)),
        lookup_(lookup ? std::move(lookup) : systemIPLookup()) {}

  // May be called once per object, since it moves result_ out and leaves the sets filled. A base
  // URL without a usable origin yields a result holding just that error.
  SitemapDiscoveryResult run(const std::string& baseURL) {
    Result<std::string> origin = sitemapOrigin(baseURL);
    if (origin.err) {
      addError(baseURL, "base_url", origin.err);
      return std::move(result_);
    }
    // Must precede the first fetch: until here client_ is a default client without the site's
    // guard.
    client_ = siteGuardedClient(baseClient_, lowerHostOf(origin.value), lookup_);
    meta().RobotsURL = origin.value + "/robots.txt";
    for (const std::string& sm : fetchRobotsSitemaps(meta().RobotsURL)) {
      walk(sm, 0, false);
      if (stopAll_) break;
    }
    // The usual locations are tried when no page URL was found, even if robots.txt did list
    // sitemaps. If it listed /sitemap.xml and that gave nothing, the walk below skips it as
    // visited and /sitemap_index.xml is tried next. After a global stop neither is requested.
    if (urls_.empty() && !stopAll_) {
      meta().FallbackUsed = true;
      walk(origin.value + "/sitemap.xml", 0, true);
      if (urls_.empty() && !stopAll_) walk(origin.value + "/sitemap_index.xml", 0, true);
    }
    return std::move(result_);
  }

 private:
  SitemapDiscoveryMetadata& meta() { return result_.Metadata; }

  void addError(const std::string& url, const char* stage, const Error& err) {
    // Set before the cap is looked at, so an omitted error still marks the result as partial.
    meta().Partial = true;
    if (meta().Errors.size() < kMaxErrorRecords) {
      meta().Errors.push_back(SitemapDiscoveryError{url, stage, err.text()});
    } else {
      meta().ErrorsOmitted++;
    }
  }

  // Keeps one record per kind of limit. The first hit fixes its URL and limit; later hits raise
  // Occurrences and keep the largest observed value. With MaxDepth 8, three children met at depth
  // 9 give one "depth" record with Occurrences 3 and Observed 9.
  void addLimit(const std::string& kind, const std::string& url, int64_t limit,
                int64_t observed) {
    auto it = limitIndex_.find(kind);
    if (it == limitIndex_.end()) {
      // Stores the position and not a pointer, because Limits may reallocate as other kinds are
      // added.
      limitIndex_.emplace(kind, meta().Limits.size());
      meta().Limits.push_back(SitemapDiscoveryLimit{kind, url, limit, observed, 1});
      meta().Partial = true;
      return;
    }
    SitemapDiscoveryLimit& rec = meta().Limits[it->second];
    rec.Occurrences++;
    rec.Observed = std::max(rec.Observed, observed);
  }

  // Returns the sitemap URLs of robots.txt, normalised and without repeats, in file order. Every
  // failure gives an empty list, which sends run to the fallback locations.
  std::vector<std::string> fetchRobotsSitemaps(const std::string& robotsURL) {
    Result<HTTPRequest> req = buildGet(robotsURL, false, options_.MaxRobotsBytes + 1);
    if (req.err) {
      addError(robotsURL, "robots_request", req.err);
      return {};
    }
    Result<HTTPResponse> ans = client_.send(req.value);
    if (ans.err) {
      addError(robotsURL, "robots_fetch", ans.err);
      return {};
    }
    const int64_t status = ans.value.status;
    // A site without robots.txt is an ordinary case, so it leaves no error and does not make the
    // result partial.
    if (status == 404 || status == 410) return {};
    if (status != 200) {
      addError(robotsURL, "robots_status",
               Error::New(strf("unexpected HTTP status %lld", static_cast<long long>(status))));
      return {};
    }
    // Set once the status is 200, so it stays true when reading the body then fails or hits the
    // limit.
    meta().RobotsFound = true;
    DecodedBody body = readDecodedResponse(ans.value, options_.MaxRobotsBytes);
    meta().RobotsBytesRead = static_cast<int64_t>(body.bytes.size());
    meta().WireBytesRead += body.rawCount;
    if (body.err) {
      addError(robotsURL, "robots_read", body.err);
      return {};
    }
    // An oversized robots.txt contributes nothing, not even the lines already read; the last of
    // them could be cut in the middle of a URL.
    if (body.truncated) {
      addLimit("robots_bytes", robotsURL, options_.MaxRobotsBytes, options_.MaxRobotsBytes + 1);
      return {};
    }
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const std::string& value : sitemapDirectives(body.bytes)) {
      // Resolving against the robots URL lets a directive hold a relative path. A bad value is
      // recorded and the remaining ones are still used.
      Result<std::string> u = resolveSitemapURL(value, robotsURL);
      if (u.err) {
        addError(value, "robots_directive", u.err);
        continue;
      }
      // Compared after normalisation, so spellings that differ only in host case are one sitemap.
      if (!seen.insert(u.value).second) continue;
      out.push_back(u.value);
      meta().RobotsSitemaps.push_back(u.value);
    }
    return out;
  }

  // Keeps a document URL on the current chain of indexes while a walk step runs.
  class ActiveGuard {
   public:
    // The key is an owned copy because walk later reassigns docURL while the guard is alive; the
    // destructor must still erase the URL that was inserted.
    ActiveGuard(std::unordered_set<std::string>& active, std::string key)
        : active_(active), key_(std::move(key)) {
      active_.insert(key_);
    }
    ~ActiveGuard() { active_.erase(key_); }
    // A copy would erase the key when it ends, while the original step is still on the chain.
    ActiveGuard(const ActiveGuard&) = delete;
    ActiveGuard& operator=(const ActiveGuard&) = delete;

   private:
    std::unordered_set<std::string>& active_;
    std::string key_;
  };

  // True (and counted) when a document URL is on the current chain or was visited before.
  bool alreadySeen(const std::string& key) {
    // Tested first because every active URL is also in visited_; the other order would never
    // report a cycle. If index A lists B and B lists A, the second A counts as a cycle and as a
    // skip, whereas a B listed twice by A counts only as a skip.
    if (active_.count(key)) {
      meta().CyclesDetected++;
      meta().SkippedVisited++;
      return true;
    }
    if (visited_.count(key)) {
      meta().SkippedVisited++;
      return true;
    }
    return false;
  }

  // Handles one document and, for an index, its children. The checks run from free to costly, and
  // the URL is marked visited only after the limits pass and before the request: a failed document
  // is not fetched again, while one refused for depth can still be reached later by a shorter
  // path. fallback marks a guessed location.
  void walk(const std::string& u, int64_t depth, bool fallback) {
    if (stopAll_) return;
    Result<std::string> resolved = resolveSitemapURL(u, "");
    if (resolved.err) {
      addError(u, "document_url", resolved.err);
      return;
    }
    std::string docURL = resolved.value;
    if (alreadySeen(docURL)) return;
    // Ends just this branch, unlike the document and byte limits below, since siblings at a lower
    // depth may still be allowed.
    if (depth > options_.MaxDepth) {
      addLimit("depth", docURL, options_.MaxDepth, depth);
      return;
    }
    // With a limit of 100, the hundred-and-first document is refused before its request and
    // recorded as observed 101.
    if (meta().DocumentsRequested >= options_.MaxDocuments) {
      addLimit("documents", docURL, options_.MaxDocuments, meta().DocumentsRequested + 1);
      stopAll_ = true;
      return;
    }
    if (meta().BytesRead >= options_.MaxBytes) {
      addLimit("bytes", docURL, options_.MaxBytes, meta().BytesRead + 1);
      stopAll_ = true;
      return;
    }
    visited_.insert(docURL);
    // Declared in the function's own scope so that the URL stays active while the children are
    // walked.
    ActiveGuard onChain(active_, docURL);
    meta().VisitedDocuments = static_cast<int64_t>(visited_.size());
    meta().MaxDepthReached = std::max(meta().MaxDepthReached, depth);

    // At least 1, since a used-up budget returned above. With 48 MiB of 50 MiB read, 2 MiB remain
    // and become the limit for this document in place of 5 MiB.
    const int64_t remaining = options_.MaxBytes - meta().BytesRead;
    const int64_t limit = std::min(options_.MaxDocumentBytes, remaining);
    Result<HTTPRequest> req = buildGet(docURL, true, limit + 1);
    if (req.err) {
      addError(docURL, "document_request", req.err);
      return;
    }
    // Counted before sending, so failed requests also use up the document budget.
    meta().DocumentsRequested++;
    Result<HTTPResponse> ans = client_.send(req.value);
    if (ans.err) {
      addError(docURL, "document_fetch", ans.err);
      return;
    }
    const int64_t status = ans.value.status;
    if (status != 200) {
      // A guessed location that does not exist is no error. Other statuses are recorded, as is a
      // 404 for a sitemap that robots.txt or an index named.
      if (!(fallback && (status == 404 || status == 410))) {
        addError(docURL, "document_status",
                 Error::New(strf("unexpected HTTP status %lld", static_cast<long long>(status))));
      }
      return;
    }

    // Lives outside the block below so that a redirect target also stays on the chain until the
    // children are done; a child pointing back to it is then seen as a cycle.
    std::optional<ActiveGuard> finalOnChain;
    if (!ans.value.url.empty()) {
      Result<std::string> final = resolveSitemapURL(ans.value.url, "");
      if (!final.err) {
        if (final.value != docURL) {
          // Several addresses may redirect to one document. If the target was handled before, its
          // body is dropped here without being decoded or charged to the byte budget.
          if (alreadySeen(final.value)) return;
          visited_.insert(final.value);
          finalOnChain.emplace(active_, final.value);
          meta().VisitedDocuments = static_cast<int64_t>(visited_.size());
        }
        // From here on errors, the document list and relative locs refer to the address that
        // really answered.
        docURL = final.value;
      }
    }

    DecodedBody body = readDecodedResponse(ans.value, limit);
    // The budget is charged with decoded bytes, so a small gzip body that expands greatly still
    // counts in full. It is charged before the error check, so broken bodies cost as well.
    meta().BytesRead += static_cast<int64_t>(body.bytes.size());
    meta().WireBytesRead += body.rawCount;
    if (body.err) {
      addError(docURL, "document_read", body.err);
      return;
    }
    if (body.truncated) {
      // Tells which limit bit; when both are equal, both are recorded. Only the overall budget
      // stops the discovery, while a single oversized document is merely skipped.
      if (limit == options_.MaxDocumentBytes) {
        addLimit("document_bytes", docURL, options_.MaxDocumentBytes,
                 options_.MaxDocumentBytes + 1);
      }
      if (limit == remaining) {
        addLimit("bytes", docURL, options_.MaxBytes, options_.MaxBytes + 1);
        stopAll_ = true;
      }
      return;
    }
    // The raw body is no longer needed; the decoded copy is all that is parsed.
    ans.value.body.clear();
    ans.value.body.shrink_to_fit();

    Result<SitemapDocument> doc = parseSitemapDocument(body.bytes);
    if (doc.err) {
      addError(docURL, "document_parse", doc.err);
      return;
    }
    meta().DocumentsParsed++;
    result_.Documents.push_back(docURL);
    // Freed before the recursion below; otherwise each index on the chain would hold its text
    // while its children are read.
    body.bytes.clear();
    body.bytes.shrink_to_fit();

    const std::optional<url::URL> parsedDoc = url::parse(docURL);
    // Points into parsedDoc, which therefore has to outlive both loops.
    const url::URL* parent = parsedDoc ? &*parsedDoc : nullptr;
    if (doc.value.root == "urlset") {
      for (const std::string& loc : doc.value.locs) {
        Result<std::string> pageURL = resolveAgainst(loc, parent);
        if (pageURL.err) {
          addError(loc, "url_location", pageURL.err);
          continue;
        }
        // Inserted first and measured afterwards, so duplicates never trigger the limit. With
        // 100,000 URLs allowed, the next distinct one brings the size to 100,001, is erased again,
        // and the limit is recorded with observed 100,001.
        auto [it, added] = urls_.insert(pageURL.value);
        if (!added) continue;
        if (static_cast<int64_t>(urls_.size()) > options_.MaxURLs) {
          urls_.erase(it);
          addLimit("urls", pageURL.value, options_.MaxURLs,
                   static_cast<int64_t>(urls_.size()) + 1);
          stopAll_ = true;
          break;
        }
        // Moved last, as the limit record above still needs the text; urls_ keeps its own copy.
        result_.URLs.push_back(std::move(pageURL.value));
      }
      return;
    }
    for (const std::string& loc : doc.value.locs) {
      Result<std::string> child = resolveAgainst(loc, parent);
      if (child.err) {
        addError(loc, "sitemap_location", child.err);
        continue;
      }
      // Goes fully through one child before the next, so URLs keep the order of a depth-first
      // reading.
      walk(child.value, depth + 1, false);
      if (stopAll_) break;
    }
  }

  const HTTPClient& baseClient_;
  SitemapDiscoveryOptions options_;
  ExternalIPLookup lookup_;
  HTTPClient client_;  // baseClient_ guarded for the audited site, made once the origin is known
  SitemapDiscoveryResult result_;
  // Holds requested URLs and redirect targets alike, so VisitedDocuments can exceed
  // DocumentsRequested: one redirected sitemap adds two.
  std::unordered_set<std::string> visited_;
  std::unordered_set<std::string> active_;
  std::unordered_set<std::string> urls_;
  std::unordered_map<std::string, size_t> limitIndex_;
  // Once true it stays true; the loops check it after each walk so that no further request is
  // made.
  bool stopAll_ = false;
};

}  // namespace

SitemapDiscoveryOptions defaultSitemapDiscoveryOptions() {
  // Filled by position, so the order must follow the field order of SitemapDiscoveryOptions.
  return SitemapDiscoveryOptions{kDefaultMaxDepth,         kDefaultMaxDocuments,
                                 kDefaultMaxURLs,          kDefaultMaxBytes,
                                 kDefaultMaxDocumentBytes, kDefaultMaxRobotsBytes};
}

SitemapDiscoveryOptions effectiveSitemapOptions(const SitemapDiscoveryOptions& o) {
  if (o.MaxDepth == 0 && o.MaxDocuments == 0 && o.MaxURLs == 0 && o.MaxBytes == 0 &&
      o.MaxDocumentBytes == 0 && o.MaxRobotsBytes == 0) {
    return defaultSitemapDiscoveryOptions();
  }
  SitemapDiscoveryOptions out = o;
  // Zero is a meaningful depth once another field is set: with MaxDepth 0 and MaxDocuments 50, the
  // starting documents are read and their children are refused.
  if (out.MaxDepth < 0) out.MaxDepth = kDefaultMaxDepth;
  if (out.MaxDocuments < 1) out.MaxDocuments = kDefaultMaxDocuments;
  if (out.MaxURLs < 1) out.MaxURLs = kDefaultMaxURLs;
  if (out.MaxBytes < 1) out.MaxBytes = kDefaultMaxBytes;
  if (out.MaxDocumentBytes < 1) out.MaxDocumentBytes = kDefaultMaxDocumentBytes;
  if (out.MaxRobotsBytes < 1) out.MaxRobotsBytes = kDefaultMaxRobotsBytes;
  return out;
}

Result<std::string> sitemapOrigin(const std::string& baseURL) {
  std::string_view text = utf8::trimSpace(baseURL);
  std::optional<url::URL> u = url::parse(text);
  if (!u) return Error::Wrapf("parse base URL", unparsable(text));
  std::string scheme = utf8::asciiLower(u->Scheme);
  if (u->Host.empty() || (scheme != "http" && scheme != "https")) {
    return Error::New("base URL must be an absolute HTTP(S) URL");
  }
  // Path, query and user info are left out, so fixed paths can be appended directly.
  return scheme + "://" + utf8::toLower(u->Host);
}

std::vector<std::string> sitemapDirectives(std::string_view text) {
  static constexpr std::string_view kBOM = "\xEF\xBB\xBF";
  std::vector<std::string> values;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos);
    // Moves past the end when no newline is left, which ends the loop; a text without a final
    // newline still has its last line read.
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    // Cuts at the first "#" even inside a value, so a sitemap URL loses its fragment here already.
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = utf8::trimSpace(line);
    // Only the first colon separates key and value, which keeps the colons of the URL itself
    // intact.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = utf8::trimSpace(line.substr(0, colon));
    // A byte order mark at the start of the text would otherwise hide a Sitemap key on the first
    // line.
    if (key.substr(0, kBOM.size()) == kBOM) key.remove_prefix(kBOM.size());
    std::string_view value = utf8::trimSpace(line.substr(colon + 1));
    if (utf8::equalFold(key, "sitemap") && !value.empty()) values.emplace_back(value);
  }
  return values;
}

Result<std::string> resolveSitemapURL(const std::string& raw, const std::string& parent) {
  if (parent.empty()) return resolveAgainst(raw, nullptr);
  std::optional<url::URL> p = url::parse(parent);
  if (!p) {
    // The reference is still checked first, as the resolution reads it before its parent.
    if (utf8::trimSpace(raw).empty()) return Error::New("empty URL");
    if (!url::parse(utf8::trimSpace(raw))) {
      return Error::Wrapf("parse URL", unparsable(utf8::trimSpace(raw)));
    }
    return Error::Wrapf("parse parent URL", unparsable(parent));
  }
  return resolveAgainst(raw, &*p);
}

SitemapDiscoveryResult discoverSitemapsWithOptions(const std::string& baseURL,
                                                   const HTTPClient& client,
                                                   const SitemapDiscoveryOptions& options) {
  return discoverSitemapsWithLookup(baseURL, client, options, systemIPLookup());
}

SitemapDiscoveryResult discoverSitemapsWithLookup(const std::string& baseURL,
                                                  const HTTPClient& client,
                                                  const SitemapDiscoveryOptions& options,
                                                  const ExternalIPLookup& lookup) {
  SitemapDiscoverer d(client, options, lookup);
  return d.run(baseURL);
}

}  // namespace zv
