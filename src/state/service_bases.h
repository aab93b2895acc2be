#pragma once
// Base addresses of the outside services (PageSpeed, the text-uniqueness service, geolocation,
// RDAP, the service server, the screenshot service, the favicon image service), and the DNS
// servers the site probes ask. Each client keeps its default next to its
// own code and asks here for the address to use, so that the harness and the tests can point any
// of them at a loopback fixture.

#include <optional>
#include <string>
#include <string_view>

namespace zv {

enum class OutsideService { PageSpeed, Uniqueness, Geolocation, RDAP, ServiceServer, Screenshot, Favicon };

// Points a service at another base address for the rest of the process (set at start, before
// any request runs).
void overrideServiceBase(OutsideService service, std::string base);
// The override when there is one, else the client's default.
std::string serviceBase(OutsideService service, std::string_view defaultBase);

// The service a command-line name ("pagespeed", "uniqueness", "geo", "rdap", "service",
// "screenshot", "favicon") stands for.
std::optional<OutsideService> outsideServiceNamed(std::string_view name);

// A file of trust anchors (PEM certificates) that a service's certificate is checked against in
// place of the system's store; set beside a base override for a loopback fixture. Empty: none.
void overrideServiceTrustAnchor(OutsideService service, std::string pemFile);
std::string serviceTrustAnchor(OutsideService service);

// The https origin of the maker's service server (scheme and host, no path, no trailing slash),
// fixed when the program is built, unless overridden; request paths are appended as they are.
std::string serviceBaseURL();

// The DNS servers of the site probes' lookups, as "ip[:port]" items separated by commas;
// empty (the default) means the system's resolver configuration.
void setDNSServers(std::string servers);
std::string dnsServers();

}  // namespace zv
