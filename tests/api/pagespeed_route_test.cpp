// The one-off PageSpeed measurement in process, through the route table, against a loopback
// stand-in of the service.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api.h"
#include "base/json.h"
#include "platform/http.h"
#include "state/service_bases.h"
#include "state/state.h"
#include "support/route_call.h"
#include "support/service_stubs.h"

using namespace zv;

namespace {

constexpr const char* kKey = "AIzaSECRET+key/42";

using Answer = test::RouteAnswer;

Answer call(const std::string& method, const std::string& body) {
  return test::callRoute(method, "/api/pagespeed/test", body);
}

std::string body(const std::string& url, const std::string& key = kKey) {
  return json::toJSON(nlohmann::json{{"url", url}, {"key", key}});
}

class PageSpeedRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.answer = [this](const test::StubRequest& r) {
      const std::string url = r.params.count("url") ? r.params.at("url") : "";
      if (url == "https://fails.test/") {
        // A service that quotes the key back in its message.
        return test::StubAnswer{400, test::serviceErrorBody(400, std::string("API key not valid: ") + kKey)};
      }
      test::PageSpeedScores s;
      s.performance = 0.61;
      s.seo = 0.95;
      return test::StubAnswer{200, test::pageSpeedBody(s)};
    };
    service.start();
    overrideServiceBase(OutsideService::PageSpeed, service.base());
    setBaseURL("");
  }
  void TearDown() override { setBaseURL(""); }

  static void setBaseURL(const std::string& base) {
    appState().write([&](AppState::Fields& f) { f.baseURL = base; });
  }

  test::ServiceStub service;
};

}  // namespace

TEST_F(PageSpeedRouteTest, MeasuresTheGivenAddressOnMobile) {
  Answer a = call("POST", body("  https://site.test/page  "));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.contentType, "application/json");
  EXPECT_EQ(a.body, "{\"ok\":true,\"performance\":61,\"seo\":95}\n");
  ASSERT_EQ(service.count(), 1u);
  const test::StubRequest r = service.requests()[0];
  EXPECT_EQ(r.params.at("url"), "https://site.test/page");
  EXPECT_EQ(r.params.at("strategy"), "mobile");
  EXPECT_EQ(r.params.at("key"), kKey);
}

// A user name and password typed into the address (or kept in the crawl's base) never reach
// the service; the rest of the address goes as typed.
TEST_F(PageSpeedRouteTest, UserInfoNeverReachesTheService) {
  const struct {
    std::string typed, base, sent;
  } cases[] = {
      {"https://admin:s3cret@site.test/page?q=1", "", "https://site.test/page?q=1"},
      {"http://only-user@site.test:8080/", "", "http://site.test:8080/"},
      {"", "https://crawl:pa%40ss@crawl.test/", "https://crawl.test/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed + c.base);
    setBaseURL(c.base);
    const size_t before = service.count();
    Answer a = call("POST", body(c.typed));
    EXPECT_EQ(a.status, 200) << a.body;
    ASSERT_EQ(service.count(), before + 1);
    const test::StubRequest r = service.requests().back();
    EXPECT_EQ(r.params.at("url"), c.sent);
    for (const char* secret : {"s3cret", "admin", "only-user", "pa%40ss", "pa@ss"}) {
      EXPECT_EQ(r.target.find(secret), std::string::npos) << r.target;
    }
  }
}

TEST_F(PageSpeedRouteTest, BlankAddressMeasuresTheCrawlsBaseOrIsRefused) {
  for (const std::string& request : {body(""), body(" \t "), std::string(), std::string("not json")}) {
    Answer a = call("POST", request);
    EXPECT_EQ(a.status, 400) << request;
    EXPECT_EQ(a.contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(a.body, "url required\n");
  }
  EXPECT_EQ(service.count(), 0u);

  setBaseURL("https://crawled.test/");
  Answer a = call("POST", body(" "));
  EXPECT_EQ(a.body, "{\"ok\":true,\"performance\":61,\"seo\":95}\n");
  ASSERT_EQ(service.count(), 1u);
  EXPECT_EQ(service.requests()[0].params.at("url"), "https://crawled.test/");
}

TEST_F(PageSpeedRouteTest, FailuresAnswerOkFalseWithoutTheKey) {
  Answer a = call("POST", body("https://fails.test/"));
  EXPECT_EQ(a.status, 200);
  nlohmann::json j;
  ASSERT_FALSE(json::parseJSON(a.body, j)) << a.body;
  EXPECT_EQ(j["ok"], false);
  const std::string error = j.value("error", "");
  EXPECT_NE(error.find("API key not valid"), std::string::npos) << error;
  EXPECT_EQ(a.body.find("SECRET"), std::string::npos) << a.body;
  EXPECT_EQ(a.body.rfind("{\"error\":", 0), 0u);

  // A service that cannot be reached: the client's error quotes the request address.
  test::DroppingServer down;
  down.start();
  overrideServiceBase(OutsideService::PageSpeed, down.base());
  Answer unreachable = call("POST", body("https://site.test/"));
  EXPECT_EQ(unreachable.status, 200);
  EXPECT_EQ(unreachable.body.rfind("{\"error\":", 0), 0u) << unreachable.body;
  EXPECT_EQ(unreachable.body.find("SECRET"), std::string::npos) << unreachable.body;

  for (const std::string& line : appState().recentLogs()) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

TEST_F(PageSpeedRouteTest, OnlyPost) {
  for (const char* method : {"GET", "post", "PUT"}) {
    Answer a = call(method, body("https://site.test/"));
    EXPECT_EQ(a.status, 405) << method;
    EXPECT_EQ(a.body, "{\"ok\":false,\"message\":\"method not allowed\"}\n");
  }
  EXPECT_EQ(service.count(), 0u);
}
