/*
 * Checks what the service client sends and how it takes the answer. A stub HTTPS server records
 * the last request body, and the tests parse it to see which messages, access data and file
 * contents left the machine. The site open in the shared app state decides which stored access
 * profile is summarised, so the fixture sets that state before each test and clears it afterwards.
 * The last test needs no server: it applies ready-made responses to a task and compares the
 * fields.
 */
#include "assistant/tovak_service.h"

#include <gtest/gtest.h>

#include <mutex>

#include "support/config_home.h"
#include "assistant/tovak_store.h"
#include "base/json.h"
#include "state/state.h"
#include "state/service_bases.h"
#include "support/https_stub.h"
#include "support/loopback_server.h"

namespace zv {
namespace {

using testing_support::ConfigHomeTest;

// Sets both copies of the address in one write, so no reader sees them disagree. An empty string
// stands for no open site.
void setOpenAudit(const std::string& base) {
  appState().write([&](AppState::Fields& f) {
    f.baseURL = base;
    f.siteInfo.BaseURL = base;
  });
}

// The service server's HTTPS stand-in, recording the last body and answering as told; the
// service client reaches it through serviceBaseURL() and its trust anchor.
class ServiceStub {
 public:
  ServiceStub() {
    https_.on("POST", "/api/tovak/chat", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler may run while the test thread changes the answer or reads the recorded body,
      // so both sides take the lock.
      std::lock_guard<std::mutex> lk(mu_);
      lastBody_ = req.body;
      lastContentType_ = req.get_header_value("Content-Type");
      res.status = status_;
      if (status_ == 307) res.set_header("Location", "/elsewhere");  // same origin
      res.set_content(reply_, "application/json");
    });
    // The target of the redirect has a reply of its own, "moved", so a test can tell that the
    // redirect was followed.
    https_.reply("POST", "/elsewhere", 200, R"({"ok":true,"reply":"moved"})");
    https_.serveAsServiceServer();
  }
  // The answer stays in force for all later requests until it is replaced.
  void answer(int status, std::string body) {
    std::lock_guard<std::mutex> lk(mu_);
    status_ = status;
    reply_ = std::move(body);
  }
  std::string lastBody() {
    std::lock_guard<std::mutex> lk(mu_);
    return lastBody_;
  }
  std::string lastContentType() {
    std::lock_guard<std::mutex> lk(mu_);
    return lastContentType_;
  }
  // Hands out a function, not a string, so the address is looked up when the client asks for it.
  TovakServiceBase base() const {
    return [] { return serviceBaseURL(); };
  }
  int port() const { return https_.port(); }

 private:
  test::HTTPSStub https_;
  // Guards the four fields below.
  std::mutex mu_;
  int status_ = 200;
  std::string reply_ = R"({"ok":true})";
  std::string lastBody_;
  std::string lastContentType_;
};

class TovakServiceTest : public ConfigHomeTest {
 protected:
  void SetUp() override {
    // The base class goes first here and last in TearDown, so the app state is changed only while
    // the test's config home is set up.
    ConfigHomeTest::SetUp();
    setOpenAudit("https://shop.example");
    task_.ID = "ft_main";
    task_.Title = "Нет title";
    task_.Status = "draft";
    task_.BaseURL = "https://shop.example";
    task_.Evidence = {{"status", 200}};
  }
  void TearDown() override {
    setOpenAudit("");
    ConfigHomeTest::TearDown();
  }
  nlohmann::json sentBody() {
    nlohmann::json j;
    // parseJSON returns an Error, so false means that the body was valid JSON.
    EXPECT_FALSE(json::parseJSON(stub_.lastBody(), j));
    return j;
  }
  // Stores two profiles and makes the wrong one active, so that a summary of va_shop can only come
  // from matching the site's address. The selected file belongs to va_shop as well.
  void storeProfiles(bool withSelectedFile) {
    TovakAccessState access;
    TovakAccessProfile shop;
    shop.ID = "va_shop";
    shop.SiteURL = "https://shop.example";
    shop.Kind = "sftp";
    shop.Host = "shop-host.example";
    shop.Port = 2222;
    shop.RootPath = "/var/www";
    shop.Username = "deploy-user";
    shop.Secret = "pa55-word";
    shop.PrivateKey = "-----PRIVATE KEY-----";
    shop.Passphrase = "key-phrase";
    // More entries than the 600 that may be sent, with numbered names that show which ones were
    // kept.
    for (int i = 0; i < 700; ++i) shop.Tree.push_back({"f" + std::to_string(i) + ".php", "file", i});
    TovakAccessProfile other;
    other.ID = "va_other";
    other.SiteURL = "https://other.example";
    other.Host = "other-host.example";
    access.Profiles = {other, shop};
    access.ActiveID = "va_other";  // another site's profile
    if (withSelectedFile) {
      access.SelectedFile = TovakFilePreview{.ProfileID = "va_shop", .Path = "index.php", .Content = "a\nb"};
    }
    ASSERT_FALSE(saveTovakAccessState(access));
  }
  // The spaces around the text are there to be trimmed: the body must carry "hello".
  Result<TovakServiceResponse> send(const std::optional<std::vector<TovakMessage>>& msgs, bool file = false) {
    return requestTovakServiceWithOptions("  hello  ", msgs, file, task_, stub_.base());
  }

