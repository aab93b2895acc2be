/*
 * Asks the Content Watch service to check a page and returns the percentage from its JSON answer.
 * The public overloads lead to check, which builds the form request, sends it and examines status,
 * JSON shape, reported error and percent in that order. Errors pass through removeKey on the way
 * out, so callers should use the public functions and not check directly.
 */
#include "crawler/uniqueness.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

#include "base/json.h"
#include "base/strfmt.h"
#include "base/url.h"
#include "base/utf8.h"
#include "crawler/key_redaction.h"
#include "state/service_bases.h"

namespace zv {

namespace {

constexpr const char* kDefaultBase = "https://content-watch.ru";
constexpr int64_t kAnswerLimit = 1 << 20;

// Shared by the cases where percent is missing, null, not finite or not readable as a number.
const Error& errNoPercent() {
  static const Error e = Error::New("Content Watch response has no percent");
  return e;
}

// A finite real number read from the start of the text (white space before it skipped,
// anything after it ignored).
std::optional<double> leadingNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  // The sign is taken by hand because from_chars rejects a leading "+". A second sign, as in
  // "+-5", then fails the digit test below.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Only decimal digits, a point and an exponent: no "nan", "inf" or hexadecimal forms.
  if (i >= s.size() || !(std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) return std::nullopt;
  double v = 0;
  // Independent of the locale and stops at the first character that does not fit, so "87.5%" gives
  // 87.5. A value out of range sets ec and yields nothing.
  auto r = std::from_chars(s.data() + i, s.data() + s.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

Result<double> check(const std::string& siteURL, const std::string& key, const HTTPClient& client) {
  const std::string trimmedKey = utf8::trim(key);
  // A blank key ends here, before any request is made.
  if (trimmedKey.empty()) return Error::New("Content Watch API key is empty");
  std::optional<url::URL> site = url::parse(siteURL);
  if (!site) return Error::New(strf("parse %s: invalid URL", quote(siteURL).c_str()));

  HTTPRequest req;
  req.method = "POST";
  req.url = contentWatchEndpoint();
  // User name and password in the site address are removed before it goes to the outside service.
  req.body = url::encodeQuery({{"action", "CHECK_URL"},
                               {"key", trimmedKey},
                               {"url", url::withoutUserInfo(siteURL)},
                               {"ignore", site->hostname()},
                               {"format", "json"}});
  req.setHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
  req.setHeader("User-Agent", "KestrumBot/4.0");
  req.bodyLimit = kAnswerLimit;
  Result<HTTPResponse> res = client.send(req);
  if (res.err) return res.err;
  const HTTPResponse& r = res.value;
  if (r.status < 200 || r.status > 299) return Error::New(strf("Content Watch returned HTTP %d", static_cast<int>(r.status)));

  nlohmann::json doc;
  if (Error e = json::parseJSON(r.body, doc)) return Error::Wrapf("Content Watch response", e);
  // A bare JSON null is treated as an answer without percent, not as one of the wrong type.
  if (doc.is_null()) return errNoPercent();
  if (!doc.is_object()) return Error::New("Content Watch response is not a JSON object");
  std::string error;
  if (auto it = doc.find("error"); it != doc.end()) json::fromJSON(*it, error);
  // A non-blank error text wins even when the answer also carries a percent.
  if (!utf8::isBlank(error)) return Error::New(error);
  auto it = doc.find("percent");
  if (it == doc.end()) return errNoPercent();
  if (it->is_number()) {
    double v = it->get<double>();
    if (std::isfinite(v)) return v;
    return errNoPercent();
  }
  if (it->is_string()) {
    std::string text = it->get<std::string>();
    // Accepts a decimal comma: "87,5%" becomes "87.5%" and is read as 87.5.
    for (char& c : text) {
      if (c == ',') c = '.';
    }
    if (auto v = leadingNumber(text)) return *v;
  }
  return errNoPercent();
}

}  // namespace

std::string contentWatchEndpoint() {
  // Slashes at the end are removed so that a configured base with or without them gives the same
  // endpoint.
  std::string base = serviceBase(OutsideService::Uniqueness, kDefaultBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/public/api/";
}

Result<double> checkContentWatchURL(const std::string& siteURL, const std::string& key, const HTTPClient& client) {
  Result<double> res = check(siteURL, key, client);
  // The transport, the service or the parser may repeat request text in a message, so the key is
  // taken out of every error here.
  if (res.err) return removeKey(res.err, key);
  return res;
}

Result<double> checkContentWatchURL(const std::string& siteURL, const std::string& key) {
  HTTPClientSettings s;
  // Applies to a client built for this one call; callers needing other settings pass their own.
  s.timeout = std::chrono::seconds(40);
  return checkContentWatchURL(siteURL, key, HTTPClient(s));
}

}  // namespace zv
