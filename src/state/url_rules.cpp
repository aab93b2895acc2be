/*
 * Decides what a crawl does with a link: a raw reference is trimmed, screened by scheme, resolved
 * against its page, written in crawl form, and then classed as inside the site, outside it or
 * dropped. The site tests share one parsed scope per thread, so repeated calls with the same scope
 * text skip its parse. Separate functions build the looser key used to match URLs and answer small
 * questions about hosts, rel words and redirect targets. Parse failures are answered by value:
 * depending on the function, the result is empty, false, junk or the trimmed input.
 */
#include "state/url_rules.h"

#include <algorithm>
#include <unordered_set>

#include "base/utf8.h"

namespace zv {

namespace {

std::string_view trimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Lower-casing that skips the rune-by-rune pass for plain ASCII text.
std::string lower(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return utf8::toLower(s);
  }
  return utf8::asciiLower(s);
}

// Both spellings of the fragment go together, so that neither is left behind when the URL is
// written again.
void clearFragment(url::URL& u) {
  u.Fragment.clear();
  u.RawFragment.clear();
}

// A parsed scope with the parts the same-site test needs. A crawl passes the same scope with
// every link, so each thread keeps the last one it parsed.
struct Scope {
  bool ok = false;
  url::URL u;
  std::string host;  // hostNoWWW of its host name
  std::string path;  // percent-encoded path without trailing "/"
};

// The reference points into per-thread storage: the next call on the same thread with a different
// scope text overwrites it, so don't hold it across such a call.
const Scope& parsedScope(std::string_view text) {
  thread_local std::string cachedText;
  thread_local Scope cached;
  thread_local bool filled = false;
  // The flag matters for an empty scope: cachedText starts out empty too, and without the flag the
  // first call would return a Scope that was never filled.
  if (filled && cachedText == text) return cached;
  cachedText.assign(text);
  // Resetting first keeps the host and path of the previous scope from surviving a failed parse.
  cached = Scope{};
  cached.ok = url::parseInto(text, cached.u);
  if (cached.ok) {
    cached.host = hostNoWWW(cached.u.hostname());
    cached.path.assign(trimTrailingSlashes(cached.u.escapedPath()));
  }
  filled = true;
  return cached;
}

bool isASCII(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// utf8::equalFold(hostNoWWW(host), other), without building the host name for ASCII text.
bool hostNoWWWEquals(std::string_view host, std::string_view other) {
  if (!isASCII(host)) return utf8::equalFold(hostNoWWW(host), other);
  host = utf8::trimSpace(host);
  if (utf8::hasPrefixFoldASCII(host, "www.")) host.remove_prefix(4);
  if (isASCII(other)) return utf8::equalFoldASCII(host, other);
  return utf8::equalFold(host, other);
}

// sameSiteURL with the scope already parsed.
bool sameSiteParsed(const url::URL& u, const Scope& scope) {
  if (!hostNoWWWEquals(u.hostnameView(), scope.host)) return false;
  std::string_view sp = scope.path;
  // A scope at the site root has an empty path after trimming, so any path on the host is inside.
  if (sp.empty()) return true;
  std::string path = u.escapedPath();
  std::string_view up = trimTrailingSlashes(path);
  // Compare "<path>/" with "<scope path>/" without building either.
  if (up.size() + 1 < sp.size() + 1) return false;
  if (up.compare(0, sp.size(), sp) != 0) return false;
  // A longer path must continue with a slash. With scope path "/blog", "/blog/post" has '/' at
  // index 5 and is inside, while "/blogger" has 'g' there and is not. The size test above keeps
  // this index in range.
  return up.size() == sp.size() || up[sp.size()] == '/';
}

// Expects trimmed text, since it looks at the very first characters. An empty reference or a bare
// fragment leads back to the same page, so it counts as no link.
bool neverALink(std::string_view ref) {
  if (ref.empty() || ref[0] == '#') return true;
  for (std::string_view prefix : {"mailto:", "tel:", "javascript:", "data:"}) {
    if (utf8::hasPrefixFoldASCII(ref, prefix)) return true;
  }
  return false;
}

bool isJunkParsed(const url::URL& u) {
  const std::string& p = u.Path;
  // Scans backwards so that the last dot of the last segment decides: "/a/file.tar.zip" gives
  // ".zip", while "/v1.2/page" meets the slash first and has no extension.
  for (size_t i = p.size(); i > 0; --i) {
    char c = p[i - 1];
    if (c == '/') return false;
    if (c == '.') {
      std::string ext = lower(std::string_view(p).substr(i - 1));
      const auto& exts = junkExtensions();
      return std::find(exts.begin(), exts.end(), ext) != exts.end();
    }
  }
  return false;
}

}  // namespace

const std::vector<std::string>& junkExtensions() {
  static const std::vector<std::string> exts = {
      ".jpg", ".jpeg", ".png", ".gif",  ".svg",   ".webp", ".pdf", ".css", ".js",
      ".ico", ".woff", ".woff2", ".ttf", ".eot", ".mp4",  ".mp3", ".zip"};
  return exts;
}

bool isJunk(std::string_view urlText) {
  url::URL u;
  if (!url::parseInto(urlText, u)) return true;
  return isJunkParsed(u);
}

std::string hostNoWWW(std::string_view host) {
  std::string h = lower(utf8::trimSpace(host));
  if (startsWith(h, "www.")) h.erase(0, 4);
  return h;
}

bool sameSiteURL(const url::URL& u, std::string_view scope) {
  const Scope& s = parsedScope(scope);
  // With a scope that does not parse there is no host or folder to compare, so a plain text prefix
  // decides.
  if (!s.ok) return startsWith(u.str(), scope);
  return sameSiteParsed(u, s);
}

LinkResolution resolveLink(const url::URL& base, std::string_view ref, std::string_view scope) {
  std::string_view r = utf8::trimSpace(ref);
  if (neverALink(r)) return {};
  url::URL parsed;
  if (!url::parseInto(r, parsed)) return {};
  url::URL resolved = base.resolveReference(std::move(parsed));
  clearFragment(resolved);
  std::string text = resolved.str();
  // The junk test applies to inside links alone; an outside link to an image or PDF is still
  // returned.
  if (sameSiteURL(resolved, scope)) {
    if (isJunk(text)) return {};
    return {std::move(text), false};
  }
  if (!resolved.Host.empty()) return {std::move(text), true};
  return {};
}

bool sameRegisteredHost(std::string_view host, std::string_view siteHost) {
  std::string h = hostNoWWW(host);
  std::string s = hostNoWWW(siteHost);
  if (h == s) return true;
  // The character before the suffix must be a dot. Against "example.com" (11 characters),
  // "shop.example.com" (16) has '.' at index 4 and matches; "myexample.com" (13) has 'y' at index
  // 1 and does not.
  return h.size() > s.size() && endsWith(h, s) && h[h.size() - s.size() - 1] == '.';
}

std::vector<std::string> parseRemoveParamList(std::string_view text) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  auto isSep = [](char c) {
    return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSep(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !isSep(text[i])) ++i;
    std::string_view item = utf8::trimSpace(text.substr(start, i - start));
    // Separators at the end of the text leave an empty item, which is skipped here.
    if (item.empty()) continue;
    // The lower-cased name serves as the duplicate key while the original spelling is stored:
    // "ref; REF, id" gives "ref" and "id".
    if (seen.insert(utf8::toLower(item)).second) names.emplace_back(item);
  }
  return names;
}

