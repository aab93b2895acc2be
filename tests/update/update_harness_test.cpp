// The release routes through the loopback harness as a black box, against the HTTPS stand-in of
// the service server: usage events as the server receives them, and a whole self-update of a
// copy of the harness, updater script included.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/json.h"
#include "support/harness_process.h"
#include "support/https_stub.h"
#include "update/release_fixture.h"

using namespace zv;
using namespace std::chrono_literals;

namespace {

// Starts the harness as a separate process, pointed at the HTTPS stub by the flags built here, and
// talks to it over loopback HTTP. The event tests post to the harness and compare what the stub
// then receives. The update tests run a copy of the harness that downloads a release, exits and is
// replaced by the updater script. From that exit on no process is left to ask, so those tests poll
// the files in the program's folder.
std::vector<std::string> stubFlags(const test::HTTPSStub& stub) {
  return {"--service-base", stub.baseURL(), "--service-ca", stub.trustAnchorFile()};
}

// Tests the condition before the clock, so one that already holds succeeds even with a zero
// timeout. The steady clock keeps a change of system time from shortening or stretching the wait.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace

// The route answers 200 with the same body whether or not an event is sent on, so only the stub's
// list tells the cases apart. A count of -5 is left out while the event still goes, and an unknown
// key such as url is not passed on.
TEST(UsageEventsThroughHarnessTest, EventsArriveCleanedAndCarryNothingElse) {
  test::HTTPSStub stub;
  stub.reply("POST", "/api/telemetry/event", 200, R"({"ok":true})");
  test::HarnessProcess harness(stubFlags(stub));
  ASSERT_GT(harness.port(), 0) << harness.firstLine();
  httplib::Client c("127.0.0.1", harness.port());

  struct Case {
    std::string body;
    std::string sent;  // "" sends nothing
  } cases[] = {
      {R"({"event":" Crawl Start! "})", R"({"event":"crawlstart","app_version":"5.1.2"})"},
      {R"({"event":"__app.start--"})", R"({"event":"app.start","app_version":"5.1.2"})"},
      {R"({"event":"Старт краулинга"})", ""},
      {R"({"event":"export","count":-5})", R"({"event":"export","app_version":"5.1.2"})"},
      {R"({"event":"export","count":3})", R"({"event":"export","app_version":"5.1.2","count":3})"},
      {R"({"event":"export_done","success":false})", R"({"event":"export_done","app_version":"5.1.2","success":false})"},
      {R"({"event":"export_done","success":true,"count":2,"url":"https://site.example/"})",
       R"({"event":"export_done","app_version":"5.1.2","success":true,"count":2})"},
      {R"({"event":")" + std::string(70, 'a') + R"("})",
       R"({"event":")" + std::string(64, 'a') + R"(","app_version":"5.1.2"})"},
      {"", ""},
  };
  for (const auto& cs : cases) {
    // The stub keeps every request, so each case counts from here and waits for one more. Cases
    // run one after another, which makes the last entry the one just sent.
    size_t before = stub.received("/api/telemetry/event").size();
    auto r = c.Post("/api/telemetry/event", cs.body, "application/json");
    ASSERT_TRUE(r) << cs.body;
    EXPECT_EQ(r->status, 200) << cs.body;
    EXPECT_EQ(r->body, "{\"ok\":true}\n") << cs.body;
    if (cs.sent.empty()) {
      // That nothing arrives cannot be waited for, so the case allows 300 ms for a wrongly sent
      // event to show up.
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(stub.received("/api/telemetry/event").size(), before) << cs.body;
      continue;
    }
    ASSERT_TRUE(stub.waitFor("/api/telemetry/event", before + 1, 10s)) << cs.body;
    auto got = stub.received("/api/telemetry/event").back();
    EXPECT_EQ(got.body, cs.sent);
    EXPECT_EQ(got.headers.find("Content-Type")->second, "application/json");
  }

  auto wrongMethod = c.Get("/api/telemetry/event");
  ASSERT_TRUE(wrongMethod);
  EXPECT_EQ(wrongMethod->status, 405);
}

TEST(UsageEventsThroughHarnessTest, TheRouteDoesNotWaitForTheServer) {
  test::HTTPSStub stub;
  // The handler holds the event for 5 s, while the wait below gives up after 4 s. The stub must
  // therefore report a request on arrival, not when its handler has finished.
  stub.on("POST", "/api/telemetry/event", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(5s);
    res.set_content(R"({"ok":true})", "application/json");
  });
  test::HarnessProcess harness(stubFlags(stub));
  ASSERT_GT(harness.port(), 0);
  httplib::Client c("127.0.0.1", harness.port());
  auto r = c.Post("/api/telemetry/event", R"({"event":"slow"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"ok\":true}\n");
  // The answer came back while the server still holds the event.
  ASSERT_TRUE(stub.waitFor("/api/telemetry/event", 1, 4s));
}

