#include <gtest/gtest.h>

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

TEST(ServiceBasesTest, DNSServersDefaultToTheSystemConfiguration) {
  EXPECT_EQ(dnsServers(), "");
  setDNSServers("127.0.0.1:5353");
  EXPECT_EQ(dnsServers(), "127.0.0.1:5353");
  setDNSServers("");
  EXPECT_EQ(dnsServers(), "");
}
