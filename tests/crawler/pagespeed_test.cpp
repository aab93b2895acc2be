#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>

#include "crawler/pagespeed.h"
#include "state/service_bases.h"
#include "support/service_stubs.h"

using namespace zv;

namespace {

// A PageSpeed stub that answers each strategy from its own script (the last answer repeats).
class PageSpeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stub.answer = [this](const test::StubRequest& r) {
      std::lock_guard<std::mutex> lock(mu);
      auto& queue = script[r.params.count("strategy") ? r.params.at("strategy") : ""];
      if (queue.empty()) return test::StubAnswer{500, "no answer scripted"};
      test::StubAnswer a = queue.front();
      if (queue.size() > 1) queue.pop_front();
      return a;
    };
    stub.start();
    overrideServiceBase(OutsideService::PageSpeed, stub.base());
  }

  void answer(const std::string& strategy, std::vector<test::StubAnswer> answers) {
    std::lock_guard<std::mutex> lock(mu);
    script[strategy] = std::deque<test::StubAnswer>(answers.begin(), answers.end());
  }

  size_t requestsFor(const std::string& strategy) {
    size_t n = 0;
    for (const auto& r : stub.requests()) n += r.params.count("strategy") && r.params.at("strategy") == strategy;
    return n;
  }

  test::ServiceStub stub;
  std::mutex mu;
  std::map<std::string, std::deque<test::StubAnswer>> script;
};

TEST_F(PageSpeedTest, RequestAddressEscapesTheQueryAndTrimsTheKey) {
  answer("mobile", {{200, test::pageSpeedBody({0.5})}});
  fetchPageSpeedInfo("https://example.com/a b?x=1&y=ü", " K ", "mobile");
  fetchPageSpeedInfo("https://example.com/", "  ", "mobile");
  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target,
            "/pagespeedonline/v5/runPagespeed?url=https%3A%2F%2Fexample.com%2Fa+b%3Fx%3D1%26y%3D%C3%BC"
            "&strategy=mobile&category=performance&category=accessibility&category=best-practices&category=seo"
            "&key=K");
  // A blank key is left out.
  EXPECT_EQ(reqs[1].target,
            "/pagespeedonline/v5/runPagespeed?url=https%3A%2F%2Fexample.com%2F"
            "&strategy=mobile&category=performance&category=accessibility&category=best-practices&category=seo");
}

TEST_F(PageSpeedTest, ScoresAreTruncatedAndMetricsCopied) {
  test::PageSpeedScores s;
  s.performance = 0.29;
  s.accessibility = 0.57;
  s.seo = 0.58;
  s.bestPractices = std::nullopt;
  s.screenshot = "data:image/jpeg;base64,AAAA";
  answer("desktop", {{200, test::pageSpeedBody(s)}});
  SiteInfo r = fetchPageSpeedInfo("https://example.com", "K", "desktop");
  EXPECT_TRUE(r.PSError.empty()) << r.PSError;
  EXPECT_EQ(r.PSPerformance, 28);
  EXPECT_EQ(r.PSAccessibility, 56);
  EXPECT_EQ(r.PSSEO, 57);
  EXPECT_EQ(r.PSBestPractices, 0);
  EXPECT_EQ(r.PSLCP, "1.2 s");
  EXPECT_EQ(r.PSFCP, "0.8 s");
  EXPECT_EQ(r.PSCLS, "0.01");
  EXPECT_EQ(r.PSTBT, "30 ms");
  EXPECT_EQ(r.PSTTFB, "Root document took 120 ms");
  EXPECT_EQ(r.PSSI, "1.5 s");
  EXPECT_EQ(r.Screenshot, "data:image/jpeg;base64,AAAA");
  EXPECT_EQ(r.PSMobilePerformance, 0);
}

TEST_F(PageSpeedTest, ScreenshotRule) {
  const std::string finalWithoutDetails =
      R"({"lighthouseResult":{"audits":{"final-screenshot":{"id":"x"},)"
      R"("full-page-screenshot":{"details":{"data":"data:full"}}}}})";
  const std::string fullPageOnly =
      R"({"lighthouseResult":{"audits":{"full-page-screenshot":{"details":{"data":"data:full"}}}}})";
  answer("mobile", {{200, finalWithoutDetails}, {200, fullPageOnly}});
  EXPECT_EQ(fetchPageSpeedInfo("https://example.com", "K", "mobile").Screenshot, "");
  EXPECT_EQ(fetchPageSpeedInfo("https://example.com", "K", "mobile").Screenshot, "data:full");
}

