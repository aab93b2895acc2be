/*
 * Tests the table of outside service addresses: the caller's default stands until an override is
 * set, and flag names map to services with case taken into account. Overrides last beyond the call
 * that sets them and are not undone here, so tests that share a process also share them; the DNS
 * setting is put back to empty.
 */
#include <gtest/gtest.h>

#include "base/url.h"
#include "state/service_bases.h"

using namespace zv;

TEST(ServiceBasesTest, DefaultsUntilOverriddenAndNamesOfTheFlags) {
  EXPECT_EQ(serviceBase(OutsideService::RDAP, "https://rdap.example/"), "https://rdap.example/");
  overrideServiceBase(OutsideService::RDAP, "http://127.0.0.1:9/");
  EXPECT_EQ(serviceBase(OutsideService::RDAP, "https://rdap.example/"), "http://127.0.0.1:9/");
  EXPECT_EQ(serviceBase(OutsideService::PageSpeed, "d"), "d");
  EXPECT_EQ(outsideServiceNamed("pagespeed"), OutsideService::PageSpeed);
  EXPECT_EQ(outsideServiceNamed("geo"), OutsideService::Geolocation);
  EXPECT_EQ(outsideServiceNamed("service"), OutsideService::ServiceServer);
  EXPECT_EQ(outsideServiceNamed("favicon"), OutsideService::Favicon);
  EXPECT_FALSE(outsideServiceNamed("PageSpeed"));
  EXPECT_FALSE(outsideServiceNamed(""));
}

TEST(ServiceBasesTest, ServiceServerOriginAndTrustAnchor) {
  // The built-in origin and the empty anchor have to be read before the overrides below hide them.
  auto origin = url::parse(serviceBaseURL());
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->Scheme, "https");
  EXPECT_FALSE(origin->Host.empty());
  EXPECT_EQ(origin->Path, "");  // an origin: no path, no trailing slash
  EXPECT_EQ(serviceTrustAnchor(OutsideService::ServiceServer), "");

  overrideServiceBase(OutsideService::ServiceServer, "https://127.0.0.1:8443");
  overrideServiceTrustAnchor(OutsideService::ServiceServer, "/tmp/anchor.pem");
  EXPECT_EQ(serviceBaseURL(), "https://127.0.0.1:8443");
  EXPECT_EQ(serviceTrustAnchor(OutsideService::ServiceServer), "/tmp/anchor.pem");
  // An anchor belongs to one service: the one set for ServiceServer does not reach PageSpeed.
  EXPECT_EQ(serviceTrustAnchor(OutsideService::PageSpeed), "");
}

TEST(ServiceBasesTest, DNSServersDefaultToTheSystemConfiguration) {
  EXPECT_EQ(dnsServers(), "");
  setDNSServers("127.0.0.1:5353");
  EXPECT_EQ(dnsServers(), "127.0.0.1:5353");
  setDNSServers("");
  EXPECT_EQ(dnsServers(), "");
}
