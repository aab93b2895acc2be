/*
 * Gathers a host's facts in two concurrent rounds that write straight into one SiteInfo. The first
 * round resolves addresses, reads MX and NS records, examines the certificate and may run the
 * PageSpeed step. The second asks for geolocation and registration data, and starts only when
 * info.IP is filled, because that address goes into the geolocation request. No lock guards info,
 * so tasks of the same round must write different fields.
 */
#include "crawler/site_probes.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "base/json.h"
#include "base/parallel.h"
#include "base/strfmt.h"
#include "base/url.h"
#include "crawler/crawl_services.h"
#include "crawler/dns_lookup.h"
#include "crawler/pagespeed.h"
#include "state/service_bases.h"

namespace zv {

namespace {

constexpr const char* kDefaultFaviconBase = "https://www.google.com";
constexpr const char* kDefaultGeolocationBase = "http://ip-api.com";
// Answers registration data of .com domains itself (no referral redirect).
constexpr const char* kDefaultRDAPBase = "https://rdap.verisign.com/com/v1";

constexpr size_t kMaxRecords = 8;
constexpr int64_t kGeolocationAnswerLimit = 1 << 20;
constexpr int64_t kRDAPAnswerLimit = 4 << 20;

// Trailing slashes go because callers append paths that begin with "/"; an override ending in "/"
// would otherwise give "//json/".
std::string baseOf(OutsideService service, const char* fallback) {
  std::string base = serviceBase(service, fallback);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// DNS answers may write names with the root dot: "mail.example.com." becomes "mail.example.com".
std::string withoutTrailingDots(std::string host) {
  while (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

// A probe never fails the operation: whatever it throws ends it like any other failure.
std::function<void()> bestEffort(std::function<void()> probe) {
  return [probe = std::move(probe)] {
    try {
      probe();
    } catch (...) {
    }
  };
}

// The decoded body of a GET, whatever its status; nullopt when the exchange or the decoding failed.
std::optional<nlohmann::json> getJSON(const HTTPClient& client, const std::string& address, int64_t limit,
                                      bool acceptJSON) {
  HTTPRequest req;
  req.url = address;
  req.bodyLimit = limit;
  if (acceptJSON) req.setHeader("Accept", "application/json");
  Result<HTTPResponse> res = client.send(req);
  if (res.err) return std::nullopt;
  nlohmann::json doc;
  if (json::parseJSON(res.value.body, doc)) return std::nullopt;
  return doc;
}

void probeGeolocation(const HTTPClient& client, SiteInfo& info) {
  const std::string address = baseOf(OutsideService::Geolocation, kDefaultGeolocationBase) + "/json/" + info.IP +
                              "?fields=status,country,city,isp,org,query";
  std::optional<nlohmann::json> doc = getJSON(client, address, kGeolocationAnswerLimit, false);
  if (!doc || !doc->is_object()) return;
  // A missing key reads as an empty string, so a successful answer without "city" empties
  // info.City.
  auto text = [&](const char* key) {
    std::string v;
    if (auto it = doc->find(key); it != doc->end()) json::fromJSON(*it, v);
    return v;
  };
  // getJSON does not look at the HTTP status, so the answer's own status field decides. Any other
  // value leaves the four fields untouched.
  if (text("status") != "success") return;
  info.Country = text("country");
  info.City = text("city");
  info.ISP = text("isp");
  info.Org = text("org");
}

void probeDomainAge(const HTTPClient& client, const std::string& host, SiteInfo& info) {
  const std::string address = baseOf(OutsideService::RDAP, kDefaultRDAPBase) + "/domain/" + url::pathEscape(host);
  std::optional<nlohmann::json> doc = getJSON(client, address, kRDAPAnswerLimit, true);
  if (!doc || !doc->is_object()) return;
  auto events = doc->find("events");
  if (events == doc->end() || !events->is_array()) return;
  // The first registration event that has a date decides; other events, and registrations without
  // a date, are passed over.
  for (const auto& ev : *events) {
    if (!ev.is_object()) continue;
    std::string action, date;
    if (auto it = ev.find("eventAction"); it != ev.end()) json::fromJSON(*it, action);
    if (auto it = ev.find("eventDate"); it != ev.end()) json::fromJSON(*it, date);
    if (action != "registration" || date.empty()) continue;
    // A date too short to hold year, month and day says nothing about the age.
    if (date.size() < 10) return;
    // A timestamp such as "2001-05-17T04:00:00Z" is cut to "2001-05-17", the form domainAgeText
    // accepts. RegDate is stored even when no age can be worked out from it.
    info.RegDate = date.substr(0, 10);
    std::string age = domainAgeText(info.RegDate, Clock::now());
    if (!age.empty()) info.DomainAge = age;
    return;
  }
}

void probeTLS(const std::string& baseURL, const std::string& host, const TLSProbeSetup& setup, SiteInfo& info) {
  // Sites on plain http get no certificate probe, and their SSL fields keep the values they came
  // with.
  if (baseURL.rfind("https", 0) != 0) return;
  Result<TLSCertificateFacts> facts = probeTLSCertificate(host, setup);
  if (facts.err) return;
  info.SSLValid = true;
  info.SSLExpiry = facts.value.expiry;
  info.SSLIssuer = facts.value.issuer;
  info.SSLDaysLeft = facts.value.daysLeft;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before. For 1970-01-01 this gives y = 1969, era 4, yoe 369, doy 306 and doe 135080, and
  // 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Integer division rounds toward zero, so negative years are shifted first. January of year 0000
  // gives y = -1, which must land in era -1 with yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 Gregorian years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

std::string domainAgeText(const std::string& date, TimePoint now) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return "";
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (date[i] < '0' || date[i] > '9') return "";
  }
  // Only digits are left in these positions, so std::stoi cannot throw here.
  const int year = std::stoi(date.substr(0, 4));
  const unsigned month = static_cast<unsigned>(std::stoi(date.substr(5, 2)));
  const unsigned day = static_cast<unsigned>(std::stoi(date.substr(8, 2)));
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return "";
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February 29 passes for 2000 and 2024 but not for 1900.
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return "";
  const auto midnight = TimePoint(std::chrono::seconds(daysFromCivil(year, month, day) * 86400));
  const double hours = std::chrono::duration<double, std::ratio<3600>>(now - midnight).count();
  // Approximate units: 8760 hours are 365 days, and 730 hours are a twelfth of that. An age of
  // 20000 hours gives 2 years and 27 whole months, of which 27 % 12 = 3 are shown.
  const auto years = static_cast<int64_t>(hours / 8760);
  const auto months = static_cast<int64_t>(hours / 730) % 12;
  return strf("%lld лет %lld мес.", static_cast<long long>(years), static_cast<long long>(months));
}

void gatherTechInfo(const std::string& baseURL, const HTTPClient& client, SiteInfo& info,
                    const std::string& pageSpeedKey) {
  gatherTechInfoWith(baseURL, client, info, pageSpeedKey, SiteProbeSetup{});
}

void gatherTechInfoWith(const std::string& baseURL, const HTTPClient& client, SiteInfo& info,
                        const std::string& pageSpeedKey, const SiteProbeSetup& setup) {
  std::optional<url::URL> parsed = url::parse(baseURL);
  const std::string host = parsed ? parsed->hostname() : "";

  // Only an address is built here and nothing is fetched, so it is set whatever the probes bring.
  // A base URL that does not parse leaves the domain value empty.
  info.FaviconURL = baseOf(OutsideService::Favicon, kDefaultFaviconBase) + "/s2/favicons?domain=" + host + "&sz=128";

  std::vector<std::function<void()>> phaseOne = {
      bestEffort([&] {
        // This task and the next each look the host up for themselves, so neither waits for the
        // other and each writes its own field.
        auto addrs = lookupHostAddresses(host);
        if (addrs.ok() && !addrs.value.empty()) info.IP = addrs.value.front();
      }),
      bestEffort([&] {
        auto addrs = lookupHostAddresses(host);
        if (addrs.err) return;
        for (const auto& a : addrs.value) {
          // Records are appended, so entries info already held count toward the limit of eight.
          if (info.DNSRecordsA.size() >= kMaxRecords) break;
          info.DNSRecordsA.push_back(a);
        }
      }),
      bestEffort([&] {
        auto mx = lookupMX(host);
        if (mx.err) return;
        for (const auto& r : mx.value) {
          if (info.DNSRecordsMX.size() >= kMaxRecords) break;
          info.DNSRecordsMX.push_back(strf("%d %s", r.preference, withoutTrailingDots(r.host).c_str()));
        }
      }),
      bestEffort([&] {
        auto ns = lookupNS(host);
        if (ns.err) return;
        for (const auto& n : ns.value) {
          if (info.DNSRecordsNS.size() >= kMaxRecords) break;
          info.DNSRecordsNS.push_back(withoutTrailingDots(n));
        }
      }),
      bestEffort([&] { probeTLS(baseURL, host, setup.tls, info); }),
  };
  if (pageSpeedKey != kSkipPageSpeedKey) {
    phaseOne.push_back(bestEffort([&] { pageSpeedStep(baseURL, pageSpeedKey, info); }));
  }
  // The tasks capture host, setup and info by reference, and info.IP is read right after, so all
  // of them must have ended when this call returns.
  runConcurrently(phaseOne);

  // The domain age is skipped here too, although only the geolocation request uses the address.
  if (info.IP.empty()) return;
  runConcurrently({
      bestEffort([&] { probeGeolocation(client, info); }),
      bestEffort([&] { probeDomainAge(client, host, info); }),
  });
}

}  // namespace zv