TEST_F(PageSpeedTest, RetriesAndFailureTexts) {
  struct Case {
    std::vector<test::StubAnswer> answers;
    size_t requests;
    int64_t performance;
    std::string error;
  };
  const Case cases[] = {
      {{{503, "busy"}, {200, test::pageSpeedBody({0.81})}}, 2, 81, ""},
      {{{429, test::serviceErrorBody(429, "Quota exceeded")}}, 2, 0, "PageSpeed mobile HTTP 429: Quota exceeded"},
      {{{400, test::serviceErrorBody(400, "  Bad url  ")}}, 1, 0, "PageSpeed mobile HTTP 400: Bad url"},
      {{{400, "  plain failure \n", "text/plain"}}, 1, 0, "PageSpeed mobile HTTP 400: plain failure"},
      {{{400, test::serviceErrorBody(400, "   ")}}, 1, 0,
       "PageSpeed mobile HTTP 400: {\"error\":{\"code\":400,\"message\":\"   \"}}"},
      {{{404, ""}}, 1, 0, "PageSpeed mobile HTTP 404: "},
      {{{200, test::serviceErrorBody(200, "Lighthouse returned error: NO_FCP")}}, 1, 0,
       "Lighthouse returned error: NO_FCP"},
      {{{200, "not json"}}, 1, 0, "Не удалось разобрать ответ PageSpeed mobile"},
      {{{200, "[1,2]"}}, 1, 0, "Не удалось разобрать ответ PageSpeed mobile"},
  };
  for (const Case& c : cases) {
    answer("mobile", c.answers);
    const size_t before = requestsFor("mobile");
    SiteInfo r = fetchPageSpeedInfo("https://example.com", "K", "mobile");
    EXPECT_EQ(requestsFor("mobile") - before, c.requests) << c.answers[0].body;
    EXPECT_EQ(r.PSPerformance, c.performance) << c.answers[0].body;
    EXPECT_EQ(r.PSError, c.error);
  }
}

TEST_F(PageSpeedTest, StepCombinesStrategies) {
  // Mobile fails, desktop scores: no error carried over.
  answer("mobile", {{500, "down"}});
  test::PageSpeedScores d;
  d.performance = 0.73;
  d.seo = 0.9;
  d.screenshot = "data:desktop";
  answer("desktop", {{200, test::pageSpeedBody(d)}});
  SiteInfo info;
  pageSpeedStep("https://example.com", "K", info);
  EXPECT_EQ(info.PSPerformance, 73);
  EXPECT_EQ(info.PSSEO, 90);
  EXPECT_EQ(info.PSMobilePerformance, 0);
  EXPECT_EQ(info.Screenshot, "data:desktop");
  EXPECT_TRUE(info.ScreenshotMobile.empty());
  EXPECT_TRUE(info.PSError.empty());

  // Mobile's values go to the mobile fields; with no performance score the mobile error wins.
  test::PageSpeedScores m;
  m.accessibility = 0.5;
  m.screenshot = "data:mobile";
  answer("mobile", {{200, test::pageSpeedBody(m)}});
  answer("desktop", {{403, test::serviceErrorBody(403, "denied")}});
  SiteInfo both;
  both.PSError = "before";
  pageSpeedStep("https://example.com", "K", both);
  EXPECT_EQ(both.PSMobileAccessibility, 50);
  EXPECT_EQ(both.ScreenshotMobile, "data:mobile");
  EXPECT_EQ(both.PSError, "PageSpeed desktop HTTP 403: denied");

  answer("mobile", {{200, "{}"}});
  answer("desktop", {{200, "{}"}});
  SiteInfo none;
  none.PSError = "before";
  pageSpeedStep("https://example.com", "K", none);
  EXPECT_EQ(none.PSError, "before");
}

TEST_F(PageSpeedTest, MergeCopiesOnlyPageSpeedFields) {
  SiteInfo target;
  target.IP = "192.0.2.1";
  target.PSPerformance = 50;
  target.PSLCP = "old";
  target.PSStatus = "running";
  SiteInfo source;
  source.IP = "198.51.100.1";
  source.PSMobileSEO = 77;
  source.PSStatus = "done";
  mergePageSpeedFields(target, source);
  EXPECT_EQ(target.IP, "192.0.2.1");
  EXPECT_EQ(target.PSPerformance, 0);
  EXPECT_EQ(target.PSLCP, "");
  EXPECT_EQ(target.PSMobileSEO, 77);
  EXPECT_EQ(target.PSStatus, "done");
}

TEST(PageSpeedTransportTest, DroppedConnectionErrorNamesNoKey) {
  test::DroppingServer dropping;
  dropping.start();
  overrideServiceBase(OutsideService::PageSpeed, dropping.base());
  const std::string key = "SECRET-k3y/+";
  SiteInfo r = fetchPageSpeedInfo("https://example.com", " " + key + " ", "mobile");
  EXPECT_EQ(dropping.connections(), 2);
  ASSERT_FALSE(r.PSError.empty());
  EXPECT_NE(r.PSError.find(dropping.base() + "/pagespeedonline/v5/runPagespeed?url="), std::string::npos) << r.PSError;
  EXPECT_NE(r.PSError.find("&key=\""), std::string::npos) << r.PSError;
  for (const std::string& form : {key, std::string("SECRET-k3y%2F%2B"), std::string("SECRET")})
    EXPECT_EQ(r.PSError.find(form), std::string::npos) << r.PSError;
}

}  // namespace
