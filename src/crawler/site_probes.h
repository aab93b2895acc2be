#pragma once
// The site facts gathered after a crawl for the site's host: its addresses and DNS records,
// its TLS certificate, the geolocation of its address, the age of its domain, the address of
// a favicon image and, unless the key is the skip sentinel, its PageSpeed scores. Every probe
// is best effort: one that fails leaves its fields as they were.

#include <string>

#include "base/timefmt.h"
#include "crawler/http_client.h"
#include "crawler/tls_probe.h"
#include "state/types.h"

namespace zv {

// What a test replaces in the probes (the services and the resolver are settings).
struct SiteProbeSetup {
  TLSProbeSetup tls;
};

// Runs the probes into info, which no other task may touch during the call. The client
// serves the geolocation and domain-age requests.
void gatherTechInfo(const std::string& baseURL, const HTTPClient& client, SiteInfo& info,
                    const std::string& pageSpeedKey);
void gatherTechInfoWith(const std::string& baseURL, const HTTPClient& client, SiteInfo& info,
                        const std::string& pageSpeedKey, const SiteProbeSetup& setup);

// "%d лет %d мес." for a registration on the given "yyyy-mm-dd" date (midnight UTC) as of now;
// empty when the date does not parse.
std::string domainAgeText(const std::string& date, TimePoint now);

}  // namespace zv
