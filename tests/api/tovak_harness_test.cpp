// The assistant's routes through the loopback harness: a crawl of a loopback site is the open
// audit, the service server is the HTTPS stub, and a change is applied to a real FTP server.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/server_process.h"
#include "support/ftp_server.h"
#include "support/harness_process.h"
#include "support/https_stub.h"
#include "support/ssh_server.h"
#include "support/loopback_server.h"

namespace {

// One HTTP answer cut down to what the tests compare. A status of 0 means no response came back at
// all, and doc stays null unless the status was 200.
struct Reply {
  int status = 0;
  std::string body;
  nlohmann::json doc;
};

// Each test gets its own config folder, loopback site and harness process. SetUp runs in
// dependency order: the environment is changed before the process starts, and the client is made
// once the harness port is known.
class TovakHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = zv::test::makeTempFolder("zv-harness-config");
    // The value is copied before setenv, which may invalidate the pointer getenv returned. hadXDG_
    // keeps "unset" apart from "set to an empty text", so TearDown can bring back either.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old) oldXDG_ = old;
    hadXDG_ = old != nullptr;
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    // The status is read on each request, so a test can turn the page from 200 to 500 between two
    // calls. The link to /a gives the crawl a second page.
    site_.server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      res.status = smokeStatus_.load();
      res.set_content("<html><head><title>Shop</title></head><body><a href=\"/a\">a</a></body></html>", "text/html");
    });
    site_.server.Get("/a", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><head><title>A</title></head><body>a</body></html>", "text/html");
    });
    site_.start();
    // The stub's address and CA file are passed on the command line, so the harness can reach the
    // stub over HTTPS as its service server.
    harness_ = std::make_unique<zv::test::HarnessProcess>(std::vector<std::string>{
        "--service-base", stub_.baseURL(), "--service-ca", stub_.trustAnchorFile()});
    client_ = std::make_unique<httplib::Client>("127.0.0.1", harness_->port());
    client_->set_read_timeout(120, 0);
  }
  void TearDown() override {
    // The client goes first, then the process, and only then the variable and the folder the
    // process was using.
    client_.reset();
    harness_.reset();
    if (hadXDG_) {
      ::setenv("XDG_CONFIG_HOME", oldXDG_.c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    // The error_code form does not throw, so a folder that cannot be removed does not fail the
    // test.
    std::error_code ec;
    std::filesystem::remove_all(config_, ec);
  }
  // Every method other than GET is sent as a POST. A null body goes out as an empty text, not as
  // the word "null". When the transport fails, the default Reply comes back, so a status check
  // fails instead of an empty result being dereferenced.
  Reply call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr) {
    httplib::Result r = method == "GET" ? client_->Get(path)
                                        : client_->Post(path, body.is_null() ? std::string() : body.dump(), "application/json");
    Reply out;
    if (!r) return out;
    out.status = r->status;
    out.body = r->body;
    // With exceptions off, malformed JSON gives a discarded value instead of a throw. Refusals are
    // plain text and are compared through body.
    if (out.status == 200) out.doc = nlohmann::json::parse(out.body, nullptr, false);
    return out;
  }
  // Starts the crawl and polls until it ends, at most 1200 times with 50 ms between, so about 60
  // seconds of waiting. It returns void because ASSERT and FAIL need that.
  void crawlSite() {
    const nlohmann::json params = {{"url", site_.url("/")}, {"workers", 2}, {"timeout_sec", 10}, {"max_depth", 2}};
    ASSERT_EQ(call("POST", "/api/start", params).status, 200);
    for (int i = 0; i < 1200; ++i) {
      Reply p = call("GET", "/api/progress");
      // An answer that is not a JSON object, or one without the key, counts as still crawling.
      if (p.doc.is_object() && p.doc["crawling"] == false) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the crawl did not end";
  }

  std::string config_;
  std::string oldXDG_;
  bool hadXDG_ = false;
  zv::test::HTTPSStub stub_;
  zv::test::LoopbackServer site_;
  // Governs "/" only; "/a" keeps answering 200 whatever is stored here.
  std::atomic<int> smokeStatus_{200};
  std::unique_ptr<zv::test::HarnessProcess> harness_;
  std::unique_ptr<httplib::Client> client_;
};

// The whole path over FTP on one task: the first apply is rolled back by a failing page, and the
// second, with the same diff, is kept.
TEST_F(TovakHarnessTest, FrameAndAnApplyOverFTP) {
  ASSERT_GT(harness_->port(), 0) << harness_->firstLine();
  EXPECT_EQ(call("GET", "/api/tovak").status, 404);
  EXPECT_EQ(call("GET", "/api/tovak/").body, "404 page not found\n");
  EXPECT_EQ(call("GET", "/api/tovak/update").status, 403);
  EXPECT_EQ(call("GET", "/api/tovak/seed").status, 405);
  EXPECT_EQ(call("GET", "/api/tovak/state").status, 200);

  crawlSite();
  Reply st = call("POST", "/api/tovak/state");
  ASSERT_EQ(st.status, 200);
  // The finished crawl is what makes an audit current; nothing else in the test opens one.
  EXPECT_EQ(st.doc["has_current_audit"], true) << st.body;

  zv::test::FTPServer ftp;
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  std::filesystem::create_directories(ftp.siteRoot() + "/www");
  std::ofstream(ftp.siteRoot() + "/www/index.php") << "<title>Shop</title>\n";
  // root_path is relative to the FTP login folder, so "index.php" in later requests means
  // www/index.php. That single file is the one item the access test counts.
  const nlohmann::json profile = {{"id", "va_shop"}, {"kind", "ftp"}, {"site_url", site_.url("/")},
                                  {"host", "127.0.0.1"}, {"port", ftp.port()}, {"username", ftp.user()},
                                  {"secret", ftp.password()}, {"root_path", "www"}};
  ASSERT_EQ(call("POST", "/api/tovak/access/save", {{"profile", profile}, {"active", true}}).status, 200);
  Reply t = call("POST", "/api/tovak/access/test", {{"id", "va_shop"}});
  EXPECT_EQ(t.doc["test_message"], "FTP вход подтверждён, найдено элементов: 1") << t.body;

  stub_.reply("POST", "/api/tovak/chat", 200, R"({"ok":true,"reply":"План"})");
  Reply created = call("POST", "/api/tovak/create", {{"task", {{"title", "Короткий title"}, {"url", site_.url("/")}}}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string task = created.doc["task"]["id"];
  // The read makes this the selected file, which include_selected_file then sends along with the
  // message. The proposed content in the service's reply becomes a draft diff for it.
  ASSERT_EQ(call("POST", "/api/tovak/access/read", {{"id", "va_shop"}, {"path", "index.php"}}).doc["read_ok"], true);
  stub_.reply("POST", "/api/tovak/chat", 200,
              nlohmann::json({{"ok", true}, {"reply", "Правка"},
                              {"proposed_diff", {{"content", "<title>Shop — лучший магазин</title>\n"}}}})
                  .dump());
  Reply m = call("POST", "/api/tovak/message", {{"task_id", task}, {"text", "исправь"}, {"include_selected_file", true}});
  ASSERT_EQ(m.doc["proposed_diff"]["status"], "draft") << m.body;
  ASSERT_EQ(call("POST", "/api/tovak/diff/approve", {{"task_id", task}}).status, 200);

  // Changed only after the crawl. The apply writes the file, requests the task's URL, gets 500 and
  // puts the old content back.
  smokeStatus_ = 500;
  Reply failed = call("POST", "/api/tovak/apply", {{"task_id", task}, {"confirm", true}});
  EXPECT_EQ(failed.doc["apply_ok"], false) << failed.body;
  EXPECT_EQ(failed.doc["proposed_diff"]["status"], "rolled_back");
  EXPECT_EQ(zv::test::readWholeFile(ftp.siteRoot() + "/www/index.php"), "<title>Shop</title>\n");

  smokeStatus_ = 200;
  // The rollback moved the diff from approved to rolled_back, so it is approved again before the
  // second try.
  ASSERT_EQ(call("POST", "/api/tovak/diff/approve", {{"task_id", task}}).status, 200);
  Reply applied = call("POST", "/api/tovak/apply", {{"task_id", task}, {"confirm", true}});
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(applied.doc["apply_ok"], true);
  EXPECT_EQ(applied.doc["proposed_diff"]["status"], "applied");
  EXPECT_EQ(applied.doc["tasks"][0]["status"], "fixed");
  EXPECT_EQ(zv::test::readWholeFile(ftp.siteRoot() + "/www/index.php"), "<title>Shop — лучший магазин</title>\n");
  // The backup path starts at the login folder, not at root_path, so it is joined to siteRoot
  // directly.
  const std::string backup = applied.doc["last_apply"]["backup_path"];
  EXPECT_EQ(zv::test::readWholeFile(ftp.siteRoot() + "/" + backup), "<title>Shop</title>\n");
  // The harness received the password in access/save; no request body that reached the stub may
  // contain it.
  for (const auto& r : stub_.received()) EXPECT_EQ(r.body.find(ftp.password()), std::string::npos);
}

TEST_F(TovakHarnessTest, AnApplyOverSSHAfterTheFirstTestRecordedTheKey) {
  ASSERT_GT(harness_->port(), 0) << harness_->firstLine();
  zv::test::SSHServer ssh;
  ASSERT_TRUE(ssh.ready()) << ssh.log();
  crawlSite();
  std::filesystem::create_directories(ssh.siteRoot() + "/www");
  std::ofstream(ssh.siteRoot() + "/www/robots.txt") << "User-agent: *\n";
  // Unlike the FTP profile, this one logs in with a private key and gives root_path as an absolute
  // path.
  const nlohmann::json profile = {{"id", "va_ssh"}, {"kind", "sftp"}, {"site_url", site_.url("/")},
                                  {"host", "127.0.0.1"}, {"port", ssh.port()}, {"username", ssh.user()},
                                  {"private_key", ssh.clientKey()}, {"root_path", ssh.siteRoot() + "/www"}};
  ASSERT_EQ(call("POST", "/api/tovak/access/save", {{"profile", profile}, {"active", true}}).status, 200);
  // No host key is recorded yet, so the scan fails. The access test records the key and shows its
  // fingerprint, after which a scan of the same profile succeeds.
  Reply scan = call("POST", "/api/tovak/access/scan", {{"id", "va_ssh"}});
  EXPECT_EQ(scan.doc["scan_ok"], false);
  Reply t = call("POST", "/api/tovak/access/test", {{"id", "va_ssh"}});
  EXPECT_EQ(t.doc["test_ok"], true) << t.body;
  EXPECT_EQ(t.doc["test_message"], "SSH/SFTP вход подтверждён, найдено элементов: 1. Ключ сервера: " +
                                       ssh.hostKeyFingerprint());
  scan = call("POST", "/api/tovak/access/scan", {{"id", "va_ssh"}, {"max_depth", 6}, {"max_items", 900}});
  EXPECT_EQ(scan.doc["scan_ok"], true) << scan.body;

  // A reply with neither text nor plan is enough for create to return a task.
  stub_.reply("POST", "/api/tovak/chat", 200, R"({"ok":true})");
  Reply created = call("POST", "/api/tovak/create", {{"task", {{"title", "robots"}, {"url", site_.url("/a")}}}});
  const std::string task = created.doc["task"]["id"];
  ASSERT_EQ(call("POST", "/api/tovak/access/read", {{"id", "va_ssh"}, {"path", "robots.txt"}}).doc["read_ok"], true);
  stub_.reply("POST", "/api/tovak/chat", 200,
              nlohmann::json({{"ok", true}, {"proposed_diff", {{"content", "User-agent: *\nAllow: /\n"}}}}).dump());
  call("POST", "/api/tovak/message", {{"task_id", task}, {"text", "исправь"}, {"include_selected_file", true}});
  ASSERT_EQ(call("POST", "/api/tovak/diff/approve", {{"task_id", task}}).status, 200);
  Reply applied = call("POST", "/api/tovak/apply", {{"task_id", task}, {"confirm", true}});
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(applied.doc["apply_ok"], true);
  // The backup name is not known beforehand, so the expected text is built from the answer's own
  // path. The smoke check requested /a, the task's URL.
  EXPECT_EQ(applied.doc["apply_message"],
            "Файл применён. Backup: " + applied.doc["last_apply"]["backup_path"].get<std::string>() +
                ". Smoke OK: HTTP 200 · " + site_.url("/a"));
  EXPECT_EQ(zv::test::readWholeFile(ssh.siteRoot() + "/www/robots.txt"), "User-agent: *\nAllow: /\n");
}

}  // namespace