namespace {

// normalizeCrawlURL that also leaves the parsed URL in u; parsed tells whether the text parsed.
std::string normalizeCrawlInto(std::string_view urlText, const CrawlOptions& opts, url::URL& u,
                               bool& parsed) {
  std::string_view t = utf8::trimSpace(urlText);
  parsed = false;
  if (t.empty()) return {};
  // Text that does not parse is still returned, trimmed, with parsed left false;
  // resolveLinkWithOptions relies on that flag to drop such a link when it is inside the site.
  if (!url::parseInto(t, u)) return std::string(t);
  parsed = true;
  if (opts.IgnoreFragments) clearFragment(u);
  // Ignoring all parameters takes precedence over the removal list. ForceQuery is cleared as well,
  // or a bare "?" could remain.
  if (opts.IgnoreURLParams) {
    u.RawQuery.clear();
    u.ForceQuery = false;
  } else if (!opts.RemoveURLParams.empty() && !u.RawQuery.empty()) {
    std::vector<url::QueryPair> pairs = url::parseQuery(u.RawQuery);
    const auto& drop = opts.RemoveURLParams;
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                               [&](const url::QueryPair& p) {
                                 return std::find(drop.begin(), drop.end(), p.key) != drop.end();
                               }),
                pairs.end());
    u.RawQuery = url::encodeQuery(std::move(pairs));
  }
  if (!u.Host.empty() && u.Path.empty()) {
    u.Path = "/";
    u.RawPath.clear();
  }
  return u.str();
}

