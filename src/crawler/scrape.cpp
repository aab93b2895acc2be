/*
 * Turns one URL into a ScrapeResult in three stages: a request loop of up to four attempts, the
 * copying of header fields into the row, and the handling of the body. Each stage can return
 * early, and the row then holds whatever was learned up to that point. bodyWanted is used twice,
 * as the request's predicate and as the gate before the body stage, so both agree on which answers
 * have a usable body. The stop view is consulted before each attempt and during the waits, not
 * while the body is processed here.
 */
#include "crawler/scrape.h"

#include <thread>

#include "base/strfmt.h"
#include "base/url.h"
#include "base/utf8.h"
#include "crawler/charset.h"
#include "crawler/html_parser.h"
#include "state/paths.h"
#include "state/text_utils.h"
#include "state/url_rules.h"

namespace zv {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const char* kDefaultUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/124.0.0.0 Safari/537.36";
const char* kPageAccept = "text/html,application/xhtml+xml,*/*;q=0.8";

int64_t msSince(Clock::time_point start, Clock::time_point t) {
  return std::chrono::duration_cast<milliseconds>(t - start).count();
}

// A substring match in lower case, so parameters such as "; charset=utf-8" do not matter. A
// missing Content-Type is not HTML, and its body is not wanted.
bool isHTMLType(std::string_view contentType) {
  std::string lc = utf8::toLower(contentType);
  return lc.find("text/html") != std::string::npos || lc.find("application/xhtml+xml") != std::string::npos;
}

bool bodyWanted(const HTTPResponse& r) {
  return (r.status == 200 || r.status == 404) && isHTMLType(r.header("Content-Type"));
}

bool isBusyStatus(int64_t s) { return s == 429 || s == 503 || s == 509; }

}  // namespace

bool waitForRetry(const StopView& stop, milliseconds d) {
  if (!stop) {
    std::this_thread::sleep_for(d);
    return true;
  }
  // waitFor answers true when the stop arrives, hence the negation.
  return !stop->waitFor(d);
}

std::string cleanNetError(std::string_view text) {
  if (text.empty()) return "";
  std::string s(text);
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  s = utf8::collapseSpace(s);
  if (s.size() > 260) s = s.substr(0, 260) + "...";
  return s;
}

std::string cleanNetError(const Error& err) { return err ? cleanNetError(err.text()) : std::string(); }

bool isSensitiveHeader(std::string_view name) {
  std::string n = utf8::asciiLower(utf8::trimSpace(name));
  // Parts of names are matched, so "Set-Cookie", "WWW-Authenticate" and "X-Auth-Token" are all
  // caught without being listed in full.
  for (const char* word : {"authorization", "authenticate", "cookie", "token", "secret", "api-key", "apikey",
                           "credential", "session"})
    if (n.find(word) != std::string::npos) return true;
  return false;
}

std::string headerDump(const HTTPHeaderMap& headers) {
  // The map keeps names in ascending byte order.
  std::string out;
  for (const auto& [name, values] : headers) {
    if (isSensitiveHeader(name)) continue;
    // Tested before a header is added, so the dump ends with a whole line and can pass 6000 bytes:
    // at 5990 bytes the next header is still written in full.
    if (out.size() > 6000) break;
    out += name;
    out += ": ";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) out += ", ";
      out += values[i];
    }
    out += '\n';
  }
  return utf8::trim(out);
}

