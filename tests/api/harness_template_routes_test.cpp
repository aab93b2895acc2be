// The template and PageSpeed-test routes through the loopback harness: its configuration folder
// in a temporary folder, PageSpeed pointed at a loopback stand-in by the harness's flag.

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "support/harness_process.h"
#include "support/service_stubs.h"

using namespace zv;
namespace fs = std::filesystem;

namespace {

// Handles one reply that must be a 200 with a JSON body. When there is no reply it returns a null
// value early, because reading the status would dereference an empty result.
nlohmann::json parsedOK(const httplib::Result& res) {
  nlohmann::json j;
  EXPECT_TRUE(res);
  if (!res) return j;
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_FALSE(json::parseJSON(res->body, j)) << res->body;
  return j;
}

}  // namespace

TEST(HarnessTemplateRoutesTest, TemplatesLiveInTheConfigFolderAndPageSpeedReachesTheStub) {
  // mkdtemp writes the generated name over the X characters, so this must be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/harness-templates-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const fs::path root = dir;
  const char* oldXDG = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because the pointer from getenv may no longer hold it once setenv has run.
  // An unset variable is told apart from an empty one by oldXDG, which decides below between
  // restoring and unsetting.
  const std::string savedXDG = oldXDG ? oldXDG : "";
  ::setenv("XDG_CONFIG_HOME", dir, 1);

  test::ServiceStub pagespeed;
  pagespeed.answer = [](const test::StubRequest&) {
    test::PageSpeedScores s;
    s.performance = 0.5;
    s.seo = 0.8;
    return test::StubAnswer{200, test::pageSpeedBody(s)};
  };
  pagespeed.start();
  {
    // The harness takes over the environment when it is launched, so the variable is set before
    // this line and put back right after it. The test process then has its own setting again while
    // the harness goes on using the temporary folder.
    test::HarnessProcess h({"--pagespeed-base", pagespeed.base()});
    if (oldXDG) {
      ::setenv("XDG_CONFIG_HOME", savedXDG.c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    ASSERT_GT(h.port(), 0) << h.firstLine();
    httplib::Client c("127.0.0.1", h.port());
    c.set_read_timeout(std::chrono::seconds(90));

    const std::string tmpl =
        R"({"activate":true,"template":{"id":"mine","name":"Мой","blocks":[{"id":"b","type":"static_text",)"
        R"("enabled":true,"show_when":"always","body":"{{site_url}} {{pagespeed_mobile}}"}]}})";
    nlohmann::json saved = parsedOK(c.Post("/api/templates/save", tmpl, "application/json"));
    EXPECT_EQ(saved["active"], "mine");
    // The file on disk proves that the harness took its configuration folder from the variable set
    // at launch.
    EXPECT_TRUE(fs::exists(root / "ZerurIVU" / "templates" / "mine.json"));

    nlohmann::json active = parsedOK(c.Get("/api/templates/active"));
    EXPECT_EQ(active["active"], "mine");
    nlohmann::json preview = parsedOK(c.Post("/api/templates/preview", R"({"id":"mine"})", "application/json"));
    // The preview fills the placeholders with sample values and does not ask PageSpeed: the stub
    // has still seen just one request after the measurement below.
    EXPECT_EQ(preview["preview"], "https://example.com/ 56\n");

    // An address of blanks alone is refused before the service is called, so it does not count
    // towards the stub's requests either.
    auto refused = c.Post("/api/pagespeed/test", R"({"url":"  ","key":"k"})", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->body, "url required\n");

    auto measured = c.Post("/api/pagespeed/test", R"({"url":"https://site.test/","key":"k"})", "application/json");
    ASSERT_TRUE(measured);
    EXPECT_EQ(measured->status, 200);
    // The service reports scores as fractions and the route returns percentages: 0.5 becomes 50
    // and 0.8 becomes 80.
    EXPECT_EQ(measured->body, "{\"ok\":true,\"performance\":50,\"seo\":80}\n");
    // Of all the calls so far only the real measurement reached the stub, and it asked for the
    // mobile strategy.
    ASSERT_EQ(pagespeed.count(), 1u);
    EXPECT_EQ(pagespeed.requests()[0].params.at("strategy"), "mobile");

    auto get = c.Get("/api/pagespeed/test");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
  }
  // The harness went out of scope with the block above, so the folder is removed only after its
  // user is gone.
  fs::remove_all(root);
}