// Whether normalizeCrawlInto(u.str()) would give back u unchanged and its text as it is: an
// absolute URL with a plain host, a path in its standard encoding, no user, no fragment and
// nothing the options would change. Writing such a URL and parsing the text again gives the
// same parts, so the second parse can be skipped.
bool normalizesToItself(const url::URL& u, std::string_view text, const CrawlOptions& opts) {
  if (u.Scheme.empty() || !u.Opaque.empty() || u.User || u.OmitHost || u.Host.empty()) return false;
  if (!u.RawPath.empty() || u.Path.empty() || u.Path[0] != '/' || u.Path == "*") return false;
  if (!u.Fragment.empty() || !u.RawFragment.empty()) return false;
  if (opts.IgnoreURLParams && (!u.RawQuery.empty() || u.ForceQuery)) return false;
  // With a removal list in force, any query is split and encoded again even if no name matches, so
  // its text may change and the shortcut is refused.
  if (!opts.IgnoreURLParams && !opts.RemoveURLParams.empty() && !u.RawQuery.empty()) return false;
  // Letters, digits, dots, hyphens and the port colon pass. Anything else, such as the brackets of
  // an IPv6 host, takes the full parse.
  for (char ch : u.Host) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '-' || c == ':';
    if (!plain) return false;
  }
  return utf8::trimSpace(text).size() == text.size();
}

}  // namespace

std::string normalizeCrawlURL(std::string_view urlText, const CrawlOptions& opts) {
  url::URL u;
  // Left unset here because normalizeCrawlInto assigns it before its first return.
  bool parsed;
  return normalizeCrawlInto(urlText, opts, u, parsed);
}

bool resourceAllowed(std::string_view urlText, const CrawlOptions& opts) {
  size_t dot = urlText.rfind('.');
  if (dot == std::string_view::npos) return true;
  size_t slash = urlText.rfind('/');
  // A slash after the last dot means the last segment has no extension, as in "/v1.2/page".
  if (slash != std::string_view::npos && slash > dot) return true;
  std::string ext = lower(urlText.substr(dot));
  if (ext == ".css") return opts.CrawlCSS;
  if (ext == ".js") return opts.CrawlJS;
  if (ext == ".pdf") return opts.CrawlPDF;
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".gif" || ext == ".svg" ||
      ext == ".webp" || ext == ".ico") {
    return opts.CrawlImages;
  }
  return true;
}

LinkResolution resolveLinkWithOptions(const url::URL& base, std::string_view ref,
                                      std::string_view scope, const CrawlOptions& opts) {
  std::string_view r = utf8::trimSpace(ref);
  if (neverALink(r)) return {};
  url::URL parsed;
  if (!url::parseInto(r, parsed)) return {};
  url::URL resolved = base.resolveReference(std::move(parsed));
  if (opts.IgnoreFragments) clearFragment(resolved);
  std::string normalized = resolved.str();
  url::URL normalizedURL;
  // Starts true because, when the second parse is skipped, resolved itself stands in for the
  // parsed normalised URL.
  bool normalizedParsed = true;
  const bool unchanged = normalizesToItself(resolved, normalized, opts);
  if (!unchanged) normalized = normalizeCrawlInto(std::string(normalized), opts, normalizedURL, normalizedParsed);

  const Scope& scopeURL = parsedScope(scope);
  // The scope text is already cached, so this fallback does not parse it again. Its result leaves
  // crawlForm false.
  if (!scopeURL.ok) return resolveLink(base, ref, scope);

  bool internal = sameSiteParsed(resolved, scopeURL);
  if (!internal && (opts.CrawlOutsideStartFolder || opts.CrawlAllSubdomains)) {
    std::string host = resolved.hostname();
    std::string scopeHost = scopeURL.u.hostname();
    internal = (opts.CrawlOutsideStartFolder &&
                utf8::equalFold(hostNoWWW(host), hostNoWWW(scopeHost))) ||
               (opts.CrawlAllSubdomains && sameRegisteredHost(host, scopeHost));
  }
  if (internal) {
    // The written form parses back to the same path, so the junk test can use the parsed URL.
    bool junk = !normalizedParsed || isJunkParsed(unchanged ? resolved : normalizedURL);
    // The resource switches and the junk list both apply, so turning on a switch does not admit an
    // extension that is also on the junk list.
    if (junk || !resourceAllowed(normalized, opts)) return {};
    return {std::move(normalized), false, unchanged};
  }
  // What is neither inside the site nor has a host cannot be fetched as an outside page, so it is
  // dropped.
  if (!resolved.Host.empty()) return {std::move(normalized), true, unchanged};
  return {};
}

