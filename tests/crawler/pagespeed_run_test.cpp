#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/json.h"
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

using namespace zv;

namespace {

// A gate the stub's answers wait at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Events of one name, as payload objects.
std::vector<nlohmann::json> drain(EventClient& client, const std::string& name) {
  std::vector<nlohmann::json> out;
  const std::string head = "event: " + name + "\ndata: ";
  while (auto frame = client.tryPop()) {
    const std::string& f = **frame;
    if (f.rfind(head, 0) != 0) continue;
    nlohmann::json doc;
    json::parseJSON(std::string_view(f).substr(head.size(), f.size() - head.size() - 2), doc);
    out.push_back(doc);
  }
  return out;
}

// Log lines from the first that holds `from` on, their texts without the clock.
std::vector<std::string> logTextsFrom(const std::string& from) {
  std::vector<std::string> out;
  bool on = false;
  for (const auto& l : appState().recentLogs()) {
    std::string text = l.size() > 10 ? l.substr(10) : l;
    if (text.find(from) != std::string::npos) on = true;
    if (on) out.push_back(text);
  }
  return out;
}

int logCount(const std::string& text) {
  int n = 0;
  for (const auto& l : appState().recentLogs()) n += l.find(text) != std::string::npos;
  return n;
}

SiteInfo siteInfo() {
  return appState().read([](const AppState::Fields& f) { return f.siteInfo; });
}

// Makes base the current audit, as a finished crawl of it leaves the state.
void becomeCurrent(const std::string& base) {
  appState().write([&](AppState::Fields& f) {
    f.logs.clear();
    f.baseURL = base;
    f.siteInfo = SiteInfo{};
    f.siteInfo.BaseURL = base;
    f.report = StoredAuditReport{};
    f.report.SiteURL = base;
  });
}

class PageSpeedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installSiteFactServices();
    setDNSServers("127.0.0.1:9");
    others.answer = [](const test::StubRequest&) { return test::StubAnswer{404, "{}"}; };
    others.start();
    for (auto s : {OutsideService::Geolocation, OutsideService::RDAP, OutsideService::Uniqueness})
      overrideServiceBase(s, others.base());
    overrideServiceBase(OutsideService::Favicon, others.base());
    pagespeed.answer = [this](const test::StubRequest& r) {
      const std::string key = r.params.count("key") ? r.params.at("key") : "";
      if (key == "SLOW") slow.wait();
      test::PageSpeedScores s;
      const bool mobile = r.params.at("strategy") == "mobile";
      if (key == "NONE") return test::StubAnswer{200, "{}"};
      s.performance = key == "SLOW" ? 0.1 : (mobile ? 0.61 : 0.9);
      s.seo = 0.95;
      return test::StubAnswer{200, test::pageSpeedBody(s)};
    };
    pagespeed.start();
    overrideServiceBase(OutsideService::PageSpeed, pagespeed.base());
    site.slowDelay = std::chrono::milliseconds(300);
    site.start();
    events = std::make_shared<EventClient>(1 << 14);
    appState().addSSEClient(events);
  }
  void TearDown() override {
    slow.open();
    pagespeed.release();
    waitForPageSpeedRuns();
    appState().removeSSEClient(events);
    crawlServices() = CrawlServices{};
    setDNSServers("");
  }

  void crawlSite(const std::string& path = "/", bool stopSoon = false) {
    CrawlParams p;
    p.URL = site.url(path);
    p.Workers = 2;
    p.TimeoutSec = 10;
    p.MaxPages = 6;
    p.CrawlOutsideStartFolder = true;
    ASSERT_TRUE(claimCrawlStart());
    if (!stopSoon) {
      runClaimedCrawl(p);
      return;
    }
    std::thread t([&] { runClaimedCrawl(p); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    appState().requestStop();
    t.join();
  }

  test::ServiceStub others, pagespeed;
  test::CrawlFixtureSite site;
  Gate slow;
  std::shared_ptr<EventClient> events;
};

TEST_F(PageSpeedRunTest, StoresTheResultWithItsLogLinesAndEvents) {
  becomeCurrent(site.base());
  drain(*events, "pagespeed");
  runPageSpeedAsync("  " + site.base() + " ", "K");
  waitForPageSpeedRuns();
  SiteInfo si = siteInfo();
  EXPECT_EQ(si.PSStatus, "done");
  EXPECT_EQ(si.PSPerformance, 90);
  EXPECT_EQ(si.PSMobilePerformance, 61);
  EXPECT_EQ(si.PSSEO, 95);
  EXPECT_TRUE(si.PSError.empty());
  auto report = appState().read([](const AppState::Fields& f) { return f.report.SiteInfo; });
  EXPECT_EQ(report.PSPerformance, 90);
  EXPECT_EQ(report.PSStatus, "done");
  EXPECT_EQ(logTextsFrom("PageSpeed: запуск проверки с API ключом"),
            (std::vector<std::string>{"PageSpeed: запуск проверки с API ключом",
                                      "PageSpeed: mobile и desktop запросы выполняются параллельно",
                                      "PageSpeed: Mobile 61/100, Desktop 90/100, SEO 95/100"}));
  auto got = drain(*events, "pagespeed");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(json::toJSON(got[0]), R"({"status":"started"})");
  EXPECT_EQ(json::toJSON(got[1]), R"({"mobile":61,"performance":90,"seo":95,"status":"done"})");
}

TEST_F(PageSpeedRunTest, NoScoreIsAnErrorAndBlankInputsAreSkipped) {
  becomeCurrent(site.base());
  drain(*events, "pagespeed");
  runPageSpeedAsync(site.base(), "NONE");
  waitForPageSpeedRuns();
  SiteInfo si = siteInfo();
  EXPECT_EQ(si.PSStatus, "error");
  EXPECT_EQ(si.PSError, "PageSpeed не вернул оценку performance");
  EXPECT_EQ(logCount("PageSpeed: PageSpeed не вернул оценку performance"), 1);
  auto got = drain(*events, "pagespeed");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(json::toJSON(got[1]), R"({"error":"PageSpeed не вернул оценку performance","status":"error"})");
  auto hasErrorIssue = [] {
    const std::vector<IssueRecord> issues = appState().snapIssues();
    return std::any_of(issues.begin(), issues.end(), [](const IssueRecord& r) { return r.Code == "pagespeed_error"; });
  };
  EXPECT_TRUE(hasErrorIssue());

  // A key of blanks: skipped at once, nothing asked; the error and its issue are gone.
  const size_t asked = pagespeed.count();
  runPageSpeedAsync(site.base(), " \t");
  si = siteInfo();
  EXPECT_EQ(si.PSStatus, "skipped");
  EXPECT_TRUE(si.PSError.empty());
  EXPECT_EQ(appState().read([](const AppState::Fields& f) { return f.report.SiteInfo.PSStatus; }), "skipped");
  EXPECT_FALSE(hasErrorIssue());
  EXPECT_EQ(logTextsFrom("PageSpeed: пропущен").front(), "PageSpeed: пропущен — API ключ не указан");
  got = drain(*events, "pagespeed");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(json::toJSON(got[0]), R"({"status":"skipped"})");
  // A blank base: nothing at all.
  runPageSpeedAsync("  ", "K");
  waitForPageSpeedRuns();
  EXPECT_TRUE(drain(*events, "pagespeed").empty());
  EXPECT_EQ(pagespeed.count(), asked);
}

// While the stub holds the answers, another audit replaces the current one.
TEST_F(PageSpeedRunTest, ResultOfAnAuditNoLongerCurrentIsDropped) {
  const std::string other = "http://127.0.0.1:1";
  // A crawl of another site.
  becomeCurrent(other);
  pagespeed.hold();
  runPageSpeedAsync(other, "K");
  ASSERT_TRUE(pagespeed.waitForRequests(2));
  crawlSite();
  drain(*events, "pagespeed");
  pagespeed.release();
  waitForPageSpeedRuns();
  SiteInfo si = siteInfo();
  EXPECT_EQ(si.BaseURL, site.base());
  EXPECT_EQ(si.PSStatus, "skipped");
  EXPECT_EQ(si.PSPerformance, 0);
  EXPECT_EQ(logCount("PageSpeed: результат старого аудита пропущен"), 1);
  EXPECT_TRUE(drain(*events, "pagespeed").empty());

  // A crawl file of another site opened.
  Result<std::string> saved = saveCrawlFile();
  ASSERT_TRUE(saved.ok()) << saved.err.text();
  becomeCurrent(other);
  pagespeed.hold();
  runPageSpeedAsync(other, "K");
  ASSERT_TRUE(pagespeed.waitForRequests(4));
  Result<std::string> loaded = loadCrawlFile(saved.value);
  ASSERT_TRUE(loaded.ok()) << loaded.err.text();
  drain(*events, "pagespeed");
  pagespeed.release();
  waitForPageSpeedRuns();
  EXPECT_EQ(appState().read([](const AppState::Fields& f) { return f.baseURL; }), site.base());
  EXPECT_EQ(siteInfo().PSPerformance, 0);
  // The opened file brought its own log; the skip line follows it.
  EXPECT_EQ(logTextsFrom("").back(), "PageSpeed: результат старого аудита пропущен");
  EXPECT_TRUE(drain(*events, "pagespeed").empty());
  std::filesystem::remove(saved.value);
}

// A newer audit of the same site that started no run of its own receives the result.
TEST_F(PageSpeedRunTest, NewerAuditOfTheSameSiteReceivesIt) {
  for (bool stopped : {false, true}) {
    becomeCurrent(site.base());
    SCOPED_TRACE(stopped ? "stopped crawl" : "finished crawl");
    pagespeed.hold();
    const size_t before = pagespeed.count();
    runPageSpeedAsync(site.base(), "K");
    ASSERT_TRUE(pagespeed.waitForRequests(before + 2));
    crawlSite(stopped ? "/slow/1" : "/", stopped);
    EXPECT_EQ(siteInfo().PSStatus, stopped ? "" : "skipped");
    pagespeed.release();
    waitForPageSpeedRuns();
    SiteInfo si = siteInfo();
    EXPECT_EQ(si.PSStatus, "done") << stopped;
    EXPECT_EQ(si.PSPerformance, 90) << stopped;
    EXPECT_EQ(si.BaseURL, site.base());
    EXPECT_FALSE(si.AnalysisDate.empty());
    EXPECT_EQ(appState().read([](const AppState::Fields& f) { return f.report.SiteInfo.PSPerformance; }), 90);
    EXPECT_EQ(logCount("PageSpeed: результат старого аудита пропущен"), 0);
  }
}

TEST_F(PageSpeedRunTest, OlderRunFinishingLastIsDropped) {
  becomeCurrent(site.base());
  drain(*events, "pagespeed");
  runPageSpeedAsync(site.base(), "SLOW");
  ASSERT_TRUE(pagespeed.waitForRequests(2));
  runPageSpeedAsync(site.base(), "K");
  // The newer run ends first; the older one only once its answers are let through.
  for (int i = 0; i < 1200 && siteInfo().PSStatus != "done"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(siteInfo().PSPerformance, 90);
  slow.open();
  waitForPageSpeedRuns();
  EXPECT_EQ(siteInfo().PSPerformance, 90);
  EXPECT_EQ(siteInfo().PSStatus, "done");
  EXPECT_EQ(logCount("PageSpeed: результат старого аудита пропущен"), 1);
  // Both runs announced their start; only the newer one its result.
  std::vector<std::string> statuses;
  for (const auto& e : drain(*events, "pagespeed")) statuses.push_back(json::toJSON(e));
  EXPECT_EQ(statuses, (std::vector<std::string>{R"({"status":"started"})", R"({"status":"started"})",
                                                R"({"mobile":61,"performance":90,"seo":95,"status":"done"})"}));
}

}  // namespace
