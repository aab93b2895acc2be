// The harness installs the site-fact steps and points their services and resolver where its
// flags say: a crawl through the route table reaches the geolocation and RDAP stubs.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "base/json.h"
#include "support/crawl_site.h"
#include "support/dns_stub.h"
#include "support/harness_process.h"
#include "support/service_stubs.h"

using namespace zv;

TEST(HarnessSiteFactsTest, CrawlRunsTheProbesAgainstTheNamedFixtures) {
  test::CrawlFixtureSite site;
  site.start();
  test::ServiceStub geo, rdap;
  // Both stubs get their answers before they start, so no request can arrive without one.
  geo.answer = [](const test::StubRequest&) {
    return test::StubAnswer{200, test::geolocationBody("success", "Loopland", "Home", "Lo", "Lo Org", "127.0.0.1")};
  };
  // The registry stub answers 404. The test only needs the request to arrive, since it checks
  // counts and paths and not the facts found.
  rdap.answer = [](const test::StubRequest&) { return test::StubAnswer{404, "{}"}; };
  geo.start();
  rdap.start();
  test::DNSStub dns;
  dns.start();

  // The favicon address points at loopback port 9, where this test starts no stub.
  test::HarnessProcess h({"--geo-base", geo.base(), "--rdap-base", rdap.base(), "--favicon-base",
                          "http://127.0.0.1:9/icons", "--dns-servers", dns.server()});
  ASSERT_GT(h.port(), 0) << h.firstLine();
  httplib::Client c("127.0.0.1", h.port());
  c.set_read_timeout(std::chrono::seconds(30));
  auto started = c.Post("/api/start", R"({"url":")" + site.url("/") + R"(","maxPages":3,"workers":2})",
                        "application/json");
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 200) << started->body;

  bool done = false;
  // Polls for up to 400 turns of 50 ms, about 20 seconds of sleep.
  for (int i = 0; i < 400 && !done; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto p = c.Get("/api/progress");
    ASSERT_TRUE(p);
    nlohmann::json doc;
    json::parseJSON(p->body, doc);
    // The defaults make a missing field count as unfinished: without "done" it reads false, and
    // without "crawling" it reads true. Both must agree before the requests are counted.
    done = doc.is_object() && doc.value("done", false) && !doc.value("crawling", true);
  }
  ASSERT_TRUE(done);
  // The count is asserted first because the next line reads element 0. Both services are asked
  // about the bare host, without the site's port.
  ASSERT_EQ(geo.count(), 1u);
  EXPECT_EQ(geo.requests()[0].path, "/json/127.0.0.1");
  ASSERT_EQ(rdap.count(), 1u);
  EXPECT_EQ(rdap.requests()[0].path, "/domain/127.0.0.1");
  // An IP-literal site asks the resolver nothing.
  EXPECT_EQ(dns.queries(), 0);
}