  ServiceStub stub_;
  TovakTask task_;
};

TEST_F(TovakServiceTest, SendsOnlyTheTasksLastTwentyMessages) {
  std::vector<TovakMessage> msgs;
  // The two tasks alternate, 50 messages in all. Filtering has to come before the cut: the last 20
  // of the mixed list would hold only 10 of ft_main. Of its 25 messages the first 5 drop out, so
  // the list starts at m6.
  for (int i = 1; i <= 25; ++i) {
    msgs.push_back({"vm_" + std::to_string(i), "", "user", "ft_main", "m" + std::to_string(i)});
    msgs.push_back({"vm_x" + std::to_string(i), "", "user", "ft_other", "other task"});
  }
  ASSERT_TRUE(send(msgs).ok());
  nlohmann::json body = sentBody();
  ASSERT_EQ(body["messages"].size(), 20u);
  EXPECT_EQ(body["messages"][0]["text"], "m6");
  EXPECT_EQ(body["messages"][19]["text"], "m25");
  EXPECT_EQ(stub_.lastBody().find("other task"), std::string::npos);
  EXPECT_EQ(body["message"], "hello");
  EXPECT_EQ(body["app_version"], "5.1.2");
  EXPECT_EQ(body["task"]["id"], "ft_main");
  EXPECT_EQ(stub_.lastContentType(), "application/json");
  // Parsing loses the order of the keys, so the raw text is compared; rfind with position 0
  // matches only at the start.
  EXPECT_EQ(stub_.lastBody().rfind("{\"app_version\":\"5.1.2\",\"message\":\"hello\",\"messages\":[", 0), 0u);

  // Ten entries are five pairs, which leaves five messages for this task.
  msgs.resize(10);
  ASSERT_TRUE(send(msgs).ok());
  EXPECT_EQ(sentBody()["messages"].size(), 5u);
  // No list at all is sent as null, not as an empty array.
  ASSERT_TRUE(send(std::nullopt).ok());
  EXPECT_TRUE(sentBody()["messages"].is_null());
  EXPECT_FALSE(sentBody()["task"]["evidence"].contains("local_access")) << "no profile stored";
}

TEST_F(TovakServiceTest, AccessSummaryWithoutCredentials) {
  storeProfiles(true);
  ASSERT_TRUE(send(std::nullopt).ok());
  const std::string raw = stub_.lastBody();
  // The search covers the whole raw body, so a value would be found under any key. "2222" is the
  // port; "other-host.example" shows that the second profile stays out too.
  for (const char* secret : {"deploy-user", "2222", "pa55-word", "PRIVATE KEY", "key-phrase", "other-host.example"}) {
    EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
  }
  nlohmann::json la = sentBody()["task"]["evidence"]["local_access"];
  // Pins the number of keys: a field added to the summary fails here until someone decides that it
  // may leave the machine.
  EXPECT_EQ(la.size(), 11u);
  EXPECT_EQ(la["profile_id"], "va_shop") << "the current site's profile, not the stored active one";
  EXPECT_EQ(la["host"], "shop-host.example");
  EXPECT_EQ(la["root_path"], "/var/www");
  EXPECT_EQ(la["kind"], "sftp");
  EXPECT_EQ(la["configured"], true);
  EXPECT_EQ(la["secret"], "stored locally, not sent to AI");
  EXPECT_EQ(la["tree"].size(), 600u);
  // The cut keeps the beginning of the tree, so the last entry sent is number 599 of 0 to 699.
  EXPECT_EQ(la["tree"][599]["path"], "f599.php");
  EXPECT_EQ(sentBody()["task"]["evidence"]["status"], 200) << "the task's own evidence stays";
  EXPECT_FALSE(sentBody()["task"]["evidence"].contains("selected_file"));
  EXPECT_FALSE(task_.Evidence.contains("local_access")) << "the caller's task is not changed";

  // The file's content goes out only when the caller asks for it, even though the store holds it
  // throughout.
  ASSERT_TRUE(send(std::nullopt, true).ok());
  nlohmann::json sf = sentBody()["task"]["evidence"]["selected_file"];
  EXPECT_EQ(sf["path"], "index.php");
  EXPECT_EQ(sf["content"], "a\nb");
  EXPECT_EQ(sf["line_count"], 2);
  EXPECT_EQ(sf["binary"], false);
  ASSERT_TRUE(send(std::nullopt, false).ok());
  EXPECT_FALSE(sentBody()["task"]["evidence"].contains("selected_file"));

  // The other site open: its profile's summary, and not the file read through the shop's.
  setOpenAudit("https://other.example");
  // The flag is set, but the selected file carries the ProfileID va_shop and the open site now
  // maps to va_other.
  ASSERT_TRUE(send(std::nullopt, true).ok());
  EXPECT_EQ(sentBody()["task"]["evidence"]["local_access"]["profile_id"], "va_other");
  EXPECT_FALSE(sentBody()["task"]["evidence"].contains("selected_file"));

  // A site without a profile: nothing goes out.
  setOpenAudit("https://third.example");
  ASSERT_TRUE(send(std::nullopt).ok());
  EXPECT_FALSE(sentBody()["task"]["evidence"].contains("local_access"));
}

TEST_F(TovakServiceTest, UnreadableAccessStoreLeavesTheSummaryOut) {
  // The store can't be decoded. The request still has to go through, just without access data.
  writeFile(tovakAccessStorePath(), "zerurivu-dpapi-v1:@@@");
  ASSERT_TRUE(send(std::nullopt, true).ok());
  EXPECT_FALSE(sentBody()["task"]["evidence"].contains("local_access"));
  EXPECT_FALSE(sentBody()["task"]["evidence"].contains("selected_file"));
}

TEST_F(TovakServiceTest, AnswerForms) {
  // The body is not JSON; the status alone makes the error text.
  stub_.answer(502, "bad gateway");
  Result<TovakServiceResponse> r = send(std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err.text(), "tovak service HTTP 502");

  // Without an "error" field a general text is used. The decoded answer is still returned beside
  // the error, so the reply can be shown.
  stub_.answer(200, R"({"ok":false,"reply":"x"})");
  r = send(std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err.text(), "tovak service rejected request");
  EXPECT_EQ(r.value.Reply, "x");

  // The service's own error text takes the place of the general one.
  stub_.answer(200, R"({"ok":false,"error":"quota exceeded"})");
  r = send(std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err.text(), "quota exceeded");

  // 3 MiB: only the first 2 MiB are read, which does not decode.
  stub_.answer(200, R"({"ok":true,"reply":")" + std::string(3 * 1024 * 1024, 'x') + R"("})");
  r = send(std::nullopt);
  EXPECT_FALSE(r.ok());

  stub_.answer(200, R"({"ok":true,"reply":"готово","plan":["a"],"proposed_diff":{"content":"x"}})");
  r = send(std::nullopt);
  ASSERT_TRUE(r.ok()) << r.err.text();
  EXPECT_EQ(r.value.Reply, "готово");
  ASSERT_TRUE(r.value.ProposedDiff);
  EXPECT_EQ(r.value.ProposedDiff->Content, "x");

  // Nothing listens: the client's error.
  r = requestTovakServiceWithOptions("x", std::nullopt, false, task_, [] { return std::string("http://127.0.0.1:1"); });
  EXPECT_FALSE(r.ok());
}

TEST_F(TovakServiceTest, NoRedirectOffTheServiceOrigin) {
  // A service whose answer redirects to another origin (another port of loopback).
  test::LoopbackServer away;
  away.server.Post("/api/tovak/chat", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    // The target is the stub's /elsewhere, which would answer with ok, so only the check of the
    // origin can make this request fail.
    res.set_header("Location", "https://localhost:" + std::to_string(stub_.port()) + "/elsewhere");
  });
  away.start();
  // Trailing slashes are cut so that the path appended by the client matches the handler's route.
  std::string base = away.url("");
  while (!base.empty() && base.back() == '/') base.pop_back();
  Result<TovakServiceResponse> r =
      requestTovakServiceWithOptions("x", std::nullopt, false, task_, [base] { return base; });
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.err.text().find("leaves the service's origin"), std::string::npos) << r.err.text();

  // A redirect within the service's origin is followed.
  stub_.answer(307, "");
  Result<TovakServiceResponse> same = send(std::nullopt);
  ASSERT_TRUE(same.ok()) << same.err.text();
  EXPECT_EQ(same.value.Reply, "moved");
}