ScrapeResult scrapePage(const std::string& pageURL, const std::string& scopeURL, const HTTPClient& client,
                        const CrawlOptions& opts, const PageRenderStep& render) {
  ScrapeResult out;
  PageResult& row = out.row;
  row.URL = pageURL;
  // Taken once, before the loop, so LoadTime also covers failed attempts and the waits between
  // them.
  const auto start = Clock::now();

  HTTPResponse resp;
  bool answered = false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (stopRequested(opts.Stop)) {
      row.ErrorText = "audit stopped";
      return out;
    }
    // An address that does not parse ends the loop at once, since another attempt could not change
    // the outcome.
    if (!url::parse(pageURL)) {
      row.ErrorText = cleanNetError(strf("parse %s: invalid URL", quote(pageURL).c_str()));
      return out;
    }
    HTTPRequest req;
    req.url = pageURL;
    std::string ua = utf8::trim(opts.UserAgent);
    req.setHeader("User-Agent", ua.empty() ? kDefaultUserAgent : ua);
    req.setHeader("Accept", kPageAccept);
    for (const auto& [name, value] : opts.Headers) {
      // Keeps opts.UserAgent, or the default, as the one source of this header, whatever the
      // letter case used in opts.Headers.
      if (utf8::equalFoldASCII(name, "User-Agent")) continue;
      req.setHeader(name, value);
    }
    // Compressed answers are decoded on the way in: the limit bounds the decoded page.
    req.decodeContent = true;
    req.bodyLimit = kMaxBodyBytes + 1;
    req.wantBody = bodyWanted;

    auto r = client.send(req);
    if (r.err) {
      row.Status = 0;
      row.LoadTime = msSince(start, Clock::now());
      row.ErrorText = cleanNetError(r.err);
      if (attempt < 3) {
        // Waits of 350, 800 and 1250 ms follow attempts 0, 1 and 2. When a stop cuts the wait
        // short, the row keeps the network error just stored.
        if (!waitForRetry(opts.Stop, milliseconds(350 + 450 * attempt))) return out;
        continue;
      }
      return out;
    }
    if (isBusyStatus(r.value.status)) {
      if (attempt < 3) {
        // A busy server gets longer pauses than a network error: 800, 1600 and 2400 ms.
        if (!waitForRetry(opts.Stop, milliseconds(800 * (attempt + 1)))) return out;
        continue;
      }
      row.Status = r.value.status;
      row.ErrorText = strf("HTTP %lld после повторных попыток", static_cast<long long>(r.value.status));
      return out;
    }
    resp = std::move(r.value);
    answered = true;
    break;
  }
  if (!answered) return out;

  // The answer.
  row.ErrorText.clear();
  row.Status = resp.status;
  std::string location = resp.header("Location");
  if (!location.empty()) row.RedirectTo = absoluteLocation(pageURL, location);
  // A default headersAt means no arrival time was recorded; the current time then stands in for
  // it.
  row.LoadTime = msSince(start, resp.headersAt == Clock::time_point{} ? Clock::now() : resp.headersAt);
  row.ContentType = resp.header("Content-Type");
  row.RobotsTag = resp.header("X-Robots-Tag");
  row.CSP = resp.header("Content-Security-Policy");
  row.HSTS = resp.header("Strict-Transport-Security");
  row.XFrame = resp.header("X-Frame-Options");
  row.XContent = resp.header("X-Content-Type-Options");
  row.Referrer = resp.header("Referrer-Policy");
  row.HTTPRefresh = resp.header("Refresh");
  row.HeaderText = headerDump(resp.headers);
  row.CookiesText = "";
  row.IsHTTPS = pageURL.rfind("https://", 0) == 0;
  row.URLIssues = urlIssueList(pageURL);
  if (hasRobotsDirective(row.RobotsTag, "noindex")) row.Indexed = "no";
  if (!bodyWanted(resp) || !resp.bodyRead) return out;

  // The body, as bytes: size, cut, hash and artifact describe what came over the wire.
  std::string& body = resp.body;
  bool cut = false;
  // The request's limit is one byte above the kept size, so a page of exactly 1048576 bytes is not
  // marked as cut, while 1048577 bytes read means there was more than is kept.
  if (static_cast<int64_t>(body.size()) > kMaxBodyBytes) {
    cut = true;
    body.resize(static_cast<size_t>(kMaxBodyBytes));
  }
  row.BodyTruncated = cut;
  // A negative contentLength means the length is unknown. A declared length wins, so Size can
  // exceed the bytes kept from a cut page.
  row.Size = resp.contentLength >= 0 ? resp.contentLength : static_cast<int64_t>(body.size());
  // A cut body gets no hash, because two different pages sharing their first 1048576 bytes would
  // then look identical.
  if (!cut) row.ContentHash = shortSHA256(body);
  if (opts.StoreHTML && !cut) row.RawHTMLPath = writeAuditArtifact("html", pageURL, ".html", body);

  // The text: decoded to UTF-8 when the body declares another character set.
  std::string converted;
  // converted is declared outside the call because text may view into it; it and body must stay
  // unchanged while text is in use.
  std::string_view text = decodeHTMLBodyView(body, row.ContentType, converted);
  row.SourceHTML = clipText(text, 8000);

  PageWalk walk;
  {
    // tree is used only inside this block, while the parser is held. If parsing gives no tree, the
    // row keeps its header fields, size and excerpt.
    BorrowedHTMLParser parser;
    myhtml_tree_t* tree = parser->parse(text);
    if (!tree) return out;
    walkPageTree(tree, scopeURL, opts, row, walk);
    if (render) render(tree, scopeURL, opts, row, walk);
  }
  auto extras = std::make_shared<PageExtras>();
  completePageRow(row, walk, text, cut, opts, *extras);
  // The vectors are moved out only after completePageRow has had walk; moved earlier, they would
  // reach it empty.
  out.internalTargets = std::move(walk.internalTargets);
  out.internalInCrawlForm = std::move(walk.internalInCrawlForm);
  out.outsideTargets = std::move(walk.outsideTargets);
  out.links = std::move(walk.linkRecords);
  out.extras = std::move(extras);
  return out;
}

}  // namespace zv
