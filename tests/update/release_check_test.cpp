// The release check against a loopback HTTPS stand-in of the service server, and the version
// comparison.

#include <gtest/gtest.h>

#include <string>

#include "api/api.h"
#include "base/json.h"
#include "state/service_bases.h"
#include "support/https_stub.h"
#include "update/release.h"
#include "update/service_post.h"

using namespace zv;

TEST(CompareVersionsTest, FieldsCompareByTheirLeadingDigits) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"5.1.10", "5.1.2", 1},  {"5.1.2", "5.1.10", -1}, {"5.1", "5.1.0", 0},       {"v5.2", "5.2", 0},
      {"5.1.2-beta", "5.1.2", 0}, {"5.12b", "5.12", 0},  {"5.13b", "5.12", 1},      {"5.rc1", "5.0", 0},
      {"5.1.2rc1", "5.1.2", 0}, {"", "0.0", 0},          {"5..1", "5.1", 0},        {" 5 . 2 ", "5.2", 0},
      {"6", "5.99.99", 1},      {"V5_1-3", "5.1.3", 0},  {"5.1.2", "5.1.2.0.1", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // The swapped pair must give the negated result, so an equal pair has to be equal both ways.
    EXPECT_EQ(compareVersions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

class ReleaseCheckTest : public ::testing::Test {
 protected:
  // Runs before each test body, so a test that overrides the service base or trust anchor does so
  // on top of this setup.
  void SetUp() override { stub.serveAsServiceServer(); }
  // Sets the answer and runs the check at once, so one test can go through many answers in turn.
  ReleaseInfo checkWith(int status, const std::string& body) {
    stub.reply("GET", "/api/version", status, body);
    return checkReleaseVersion();
  }
  test::HTTPSStub stub;
};

TEST_F(ReleaseCheckTest, VerdictsOfTheServersAnswers) {
  // The answer names no version, so the record keeps the running 5.1.2 as the latest one and there
  // is nothing to update to.
  ReleaseInfo same = checkWith(200, R"({"available":true})");
  EXPECT_TRUE(same.ok);
  EXPECT_FALSE(same.update_available);
  EXPECT_EQ(same.message, "Установлена актуальная версия 5.1.2.");
  EXPECT_EQ(same.latest_version, "5.1.2");

  // available false decides the verdict, even though 9.0 is above the running version.
  ReleaseInfo notUploaded = checkWith(200, R"({"available":false,"latest_version":"9.0"})");
  EXPECT_FALSE(notUploaded.ok);
  EXPECT_FALSE(notUploaded.update_available);
  EXPECT_EQ(notUploaded.message, "Новая сборка ещё не загружена на сервер обновлений.");

  // The answer also carries ok, current, update_available and message, and the expectations show
  // all four replaced by the client's own values. With no latest_version given, version takes its
  // place, and 5.1.10 beats 5.1.2 because 10 is above 2.
  ReleaseInfo newer = checkWith(200, R"({"available":true,"version":"5.1.10","size_bytes":15728640,)"
                                     R"("ok":false,"current":"1.0","update_available":false,"message":"x"})");
  EXPECT_TRUE(newer.ok);
  EXPECT_TRUE(newer.update_available);
  EXPECT_EQ(newer.latest_version, "5.1.10");
  EXPECT_EQ(newer.current, "5.1.2");
  EXPECT_EQ(newer.size_bytes, 15728640);
  EXPECT_EQ(newer.message, "Доступна новая версия 5.1.10.");

  // The server's own verdict never survives, whatever it claims.
  ReleaseInfo claims = checkWith(200, R"({"available":true,"latest_version":"5.0","update_available":true})");
  // The check itself succeeds; only the update is denied, since 5.0 is below 5.1.2.
  EXPECT_TRUE(claims.ok);
  EXPECT_FALSE(claims.update_available);

  // A JSON null leaves the preset value alone, as if the key were absent.
  ReleaseInfo nulls = checkWith(200, R"({"available":true,"version":null,"platform":null})");
  EXPECT_EQ(nulls.version, "5.1.2");
  EXPECT_EQ(nulls.platform, "linux-amd64");

  // Only the first JSON value is decoded and whatever follows it is ignored; a first value that is
  // cut short still fails, as the next test shows.
  ReleaseInfo trailing = checkWith(200, R"({"available":true} and then <html>garbage)");
  EXPECT_TRUE(trailing.ok);
  EXPECT_EQ(trailing.message, "Установлена актуальная версия 5.1.2.");
  EXPECT_EQ(stub.received("/api/version").back().method, "GET");
  EXPECT_EQ(stub.received("/api/version").back().body, "");
}

TEST_F(ReleaseCheckTest, FailuresKeepOkAndUpdateAvailableFalse) {
  // The body of a 404 isn't taken over: version stays 5.1.2 although the answer says 9.0.
  ReleaseInfo missing = checkWith(404, R"({"available":true,"version":"9.0"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.message, "Сервер обновлений вернул HTTP 404");
  EXPECT_EQ(missing.version, "5.1.2");

  // A value that is not whole within the first MiB does not decode, even when it would after it.
  std::string longValue = R"({"available":true,"changelog":")" + std::string(1 << 20, 'x') + R"("})";
  // The x characters alone fill 1 << 20 = 1048576 bytes, so with the text before them the closing
  // quote falls beyond the limit.
  ReleaseInfo cut = checkWith(200, longValue);
  EXPECT_FALSE(cut.ok);
  EXPECT_FALSE(cut.update_available);
  EXPECT_EQ(cut.message, "Не удалось разобрать ответ сервера обновлений.");

  // A wrong-typed key is a decoding error; what came before it may stay, but the verdict is false.
  for (const char* body : {R"({"update_available":true,"size_bytes":"x"})",
                           R"({"available":true,"latest_version":"9.0","size_bytes":1.5})",
                           R"({"available":"yes","latest_version":"9.0"})", R"(["available"])", R"({"available":tru)", ""}) {
    // The bodies cover a string and a fraction where an integer belongs, a string for a boolean,
    // an array at the top level, a value cut short and no body at all. In the first one
    // update_available is already true when size_bytes fails, so the failure path has to reset it.
    ReleaseInfo bad = checkWith(200, body);
    EXPECT_FALSE(bad.ok) << body;
    EXPECT_FALSE(bad.update_available) << body;
    EXPECT_EQ(bad.current, "5.1.2") << body;
    EXPECT_EQ(bad.message, "Не удалось разобрать ответ сервера обновлений.") << body;
  }

  // Nothing is expected to listen on port 1, so the connection itself fails. The override takes
  // the stub out of use, which is why this case comes last.
  overrideServiceBase(OutsideService::ServiceServer, "https://127.0.0.1:1");
  ReleaseInfo unreachable = checkReleaseVersion();
  EXPECT_FALSE(unreachable.ok);
  // rfind with position 0 tests for a prefix. The detail after it varies, so the next check only
  // asks that there is some.
  EXPECT_EQ(unreachable.message.rfind("Сервер обновлений недоступен: ", 0), 0u) << unreachable.message;
  EXPECT_GT(unreachable.message.size(), std::string("Сервер обновлений недоступен: ").size());
}

TEST_F(ReleaseCheckTest, TheStubsCertificateIsCheckedAgainstItsTrustAnchor) {
  stub.reply("GET", "/api/version", 200, R"({"available":true})");
  overrideServiceTrustAnchor(OutsideService::ServiceServer, "");
  // The stub would still answer 200 and only the trust anchor has changed, so the failure comes
  // from the certificate check. It is reported like an unreachable server.
  ReleaseInfo untrusted = checkReleaseVersion();
  EXPECT_FALSE(untrusted.ok);
  EXPECT_EQ(untrusted.message.rfind("Сервер обновлений недоступен: ", 0), 0u) << untrusted.message;
}

TEST_F(ReleaseCheckTest, RedirectsAreFollowedUpToTen) {
  stub.reply("GET", "/final", 200, R"({"available":true})");
  // /api/version -> /hop1 -> ... -> /final: n redirects in all.
  auto chain = [&](int n) {
    std::string from = "/api/version";
    // Registers n - 1 hops, and the redirect after the loop is the nth. For n = 3 the path is
    // /api/version, /hop1, /hop2, /final; for n = 1 the loop doesn't run.
    for (int i = 1; i < n; ++i) {
      std::string to = "/hop" + std::to_string(i);
      stub.redirect("GET", from, stub.url(to));
      from = to;
    }
    stub.redirect("GET", from, stub.url("/final"));
  };
  // Ten redirects is the longest chain that still succeeds.
  chain(10);
  ReleaseInfo ten = checkReleaseVersion();
  EXPECT_TRUE(ten.ok) << ten.message;

  // Reuses the same paths: /hop9, which led to /final in the chain of ten, now leads to /hop10, so
  // the new redirect must replace the old one.
  chain(11);
  ReleaseInfo eleven = checkReleaseVersion();
  EXPECT_FALSE(eleven.ok);
  EXPECT_NE(eleven.message.find("stopped after 10 redirects"), std::string::npos) << eleven.message;
}

TEST_F(ReleaseCheckTest, VersionRouteAnswersTheRecordWithItsKeysInOrder) {
  stub.reply("GET", "/api/version", 200,
             R"({"available":true,"latest_version":"5.2","download_url":"https://x/y","sha256":"ab","changelog":"<b>&"})");
  http::Request r;
  r.method = "GET";
  r.path = "/api/version";
  http::BufferedWriter w;
  // Goes through the API's own routing, so the route and the record's serialisation are tested
  // together with the check.
  handleAPI(w, r);
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.headers().get("Content-Type"), "application/json");
  EXPECT_EQ(w.body(),
            R"({"ok":true,"version":"5.1.2","latest_version":"5.2","download_url":"https://x/y","sha256":"ab",)"
            R"("platform":"linux-amd64","available":true,"size_bytes":0,"changelog":"\u003cb\u003e\u0026",)"
            R"("current":"5.1.2","update_available":true,"message":"Доступна новая версия 5.2."})"
            "\n");
}

TEST_F(ReleaseCheckTest, PostServiceJSONSendsTheBodyAndDecodesAnyStatus) {
  stub.reply("POST", "/api/echo", 418, R"({"ok":false,"why":"teapot"})");
  nlohmann::json reply;
  // A status such as 418 is no error here: the body is decoded all the same and the caller judges
  // the status.
  ServicePostResult res = postServiceJSON("/api/echo", R"({"a":1})", &reply);
  EXPECT_EQ(res.status, 418);
  EXPECT_FALSE(res.err) << res.err.text();
  EXPECT_EQ(reply["why"], "teapot");
  auto got = stub.received("/api/echo");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, R"({"a":1})");
  EXPECT_EQ(got[0].headers.find("Content-Type")->second, "application/json");

  // A body that isn't JSON sets err but keeps the status, so callers have to look at both.
  stub.reply("POST", "/api/echo", 200, "not json");
  res = postServiceJSON("/api/echo", "{}", &reply);
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(res.err);

  overrideServiceBase(OutsideService::ServiceServer, "https://127.0.0.1:1");
  res = postServiceJSON("/api/echo", "{}", nullptr);
  // Status 0 means that no HTTP answer came, which tells a transport failure from the decoding
  // failure above.
  EXPECT_EQ(res.status, 0);
  EXPECT_TRUE(res.err);
}
