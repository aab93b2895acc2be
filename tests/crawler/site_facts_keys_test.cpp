/*
 * Runs a small crawl whose outside services drop every connection, with a recognisable key set for
 * two of them, then looks for that key in the places where the crawl leaves text. Site fields,
 * logs, queued events, the saved file and the history snapshot are searched in turn. Positive
 * checks beside the searches show that the error text is really there. Services, DNS servers and
 * application state are global to the process, so the order of set-up, crawl and reading matters.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "crawler/crawl_services.h"
#include "crawler/crawler.h"
#include "crawler/pagespeed.h"
#include "crawler/site_fact_services.h"
#include "state/events.h"
#include "state/paths.h"
#include "state/service_bases.h"
#include "state/state.h"
#include "storage/crawl_file.h"
#include "support/crawl_site.h"
#include "support/service_stubs.h"
#include "storage/test_folder.h"

using namespace zv;

namespace {

// The slash and plus change under percent-encoding, so the raw and encoded forms differ.
const std::string kKey = "SECRET-k3y/+";

// Every form the key could travel in.
void expectNoKey(const std::string& text, const std::string& where) {
  for (const std::string& form : {kKey, std::string("SECRET-k3y%2F%2B"), std::string("SECRET")})
    EXPECT_EQ(text.find(form), std::string::npos) << where << ": " << text.substr(0, 2000);
}

// Services that drop every connection: their transport errors quote the request address, which
// for PageSpeed carries the key.
TEST(SiteFactKeysTest, NoKeyReachesFieldsLogEventsOrFiles) {
  installSiteFactServices();
  setDNSServers("127.0.0.1:9");
  test::DroppingServer dropping;
  dropping.start();
  for (auto s : {OutsideService::PageSpeed, OutsideService::Uniqueness, OutsideService::Geolocation,
                 OutsideService::RDAP, OutsideService::Favicon})
    overrideServiceBase(s, dropping.base());
  test::CrawlFixtureSite site;
  site.start();
  // Nothing pops from this client until the crawl is over, so its frames wait for the loop below.
  auto events = std::make_shared<EventClient>(1 << 14);
  appState().addSSEClient(events);

  CrawlParams p;
  p.URL = site.url("/");
  p.Workers = 2;
  p.MaxPages = 5;
  p.PageSpeedKey = " " + kKey + " ";
  p.ContentWatchKey = kKey;
  ASSERT_TRUE(claimCrawlStart());
  runClaimedCrawl(p);
  waitForPageSpeedRuns();
  appState().removeSSEClient(events);

  SiteInfo si = appState().read([](const AppState::Fields& f) { return f.siteInfo; });
  EXPECT_EQ(si.PSStatus, "error");
  // The quoted address proves that the message survived, so finding no key is not the result of an
  // empty error.
  EXPECT_NE(si.PSError.find(dropping.base() + "/pagespeedonline/v5/runPagespeed"), std::string::npos) << si.PSError;
  expectNoKey(si.PSError, "PSError");
  EXPECT_NE(si.UniqueError.find(dropping.base()), std::string::npos) << si.UniqueError;
  expectNoKey(si.UniqueError, "UniqueError");
  for (const auto& line : appState().recentLogs()) expectNoKey(line, "log");
  bool pageSpeedEvent = false;
  while (auto frame = events->tryPop()) {
    expectNoKey(**frame, "event");
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    pageSpeedEvent |= (*frame)->rfind("event: pagespeed\n", 0) == 0;
  }
  EXPECT_TRUE(pageSpeedEvent);

  Result<std::string> saved = saveCrawlFile();
  ASSERT_TRUE(saved.ok()) << saved.err.text();
  const std::string savedText = testing_support::readFile(saved.value);
  EXPECT_NE(savedText.find("ps_error"), std::string::npos);
  expectNoKey(savedText, "crawl file");
  std::filesystem::remove(saved.value);

  // A missing crawlID gives an empty string, which stops the test before a path is built from it.
  const std::string crawlID = appState().read([](const AppState::Fields& f) {
    return f.doneData.contains("crawlID") ? f.doneData["crawlID"].get<std::string>() : std::string();
  });
  ASSERT_FALSE(crawlID.empty());
  const std::string snapshot = auditsDir() + "/" + crawlID + ".kscrawl.json";
  const std::string snapshotText = testing_support::readFile(snapshot);
  EXPECT_NE(snapshotText.find("unique_error"), std::string::npos);
  expectNoKey(snapshotText, "history snapshot");
  std::filesystem::remove(snapshot);

  crawlServices() = CrawlServices{};
  setDNSServers("");
}

}  // namespace