// Works on a copy of the harness because the update replaces the very file that is running. Each
// test starts the harness itself, after SetUp has the stub ready to answer.
class SelfUpdateThroughHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder name with a blank and both kinds of quote.
    std::filesystem::create_directories(folder.file("it's a \"release\" dir"));
    dir = folder.file("it's a \"release\" dir");
    program = dir + "/zerurivu";
    oldBytes = test::readBytes(ZV_HARNESS_PATH_FOR_TESTS);
    test::writeBytes(program, oldBytes, 0755);
    // Padded to 5242980 bytes, 100 over the floor. This program only writes update-marker.txt and
    // ends, so the marker is the sign that the new release ran.
    release = test::paddedProgram(ZV_RELEASE_PROGRAM, 5 * 1024 * 1024 + 100);
    test::writeBytes(releases.file("zerurivu-9.9.9"), release);
    stub.serveFile("/releases/zerurivu-9.9.9", releases.file("zerurivu-9.9.9"));
    stub.reply("GET", "/api/version", 200, test::releaseAnswer(stub.url("/releases/zerurivu-9.9.9"), release));
  }

  test::HTTPSStub stub;
  test::ScratchFolder folder{"zv-update-e2e-"};
  test::ScratchFolder releases{"zv-release-"};
  std::string dir, program, oldBytes, release;
};

TEST_F(SelfUpdateThroughHarnessTest, ReplacesItselfAndStartsTheNewRelease) {
  test::HarnessProcess harness(stubFlags(stub), program);
  ASSERT_GT(harness.port(), 0) << harness.firstLine();
  httplib::Client c("127.0.0.1", harness.port());
  // The answer to apply comes only after the release has been downloaded and verified, so the
  // client allows a minute for it.
  c.set_read_timeout(60, 0);

  auto version = c.Get("/api/version");
  ASSERT_TRUE(version);
  EXPECT_NE(version->body.find(R"("update_available":true)"), std::string::npos) << version->body;

  auto r = c.Post("/api/update/apply", "", "application/json");
  ASSERT_TRUE(r);
  // The path goes through json::toJSON because the double quotes in the folder name appear escaped
  // in the answer.
  EXPECT_EQ(r->body, R"({"ok":true,"message":"Обновление скачано. ZerurIVU сейчас закроется, заменит файл и откроется снова.",)"
                     R"("path":)" + json::toJSON(dir + "/ZerurIVU-update.exe") + R"(,"version":"9.9.9"})" "\n");
  // The updater waits for this process to end, so a clean exit has to come before the swap can be
  // looked for.
  EXPECT_EQ(harness.waitExit(10s), 0);

  const std::string marker = dir + "/update-marker.txt";
  // The release writes its marker to a relative path, so finding it here shows that it was started
  // in the program's folder. On a timeout the updater's log is printed to tell how far the script
  // got.
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(marker); }, 20s)) << test::readBytes(dir + "/ZerurIVU-updater.log");
  EXPECT_EQ(test::readBytes(marker), "started\n");
  EXPECT_EQ(test::readBytes(program), release);
  // The backup holds the old bytes with the old mode, and the new file took over 0755, without
  // which it could not have been started.
  EXPECT_EQ(test::readBytes(program + ".bak"), oldBytes);
  struct stat st {};
  ASSERT_EQ(stat((program + ".bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(test::readBytes(dir + "/ZerurIVU-updater.log").rfind("ZerurIVU update started\n", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir + "/ZerurIVU-update.exe"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/ZerurIVU-update.exe.download"));
}

// Takes the new file away between the answer and the swap, so the updater's move has nothing to
// move. The old program must still be in place and no release may have run.
TEST_F(SelfUpdateThroughHarnessTest, AFailedSwapKeepsTheOldProgram) {
  test::HarnessProcess harness(stubFlags(stub), program);
  ASSERT_GT(harness.port(), 0) << harness.firstLine();
  httplib::Client c("127.0.0.1", harness.port());
  c.set_read_timeout(60, 0);
  auto r = c.Post("/api/update/apply", "", "application/json");
  ASSERT_TRUE(r);
  ASSERT_NE(r->body.find(R"("ok":true)"), std::string::npos) << r->body;
  // The new program goes away before the updater gets to it.
  ASSERT_TRUE(std::filesystem::remove(dir + "/ZerurIVU-update.exe"));
  EXPECT_EQ(harness.waitExit(10s), 0);

  const std::string log = dir + "/ZerurIVU-updater.log";
  // The harness has exited by now and the script works on alone, so its log line is the sign that
  // the failed move is over and the folder can be checked.
  ASSERT_TRUE(waitUntil([&] { return test::readBytes(log).find("Failed to move") != std::string::npos; }, 20s))
      << test::readBytes(log);
  EXPECT_EQ(test::readBytes(log).rfind("ZerurIVU update started\n", 0), 0u);
  EXPECT_EQ(test::readBytes(program), oldBytes);
  EXPECT_FALSE(std::filesystem::exists(dir + "/update-marker.txt"));
}