TEST(TovakServiceApplyTest, PlanStatusAndLabels) {
  // "old" is a marker: any other value in UpdatedAt afterwards means that the time was set.
  TovakTask draft{.UpdatedAt = "old", .Status = "draft", .Plan = {"p"}, .Verification = {"v"}};
  TovakServiceResponse withPlan{.Mode = "m", .Provider = "prov", .Plan = {"1", "2"}, .Verification = {"c"}};
  TovakTask t = applyTovakServiceResponse(draft, withPlan);
  // The service's plan replaces the task's plan and is not appended to it.
  EXPECT_EQ(t.Plan, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(t.Status, "planned");
  EXPECT_EQ(t.Verification, std::vector<std::string>{"c"});
  EXPECT_EQ(t.Evidence["tovak_mode"], "m");
  EXPECT_EQ(t.Evidence["tovak_provider"], "prov");
  // The response names no model, so no key is written for it, not even an empty one.
  EXPECT_FALSE(t.Evidence.contains("tovak_model"));
  EXPECT_NE(t.UpdatedAt, "old");

  // Only a draft or blank status moves on to "planned"; a task already in progress must not be set
  // back by a new plan.
  TovakTask busy = draft;
  busy.Status = "in_progress";
  EXPECT_EQ(applyTovakServiceResponse(busy, withPlan).Status, "in_progress");
  TovakTask blank = draft;
  blank.Status = "";
  EXPECT_EQ(applyTovakServiceResponse(blank, withPlan).Status, "planned");

  TovakTask labelled = t;
  labelled.UpdatedAt = "old";
  // An empty response must not wipe anything: plan, status and evidence stay, and only the time
  // changes.
  TovakTask same = applyTovakServiceResponse(labelled, TovakServiceResponse{});
  EXPECT_EQ(same.Plan, labelled.Plan);
  EXPECT_EQ(same.Status, "planned");
  EXPECT_EQ(same.Evidence, labelled.Evidence);
  EXPECT_NE(same.UpdatedAt, "old");
}

}  // namespace
}  // namespace zv
