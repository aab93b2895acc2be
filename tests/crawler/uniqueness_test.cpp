#include <gtest/gtest.h>

#include "crawler/http_client.h"
#include "crawler/uniqueness.h"
#include "state/service_bases.h"
#include "support/service_stubs.h"

using namespace zv;

namespace {

class UniquenessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stub.answer = [this](const test::StubRequest&) { return next; };
    stub.start();
    overrideServiceBase(OutsideService::Uniqueness, stub.base());
  }

  Result<double> check(const std::string& key = "K") {
    HTTPClient client = buildClient(3);
    client.settings.timeout = std::chrono::seconds(8);
    return checkContentWatchURL("https://example.com:8443", key, client);
  }

  test::ServiceStub stub;
  test::StubAnswer next;
};

TEST_F(UniquenessTest, PostsTheSortedFormWithItsHeaders) {
  next.body = R"({"percent": 87.5})";
  Result<double> r = check(" K ");
  ASSERT_TRUE(r.ok()) << r.err.text();
  EXPECT_EQ(r.value, 87.5);
  ASSERT_EQ(stub.count(), 1u);
  test::StubRequest req = stub.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/public/api/");
  EXPECT_EQ(req.body, "action=CHECK_URL&format=json&ignore=example.com&key=K&url=https%3A%2F%2Fexample.com%3A8443");
  EXPECT_EQ(req.headers["Content-Type"], "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_EQ(req.headers["User-Agent"], "KestrumBot/4.0");
}

TEST_F(UniquenessTest, AnswersGiveThePercentOrTheirFailure) {
  struct Case {
    int status;
    std::string body;
    double percent;
    std::string error;
  };
  const std::string noPercent = "Content Watch response has no percent";
  const Case cases[] = {
      {200, R"({"percent": 87.5})", 87.5, ""},
      {200, R"({"percent": "87,5"})", 87.5, ""},
      {200, R"({"percent": "93%"})", 93, ""},
      {200, R"({"percent": " 12.25 of 100", "other": 1})", 12.25, ""},
      {200, R"({})", 0, noPercent},
      {200, R"({"percent": null})", 0, noPercent},
      {200, R"({"percent": "nan"})", 0, noPercent},
      {200, R"({"percent": "inf"})", 0, noPercent},
      {200, R"({"percent": "abc"})", 0, noPercent},
      {200, R"({"percent": true})", 0, noPercent},
      {200, R"({"error": "Wrong key ", "percent": 50})", 0, "Wrong key "},
      {200, R"({"error": "   ", "percent": 40})", 40, ""},
      {403, R"({"percent": 50})", 0, "Content Watch returned HTTP 403"},
  };
  for (const Case& c : cases) {
    next = test::StubAnswer{c.status, c.body};
    Result<double> r = check();
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.body << ": " << r.err.text();
      EXPECT_EQ(r.value, c.percent) << c.body;
    } else {
      EXPECT_EQ(r.err.text(), c.error) << c.body;
    }
  }
  // Not JSON: the decoding failure.
  next = test::StubAnswer{200, "<html>"};
  EXPECT_TRUE(check().err);
}

TEST_F(UniquenessTest, BlankKeySendsNothingAndAnEchoedKeyIsRemoved) {
  EXPECT_EQ(check(" \t ").err.text(), "Content Watch API key is empty");
  EXPECT_EQ(stub.count(), 0u);

  next.body = R"x({"error": "key SECRET-k3y/+ is not valid (SECRET-k3y%2F%2B)"})x";
  Result<double> r = check("SECRET-k3y/+");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.text(), "key  is not valid ()");
}

TEST(UniquenessTransportTest, TransportFailureNamesNoKey) {
  test::DroppingServer dropping;
  dropping.start();
  overrideServiceBase(OutsideService::Uniqueness, dropping.base());
  Result<double> r = checkContentWatchURL("https://example.com", "SECRET-k3y/+", buildClient(3));
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err.text().find(dropping.base()), std::string::npos) << r.err.text();
  EXPECT_EQ(r.err.text().find("SECRET"), std::string::npos);
}

}  // namespace
