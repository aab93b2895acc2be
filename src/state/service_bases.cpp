#include "state/service_bases.h"

#include <array>
#include <mutex>

namespace zv {

namespace {

constexpr size_t kServices = 7;

struct Overrides {
  std::mutex mu;
  std::array<std::optional<std::string>, kServices> base;
  std::string dnsServers;
};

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