std::string normalizeURLForCompare(std::string_view urlText) {
  std::string_view t = utf8::trimSpace(urlText);
  if (t.empty()) return {};
  url::URL u;
  if (!url::parseInto(t, u)) return std::string(trimTrailingSlashes(t));
  clearFragment(u);
  u.Scheme = lower(u.Scheme);
  u.Host = lower(u.Host);
  // A port is removed only when it is the default of its own scheme, so "https" with ":80" keeps
  // it.
  if ((u.Scheme == "http" && endsWith(u.Host, ":80")) ||
      (u.Scheme == "https" && endsWith(u.Host, ":443"))) {
    u.Host.erase(u.Host.rfind(':'));
  }
  if (u.Path.empty()) {
    u.Path = "/";
    u.RawPath.clear();
  } else if (u.Path != "/") {
    // Both spellings of the path are trimmed together, so that they keep describing the same path.
    u.Path.assign(trimTrailingSlashes(u.Path));
    u.RawPath.assign(trimTrailingSlashes(u.RawPath));
  }
  return u.str();
}

bool isInternalAbs(std::string_view urlText, std::string_view scope) {
  url::URL u;
  // A relative reference parses but has no host, so it is reported as not internal; resolve it
  // first.
  if (!url::parseInto(utf8::trimSpace(urlText), u) || u.Host.empty()) return false;
  return sameSiteURL(u, scope);
}

bool sameHostOnly(std::string_view a, std::string_view b) {
  url::URL ua, ub;
  if (!url::parseInto(utf8::trimSpace(a), ua) || !url::parseInto(utf8::trimSpace(b), ub)) {
    return false;
  }
  if (ua.Host.empty() || ub.Host.empty()) return false;
  std::string ha = ua.hostname(), hb = ub.hostname();
  if (startsWith(ha, "www.")) ha.erase(0, 4);
  if (startsWith(hb, "www.")) hb.erase(0, 4);
  return utf8::equalFold(ha, hb);
}

bool hasRelToken(std::string_view rel, std::string_view token) {
  // The ASCII branch compares words in place and builds no strings. Whole words are compared, so
  // "nofollow" is found in "noopener NoFollow" but not in "nofollowed".
  if (isASCII(rel) && isASCII(token)) {
    // Lower-casing ASCII words and comparing them is comparing them without case.
    std::string_view want = utf8::trimSpace(token);
    size_t i = 0;
    while (i < rel.size()) {
      while (i < rel.size() && utf8::isSpaceASCII(static_cast<unsigned char>(rel[i]))) ++i;
      size_t j = i;
      while (j < rel.size() && !utf8::isSpaceASCII(static_cast<unsigned char>(rel[j]))) ++j;
      if (j > i && utf8::equalFoldASCII(rel.substr(i, j - i), want)) return true;
      i = j;
    }
    return false;
  }
  std::string want = utf8::toLower(utf8::trimSpace(token));
  std::string lowered = utf8::toLower(rel);
  for (std::string_view word : utf8::fields(lowered)) {
    if (word == want) return true;
  }
  return false;
}

std::string absoluteLocation(const url::URL& base, std::string_view ref) {
  std::string_view r = utf8::trimSpace(ref);
  // An empty reference would resolve to the base itself; returning empty keeps a missing location
  // distinct from one that points back to the page.
  if (r.empty()) return {};
  url::URL rr;
  if (!url::parseInto(r, rr)) return std::string(r);
  url::URL resolved = base.resolveReference(std::move(rr));
  clearFragment(resolved);
  return resolved.str();
}

std::string absoluteLocation(std::string_view base, std::string_view ref) {
  std::string_view r = utf8::trimSpace(ref);
  if (r.empty()) return {};
  url::URL b;
  // Without a usable base even an absolute reference comes back just trimmed, with its fragment
  // still attached.
  if (!url::parseInto(base, b)) return std::string(r);
  return absoluteLocation(b, r);
}

}  // namespace zv
