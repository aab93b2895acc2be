/*
 * Drives the site probes against local DNS, HTTP and TLS stubs and checks which facts end up in
 * SiteInfo. The first fixture points the process-wide DNS and service settings at its stubs; a
 * gathering then resolves the host, and the address and host name feed the geolocation and
 * registration lookups. The second fixture leaves DNS failing and swaps the TLS dial for a
 * loopback fixture, so that the certificate is what varies. Preset values such as "kept" show that
 * a failed probe leaves its fields untouched.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>

#include "base/timefmt.h"
#include "crawler/crawl_services.h"
#include "crawler/dns_lookup.h"
#include "crawler/site_probes.h"
#include "crawler/tls_probe.h"
#include "state/service_bases.h"
#include "support/dns_stub.h"
#include "support/service_stubs.h"
#include "support/tls_fixture.h"

using namespace zv;

namespace {

using std::chrono::hours;

// The UTC date of a time as dd.mm.yyyy.
std::string utcDots(TimePoint t) { return utcFormat(t, "%d.%m.%Y"); }

class SiteProbesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dns.start();
    setDNSServers(dns.server());
    // The handlers read the answer members on each request, so a test can assign geoAnswer or
    // rdapAnswer after SetUp and the next gathering sees it.
    geo.answer = [this](const test::StubRequest&) { return geoAnswer; };
    rdap.answer = [this](const test::StubRequest&) { return rdapAnswer; };
    pagespeed.answer = [](const test::StubRequest&) { return test::StubAnswer{200, test::pageSpeedBody({0.9})}; };
    geo.start();
    rdap.start();
    pagespeed.start();
    overrideServiceBase(OutsideService::Geolocation, geo.base());
    overrideServiceBase(OutsideService::RDAP, rdap.base());
    overrideServiceBase(OutsideService::PageSpeed, pagespeed.base());
    // No stub stands behind this base, as the tests compare only the composed URL; its trailing
    // slash must not be doubled when /s2/favicons is added.
    overrideServiceBase(OutsideService::Favicon, "https://favicons.test/");

    test::DNSStub::Records site;
    // Twelve addresses exceed the eight that DNSRecordsA keeps, so the tests can see the cut.
    for (int i = 1; i <= 12; ++i) site.a.push_back("203.0.113." + std::to_string(i));
    // Listed against preference order and with trailing dots; the probe is expected to sort by
    // preference and drop the dots.
    site.mx = {{20, "mx2.probe.test."}, {10, "mail.example.com."}};
    site.ns = {"ns1.probe.test.", "ns2.probe.test"};
    dns.set("probe.test", site);
  }
  void TearDown() override { setDNSServers(""); }

  SiteInfo gather(const std::string& baseURL, SiteProbeSetup setup = {}) {
    SiteInfo info;
    gatherTechInfoWith(baseURL, buildClient(3), info, kSkipPageSpeedKey, setup);
    return info;
  }

  test::DNSStub dns;
  test::ServiceStub geo, rdap, pagespeed;
  test::StubAnswer geoAnswer{200, test::geolocationBody("success", "Netherlands", "Amsterdam", "Example ISP",
                                                        "Example Org", "203.0.113.1")};
  // The blank registration is passed over, the second one supplies the date, and the 1990 one
  // after it is not considered although it is older.
  test::StubAnswer rdapAnswer{200, test::rdapBody({{"last changed", "2020-01-01T00:00:00Z"},
                                                   {"registration", ""},
                                                   {"registration", "2001-03-15T04:00:00Z"},
                                                   {"registration", "1990-01-01T00:00:00Z"}})};
};

TEST_F(SiteProbesTest, DNSGeolocationAndDomainAgeOfAHostWithAPort) {
  SiteInfo info = gather("http://probe.test:8080");
  // The port is dropped from the host: the favicon address, the DNS question and the RDAP path
  // carry probe.test alone.
  EXPECT_EQ(info.FaviconURL, "https://favicons.test/s2/favicons?domain=probe.test&sz=128");
  EXPECT_EQ(info.IP, "203.0.113.1");
  ASSERT_EQ(info.DNSRecordsA.size(), 8u);
  EXPECT_EQ(info.DNSRecordsA.front(), "203.0.113.1");
  EXPECT_EQ(info.DNSRecordsA.back(), "203.0.113.8");
  EXPECT_EQ(info.DNSRecordsMX, (std::vector<std::string>{"10 mail.example.com", "20 mx2.probe.test"}));
  EXPECT_EQ(info.DNSRecordsNS, (std::vector<std::string>{"ns1.probe.test", "ns2.probe.test"}));
  // An http base gets no certificate fields.
  EXPECT_FALSE(info.SSLValid);
  EXPECT_TRUE(info.SSLExpiry.empty());

  EXPECT_EQ(info.Country, "Netherlands");
  EXPECT_EQ(info.City, "Amsterdam");
  EXPECT_EQ(info.ISP, "Example ISP");
  EXPECT_EQ(info.Org, "Example Org");
  ASSERT_EQ(geo.count(), 1u);
  EXPECT_EQ(geo.requests()[0].target, "/json/203.0.113.1?fields=status,country,city,isp,org,query");

  EXPECT_EQ(info.RegDate, "2001-03-15");
  EXPECT_EQ(info.DomainAge, domainAgeText("2001-03-15", Clock::now()));
  ASSERT_EQ(rdap.count(), 1u);
  EXPECT_EQ(rdap.requests()[0].target, "/domain/probe.test");
  EXPECT_EQ(rdap.requests()[0].headers["Accept"], "application/json");
  // The skip sentinel: nothing asked of PageSpeed, no PageSpeed field written.
  EXPECT_EQ(pagespeed.count(), 0u);
  EXPECT_EQ(info.PSPerformance, 0);
  EXPECT_TRUE(info.PSStatus.empty());
}

TEST_F(SiteProbesTest, UnresolvableHostAsksNoService) {
  SiteInfo info;
  // A preset value tells a field left alone from one cleared.
  info.Country = "kept";
  gatherTechInfoWith("https://missing.test", buildClient(3), info, kSkipPageSpeedKey, {});
  EXPECT_TRUE(info.IP.empty());
  EXPECT_TRUE(info.DNSRecordsA.empty());
  EXPECT_EQ(info.Country, "kept");
  EXPECT_EQ(info.FaviconURL, "https://favicons.test/s2/favicons?domain=missing.test&sz=128");
  EXPECT_EQ(geo.count(), 0u);
  EXPECT_EQ(rdap.count(), 0u);
  // The stub was asked, so the empty address comes from a failed lookup and not from a lookup that
  // was skipped.
  EXPECT_GT(dns.queriesFor("missing.test"), 0);
}

TEST_F(SiteProbesTest, IPLiteralIsItsOwnAddressWithoutQueries) {
  SiteInfo info = gather("http://127.0.0.1:8080");
  EXPECT_EQ(info.IP, "127.0.0.1");
  EXPECT_EQ(info.DNSRecordsA, std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(info.DNSRecordsMX.empty());
  EXPECT_TRUE(info.DNSRecordsNS.empty());
  EXPECT_EQ(dns.queries(), 0);
}

TEST_F(SiteProbesTest, HostsFileIsAskedFirst) {
  Result<std::vector<std::string>> local = lookupHostAddresses("localhost");
  ASSERT_TRUE(local.ok()) << local.err.text();
  EXPECT_FALSE(local.value.empty());
  EXPECT_EQ(dns.queriesFor("localhost"), 0);
}

TEST_F(SiteProbesTest, GeolocationOtherThanSuccessChangesNothing) {
  // A reported failure, JSON of the wrong shape and text that is no JSON at all must be treated
  // alike.
  for (const std::string& body : {test::geolocationBody("fail", "X", "Y", "Z", "W", "q"), std::string("[1]"),
                                  std::string("not json")}) {
    geoAnswer = test::StubAnswer{200, body};
    SiteInfo info;
    info.Country = "kept";
    info.City = "kept";
    gatherTechInfoWith("http://probe.test", buildClient(3), info, kSkipPageSpeedKey, {});
    EXPECT_EQ(info.IP, "203.0.113.1");
    EXPECT_EQ(info.Country, "kept") << body;
    EXPECT_EQ(info.City, "kept") << body;
  }
}

TEST_F(SiteProbesTest, DomainAgeAnswers) {
  struct Case {
    test::StubAnswer answer;
    std::string regDate;
  };
  const Case cases[] = {
      // The service answers with a redirect: the probe does not follow it.
      {test::StubAnswer{302, "", "application/json", "https://elsewhere.test/domain/probe.test"}, ""},
      {test::StubAnswer{200, test::rdapBody({{"registration", ""}})}, ""},
      {test::StubAnswer{200, test::rdapBody({{"expiration", "2030-01-01T00:00:00Z"}})}, ""},
      // Too short to hold a date: nothing stored, and no later event is looked at.
      {test::StubAnswer{200, test::rdapBody({{"registration", "2001"}, {"registration", "2002-02-02"}})}, ""},
      // A 404 with a usable body is still read.
      {test::StubAnswer{404, test::rdapBody({{"registration", "2010-06-30"}})}, "2010-06-30"},
  };
  for (const Case& c : cases) {
    rdapAnswer = c.answer;
    SiteInfo info = gather("http://probe.test");
    EXPECT_EQ(info.RegDate, c.regDate) << c.answer.body;
    // The age must be present exactly when a date was stored.
    EXPECT_EQ(info.DomainAge.empty(), c.regDate.empty()) << c.answer.body;
  }
  // A date that does not parse is stored, the age is not.
  rdapAnswer = test::StubAnswer{200, test::rdapBody({{"registration", "2001-02-30T00:00:00Z"}})};
  SiteInfo info = gather("http://probe.test");
  EXPECT_EQ(info.RegDate, "2001-02-30");
  EXPECT_TRUE(info.DomainAge.empty());
}

TEST(DomainAgeTextTest, HoursGiveYearsAndMonths) {
  const TimePoint now = Clock::now();
  // 1000 days are two years, 730 or 731 days, and about 270 more: past eight months but short of
  // nine. Formatting the start as a date drops its time of day, which adds less than a day and
  // changes neither number.
  EXPECT_EQ(domainAgeText(utcFormat(now - hours(24 * 1000), "%Y-%m-%d"), now), "2 лет 8 мес.");
  EXPECT_EQ(domainAgeText(utcFormat(now - hours(24 * 20), "%Y-%m-%d"), now), "0 лет 0 мес.");
  // The month needs two digits, and the day must exist in its month and year: 29 February passes
  // for 2024 and fails for 2023.
  EXPECT_EQ(domainAgeText("2001-3-15", now), "");
  EXPECT_EQ(domainAgeText("2001-13-01", now), "");
  EXPECT_EQ(domainAgeText("2024-02-29", now).empty(), false);
  EXPECT_EQ(domainAgeText("2023-02-29", now), "");
}

TEST(DNSLookupTest, ServerThatNeverAnswersEndsTheLookup) {
  // A bound UDP port that reads nothing and answers nothing.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  // The kernel queues the datagrams on the bound socket, so no refusal comes back and only the
  // resolver's own timeouts can end the lookups.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero, which lets the kernel pick a free port; getsockname reads it back for
  // the server setting.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  setDNSServers("127.0.0.1:" + std::to_string(ntohs(sa.sin_port)));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(lookupHostAddresses("probe.test").err);
  EXPECT_TRUE(lookupMX("probe.test").err);
  // Two tries per server, not the system's default of minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  // A closed port fails at once.
  setDNSServers("127.0.0.1:9");
  EXPECT_TRUE(lookupNS("probe.test").err);
  setDNSServers("");
  close(fd);
}

// The certificate probe against certificates made here, its dial pointed at the fixture.
class TLSProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The probes' lookups of the made-up host go to a closed loopback port, not the system's
    // resolver.
    setDNSServers("127.0.0.1:9");
    // mkdtemp writes the chosen name over the X characters, so it needs a writable array and not a
    // literal.
    char dir[] = "/tmp/zv-tls-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    folder = dir;
    roots = folder + "/roots.pem";
    trusted.writePEM(roots);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    setDNSServers("");
  }

  // The probe of https://probe.test:8443 against a fixture presenting cert.
  SiteInfo probe(const test::TestCertificate& cert, int* dialedPort = nullptr) {
    test::TLSFixture fixture(cert);
    fixture.start();
    SiteProbeSetup setup;
    setup.tls.trustRootsFile = roots;
    const int port = fixture.port();
    // The dial ignores the requested host and port and connects to the fixture, while dialedPort
    // records which port the probe asked for. The pointed-to int must outlive the call.
    setup.tls.dial = [port, dialedPort](const std::string&, int asked, SteadyDeadline deadline) {
      if (dialedPort) *dialedPort = asked;
      return connectTCP("127.0.0.1", port, deadline);
    };
    SiteInfo info;
    gatherTechInfoWith("https://probe.test:8443", buildClient(3), info, kSkipPageSpeedKey, setup);
    return info;
  }

  std::string folder, roots;
  test::TestCA trusted{"Probe Root", "Probe Trust Services"};
};

TEST_F(TLSProbeTest, ValidCertificateGivesItsFacts) {
  // The extra twelve hours keep the remaining time above 30 whole days while the test runs, so the
  // truncated count is a steady 30.
  const auto notAfter = std::chrono::hours(24 * 30 + 12);
  const TimePoint expiry = Clock::now() + notAfter;
  int dialed = 0;
  SiteInfo info = probe(trusted.issue("probe.test", -std::chrono::hours(1), notAfter), &dialed);
  // The base URL names port 8443, yet the certificate probe asks for 443.
  EXPECT_EQ(dialed, 443);
  EXPECT_TRUE(info.SSLValid);
  EXPECT_EQ(info.SSLExpiry, utcDots(expiry));
  EXPECT_EQ(info.SSLIssuer, "Probe Trust Services");
  EXPECT_EQ(info.SSLDaysLeft, 30);
}

TEST_F(TLSProbeTest, HttpBaseMakesNoAttempt) {
  SiteProbeSetup setup;
  std::atomic<int> dials{0};
  setup.tls.dial = [&dials](const std::string&, int, SteadyDeadline) -> Result<int> {
    ++dials;
    return Error::New("refused");
  };
  SiteInfo info;
  // Port 443 with an http scheme shows that the scheme, not the port, decides whether a handshake
  // is tried.
  gatherTechInfoWith("http://probe.test:443", buildClient(3), info, kSkipPageSpeedKey, setup);
  EXPECT_EQ(dials.load(), 0);
  EXPECT_FALSE(info.SSLValid);
}

TEST_F(TLSProbeTest, IssuerWithoutOrganisationGivesItsCommonName) {
  test::TestCA plain("Plain Root CN", "");
  // The probe reads its roots from this file, so overwriting it makes the new authority trusted in
  // place of the fixture's.
  plain.writePEM(roots);
  SiteInfo info = probe(plain.issue("probe.test", -std::chrono::hours(1), std::chrono::hours(24 * 10 - 1)));
  EXPECT_TRUE(info.SSLValid);
  EXPECT_EQ(info.SSLIssuer, "Plain Root CN");
  // 9 days and 23 hours: truncated.
  EXPECT_EQ(info.SSLDaysLeft, 9);
}

TEST_F(TLSProbeTest, FailedVerificationWritesNothing) {
  test::TestCA stranger("Stranger Root", "Stranger Inc");
  struct Case {
    const char* what;
    test::TestCertificate cert;
  };
  // Each certificate breaks one condition and meets the others: its dates, its host name or its
  // issuer.
  Case cases[] = {
      {"expired", trusted.issue("probe.test", -std::chrono::hours(24 * 40), -std::chrono::hours(24))},
      {"other host", trusted.issue("other.test", -std::chrono::hours(1), std::chrono::hours(24 * 30))},
      {"untrusted issuer", stranger.issue("probe.test", -std::chrono::hours(1), std::chrono::hours(24 * 30))},
  };
  for (const Case& c : cases) {
    SiteInfo info = probe(c.cert);
    EXPECT_FALSE(info.SSLValid) << c.what;
    EXPECT_TRUE(info.SSLExpiry.empty()) << c.what;
    EXPECT_TRUE(info.SSLIssuer.empty()) << c.what;
    EXPECT_EQ(info.SSLDaysLeft, 0) << c.what;
  }
}

TEST_F(TLSProbeTest, ConnectionClosedDuringTheHandshakeFails) {
  test::DroppingServer none;
  none.start();
  TLSProbeSetup setup;
  setup.trustRootsFile = roots;
  setup.limit = std::chrono::milliseconds(1500);
  // The dial takes a number, so the port is cut from the text after the last colon of the base
  // address.
  const int port = std::stoi(none.base().substr(none.base().rfind(':') + 1));
  setup.dial = [port](const std::string&, int, SteadyDeadline d) { return connectTCP("127.0.0.1", port, d); };
  // Called directly because the gathering would show only unset fields, while this result carries
  // the error.
  EXPECT_TRUE(probeTLSCertificate("probe.test", setup).err);
}

}  // namespace
