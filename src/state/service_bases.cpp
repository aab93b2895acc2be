/*
 * Keeps one process-wide set of overrides, indexed by service, behind a single mutex. Setters
 * replace an entry and getters return copies made under the lock, so a caller's string stays valid
 * when the entry is later replaced. An override reaches only lookups made after it.
 */
#include "state/service_bases.h"

#include <array>
#include <mutex>

// The build sets the service server's origin (CMake cache value ZV_SERVICE_BASE_URL).
#ifndef ZV_SERVICE_BASE_URL
#error "ZV_SERVICE_BASE_URL must be set by the build"
#endif

namespace zv {

namespace {

// Must match the number of OutsideService enumerators: their values index both arrays with no
// bounds check, so a new service needs this raised too.
constexpr size_t kServices = 7;

struct Overrides {
  std::mutex mu;
  // The optional tells "no override" from an override with an empty string, which is returned as
  // it is instead of the default.
  std::array<std::optional<std::string>, kServices> base;
  std::array<std::string, kServices> trustAnchor;
  std::string dnsServers;
};

// Built on first use, so a call made during another file's static initialization still finds it
// ready.
Overrides& overrides() {
  static Overrides o;
  return o;
}

}  // namespace

void overrideServiceBase(OutsideService service, std::string base) {
  auto& o = overrides();
  std::lock_guard<std::mutex> lock(o.mu);
  o.base[static_cast<size_t>(service)] = std::move(base);
}

std::string serviceBase(OutsideService service, std::string_view defaultBase) {
  auto& o = overrides();
  std::lock_guard<std::mutex> lock(o.mu);
  const auto& b = o.base[static_cast<size_t>(service)];
  return b ? *b : std::string(defaultBase);
}

void overrideServiceTrustAnchor(OutsideService service, std::string pemFile) {
  auto& o = overrides();
  std::lock_guard<std::mutex> lock(o.mu);
  o.trustAnchor[static_cast<size_t>(service)] = std::move(pemFile);
}

std::string serviceTrustAnchor(OutsideService service) {
  auto& o = overrides();
  std::lock_guard<std::mutex> lock(o.mu);
  return o.trustAnchor[static_cast<size_t>(service)];
}

std::string serviceBaseURL() { return serviceBase(OutsideService::ServiceServer, ZV_SERVICE_BASE_URL); }

// Names match exactly, case included: "rdap" is found, "RDAP" gives nullopt.
std::optional<OutsideService> outsideServiceNamed(std::string_view name) {
  if (name == "pagespeed") return OutsideService::PageSpeed;
  if (name == "uniqueness") return OutsideService::Uniqueness;
  if (name == "geo") return OutsideService::Geolocation;
  if (name == "rdap") return OutsideService::RDAP;
  if (name == "service") return OutsideService::ServiceServer;
  if (name == "screenshot") return OutsideService::Screenshot;
  if (name == "favicon") return OutsideService::Favicon;
  return std::nullopt;
}

void setDNSServers(std::string servers) {
  auto& o = overrides();
  std::lock_guard<std::mutex> lock(o.mu);
  o.dnsServers = std::move(servers);
}

std::string dnsServers() {
  auto& o = overrides();
  std::lock_guard<std::mutex> lock(o.mu);
  return o.dnsServers;
}

}  // namespace zv
