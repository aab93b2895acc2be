/*
 * Calls the assistant's route handler in-process, without an HTTP listener, and checks both the
 * answers and the store files left on disk. The fixtures build on one another: the first sends
 * service calls to an HTTPS stub, the next adds a smoke-check site and an FTP server, and two more
 * swap in a scripted FTP server or an SSH server. A change goes through saved profile, task, file
 * read, message, approval and apply, in that order. The open audit, FTP timeouts and apply saver
 * outlive a single call, so whoever changes them puts them back.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "api/tovak_handoff.h"
#include "support/config_home.h"
#include "assistant/secret_store.h"
#include "assistant/tovak_apply.h"
#include "assistant/tovak_ftp.h"
#include "assistant/tovak_ssh.h"
#include "assistant/tovak_store.h"
#include "assistant/tovak_tasks.h"
#include "base/json.h"
#include "state/service_bases.h"
#include "state/state.h"
#include "support/ftp_fixture.h"
#include "support/ftp_server.h"
#include "support/https_stub.h"
#include "support/loopback_server.h"
#include "support/ssh_server.h"

namespace zv {
namespace {

// What the handler wrote, with doc filled only for a 200. Refusals are plain text and end in a
// newline, which the comparisons of body include.
struct Answer {
  int status = 0;
  std::string body;
  nlohmann::json doc;
};

// Hands the request straight to the handler. The route goes in twice, as part of the path and on
// its own as the last argument. A null body stays empty, while any other value is dumped as JSON,
// so a plain text arrives in quotes.
Answer call(const std::string& method, const std::string& route, const nlohmann::json& body = nullptr) {
  http::BufferedWriter w;
  http::Request r;
  r.method = method;
  r.path = "/api/tovak/" + route;
  if (!body.is_null()) r.body = body.dump();
  handleTovakAPI(w, r, route);
  Answer a;
  a.status = w.status();
  a.body = w.body();
  if (a.status == 200) (void)json::parseJSON(a.body, a.doc);
  return a;
}

// Sets the address in both places that hold it, within one write. An empty text stands for no open
// audit.
void setOpenAudit(const std::string& base) {
  appState().write([&](AppState::Fields& f) {
    f.baseURL = base;
    f.siteInfo.BaseURL = base;
  });
}

class TovakRoutesTest : public testing_support::ConfigHomeTest {
 protected:
  // The base SetUp comes first and the base TearDown last. The reply set here is the default for
  // both create and message; a test that needs another one sets it again for the same path.
  void SetUp() override {
    ConfigHomeTest::SetUp();
    stub_.reply("POST", "/api/tovak/chat", 200, R"({"ok":true,"reply":"План готов","plan":["шаг"]})");
    stub_.serveAsServiceServer();
  }
  void TearDown() override {
    // The application state is shared by the whole process, so an audit left open would change the
    // answers of later tests.
    setOpenAudit("");
    ConfigHomeTest::TearDown();
  }
  // The stored bytes as they are, so a comparison before and after a call shows whether anything
  // was written.
  std::string tasksFile() const { return readFile(tovakStorePath()); }
  std::string accessFile() const { return readFile(tovakAccessStorePath()); }
  test::HTTPSStub stub_;
};

TEST_F(TovakRoutesTest, FrameMethodsAndPaths) {
  struct Case {
    const char* method;
    const char* route;
    int status;
    const char* body;
  };
  // Routes match exactly: a trailing slash or a capital letter is a 404. "update" answers 403 to
  // GET as well as POST, so its refusal does not depend on the method, while "seed" and
  // "access/save" turn GET away with 405.
  const Case cases[] = {
      {"GET", "update", 403, "task status is managed automatically\n"},
      {"POST", "update", 403, "task status is managed automatically\n"},
      {"GET", "seed", 405, "method not allowed\n"},
      {"GET", "access/save", 405, "method not allowed\n"},
      {"GET", "", 404, "404 page not found\n"},
      {"GET", "state/", 404, "404 page not found\n"},
      {"POST", "State", 404, "404 page not found\n"},
  };
  for (const Case& c : cases) {
    const Answer a = call(c.method, c.route);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.route;
    EXPECT_EQ(a.body, c.body) << c.method << " " << c.route;
  }
  for (const char* m : {"GET", "POST"}) {
    const Answer a = call(m, "state");
    EXPECT_EQ(a.status, 200) << m;
    EXPECT_EQ(a.doc.value("ok", false), true);
    // The count pins the top-level keys of the answer: adding or dropping one has to be matched
    // here.
    EXPECT_EQ(a.doc.size(), 12u) << a.body;
  }
  // Without an open audit there is nothing to seed, yet the answer is a success with empty lists.
  // The body is compared as text, so key order and the final newline count too.
  EXPECT_EQ(call("POST", "seed").body, "{\"created\":0,\"messages\":[],\"ok\":true,\"tasks\":[]}\n");
  // None of the calls above may have asked the service anything.
  EXPECT_EQ(stub_.received().size(), 0u);
}

TEST_F(TovakRoutesTest, CreateMessagesAndDuplicates) {
  setOpenAudit("https://shop.example");
  // The caller picks the id here, and it is kept because no stored task has it yet.
  const nlohmann::json task = {{"id", "ft_given"}, {"title", "Нет title"}, {"url", "https://shop.example/a"},
                               {"base_url", "https://shop.example"}, {"code", "missing_title"}};
  Answer a = call("POST", "create", {{"task", task}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.doc["duplicate"], false);
  EXPECT_EQ(a.doc["task"]["id"], "ft_given");
  // The service answered, so the task starts as planned, and its reply is the first message of the
  // talk.
  EXPECT_EQ(a.doc["task"]["status"], "planned");
  ASSERT_EQ(a.doc["messages"].size(), 1u);
  EXPECT_EQ(a.doc["messages"][0]["text"], "План готов");
  EXPECT_EQ(a.doc["messages"][0]["role"], "agent");

  // Posting the same task again finds the stored one. No second task appears and no message is
  // added, so the list still holds one.
  a = call("POST", "create", {{"task", task}});
  EXPECT_EQ(a.doc["duplicate"], true);
  EXPECT_EQ(a.doc["messages"].size(), 1u);

  // Another task sent with an id already stored gets its own.
  nlohmann::json other = task;
  // Title and code change while the id stays. A duplicate is recognised by what the task says, not
  // by its id, so this one is stored beside the first under a generated id.
  other["title"] = "Дубль description";
  other["code"] = "duplicate_description";
  a = call("POST", "create", {{"task", other}});
  EXPECT_EQ(a.doc["duplicate"], false);
  EXPECT_NE(a.doc["task"]["id"], "ft_given");
  EXPECT_TRUE(a.doc["task"]["id"].get<std::string>().starts_with("ft_"));
  EXPECT_EQ(a.doc["tasks"].size(), 2u);

  // A message with the role agent is only recorded: the number of service calls does not move. The
  // spaces around the text are trimmed before it is stored.
  const size_t served = stub_.received("/api/tovak/chat").size();
  a = call("POST", "message", {{"task_id", "ft_given"}, {"role", "agent"}, {"text", " заметка "}});
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(stub_.received("/api/tovak/chat").size(), served);
  EXPECT_EQ(a.doc["messages"].back()["text"], "заметка");
  EXPECT_EQ(a.doc["messages"].back()["role"], "agent");

  // Two spaces trim to nothing, so the message is refused as empty even though no task is named.
  EXPECT_EQ(call("POST", "message", {{"text", "  "}}).body, "message text required\n");
  // Without a role the message counts as the user's, which costs exactly one service call, and the
  // service's reply ends up last in the list.
  a = call("POST", "message", {{"task_id", "ft_given"}, {"text", "что дальше?"}});
  EXPECT_EQ(a.doc["messages"].back()["text"], "План готов");
  EXPECT_EQ(stub_.received("/api/tovak/chat").size(), served + 1);
}

TEST_F(TovakRoutesTest, ApplyWithoutConfirmationTouchesNothing) {
  ASSERT_EQ(call("POST", "access/save", {{"profile", {{"kind", "ftp"}, {"host", "h"}, {"username", "u"}}}}).status, 200);
  ASSERT_EQ(call("POST", "create", {{"task", {{"title", "t"}}}}).status, 200);
  // Both stores are filled first, so that an unwanted write by the refused apply would show as a
  // difference.
  const std::string tasks = tasksFile();
  const std::string access = accessFile();
  // No task has the id "x", yet the refusal speaks of the confirmation: that check comes before
  // any lookup.
  EXPECT_EQ(call("POST", "apply", {{"task_id", "x"}, {"confirm", false}}).body, "apply confirmation required\n");
  EXPECT_EQ(tasksFile(), tasks);
  EXPECT_EQ(accessFile(), access);
  // The text is dumped as a quoted JSON string, so the body is valid JSON but not an object, and
  // it counts as unconfirmed.
  EXPECT_EQ(call("POST", "apply", "not json").body, "apply confirmation required\n");
}

TEST_F(TovakRoutesTest, ApprovingADiffSetsOnlyTheNamedTaskBackToPlanned) {
  setOpenAudit("https://shop.example");
  ASSERT_EQ(call("POST", "create", {{"task", {{"id", "ft_fixed"}, {"title", "Нет title"},
                                              {"base_url", "https://shop.example"}}}}).status,
            200);
  // The status is written through the store because the update route refuses to change it. The
  // lambda returns nothing, as the ASSERT macros require.
  auto setFixed = [] {
    TovakState tasks = loadTovakState().value;
    ASSERT_TRUE(setTovakTaskStatus(tasks, "ft_fixed", "fixed"));
    ASSERT_FALSE(saveTovakState(tasks));
  };
  // Loads from disk on each call, so it shows what was saved and not only what an answer said.
  // Index 0 is enough, as the test stores one task.
  auto status = [] { return loadTovakState().value.Tasks.at(0).Status; };
  setFixed();
  ASSERT_EQ(call("POST", "access/save",
                 {{"profile", {{"id", "va_1"}, {"kind", "ftp"}, {"host", "h"}, {"username", "u"}}}, {"active", true}})
                .status,
            200);
  TovakAccessState access = loadTovakAccessState().value;
  // The diff is placed in the store by hand, without a file read or a service call. Ids and a path
  // are all that approval needs here.
  TovakProposedDiff diff;
  diff.ID = "pd_1";
  diff.TaskID = "ft_fixed";
  diff.ProfileID = "va_1";
  diff.FilePath = "index.php";
  access.ProposedDiff = diff;
  ASSERT_FALSE(saveTovakAccessState(access));

  // Without a task id the diff is approved and no task changes.
  const std::string tasksBefore = tasksFile();
  // A missing task_id and an empty one are treated alike. The second round also shows that a diff
  // already approved can be approved again.
  for (const nlohmann::json& body : {nlohmann::json::object(), nlohmann::json{{"task_id", ""}}}) {
    Answer a = call("POST", "diff/approve", body);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.doc["diff_ok"], true);
    EXPECT_EQ(a.doc["diff_message"], "Diff одобрен. Теперь можно применять после подтверждения.");
    EXPECT_EQ(loadTovakAccessState().value.ProposedDiff.value().Status, "approved");
    EXPECT_EQ(a.doc["tasks"][0]["status"], "fixed");
    EXPECT_EQ(status(), "fixed");
    // Comparing the whole file rules out even a rewrite that would keep the status but change
    // something else.
    EXPECT_EQ(tasksFile(), tasksBefore);
  }
  // Another task's id is refused; the diff's own task is set back to planned.
  Answer other = call("POST", "diff/approve", {{"task_id", "ft_other"}});
  EXPECT_EQ(other.status, 400);
  EXPECT_EQ(other.body, "выбран другой FixTask\n");
  // The refusal came before any change, so the task is still fixed.
  EXPECT_EQ(status(), "fixed");
  Answer named = call("POST", "diff/approve", {{"task_id", "ft_fixed"}});
  ASSERT_EQ(named.status, 200) << named.body;
  EXPECT_EQ(named.doc["tasks"][0]["status"], "planned");
  EXPECT_EQ(status(), "planned");
}

TEST_F(TovakRoutesTest, AccessProfilesSaveActiveDelete) {
  // Neither host nor site_url is given. The WordPress profile below has only a site_url and is
  // accepted, so one of the two is enough.
  EXPECT_EQ(call("POST", "access/save", {{"profile", {{"kind", "ftp"}, {"username", "u"}}}}).body,
            "access host/url and username required\n");
  Answer a = call("POST", "access/save",
                  {{"profile", {{"id", "va_wp"}, {"kind", "wordpress"}, {"site_url", "blog.example"}, {"username", "ed"}}}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.doc["active_access_id"], "");  // no audit open: no site's profile shows active
  a = call("POST", "access/save",
           {{"profile", {{"id", "va_ftp"}, {"kind", "ftp"}, {"site_url", "https://shop.example"}, {"username", "u"},
                         {"secret", "s3cret"}, {"private_key", "KEY"}, {"passphrase", "PP"}}}});
  ASSERT_EQ(a.status, 200) << a.body;
  ASSERT_EQ(a.doc["access_profiles"].size(), 2u);
  // The profile saved last is listed first, so the FTP one is at index 0 from here on.
  EXPECT_EQ(a.doc["access_profiles"][0]["id"], "va_ftp");
  EXPECT_EQ(a.doc["access_profiles"][0]["host"], "shop.example");
  EXPECT_EQ(a.body.find("s3cret"), std::string::npos);

  // Masked secrets keep the stored ones for the same endpoint only.
  Result<TovakAccessState> st;
  // The mask and an empty text both mean "unchanged". Here the secret and key are masked and the
  // passphrase is empty, and all three survive because kind, host and user are the ones already
  // stored.
  a = call("POST", "access/save",
           {{"profile", {{"id", "va_ftp"}, {"kind", "ftp"}, {"host", "shop.example"}, {"username", "u"},
                         {"secret", "********"}, {"private_key", "********"}, {"passphrase", ""}}}});
  st = loadTovakAccessState();
  EXPECT_EQ(st.value.Profiles[0].Secret, "s3cret");
  EXPECT_EQ(st.value.Profiles[0].PrivateKey, "KEY");
  EXPECT_EQ(st.value.Profiles[0].Passphrase, "PP");
  // Another server with the masks: refused, the stored secrets stay where they were given.
  a = call("POST", "access/save",
           {{"profile", {{"id", "va_ftp"}, {"kind", "ftp"}, {"host", "attacker.example"}, {"username", "u"},
                         {"secret", "********"}, {"private_key", "********"}}}});
  // The refusal covers the whole save: the old host stays along with the old secrets, so the
  // profile is never half moved.
  EXPECT_EQ(a.status, 409);
  st = loadTovakAccessState();
  EXPECT_EQ(st.value.Profiles[0].Host, "shop.example");
  EXPECT_EQ(st.value.Profiles[0].Secret, "s3cret");
  EXPECT_EQ(st.value.Profiles[0].PrivateKey, "KEY");
  // With a new password the move saves, and no stored key or passphrase goes along.
  a = call("POST", "access/save",
           {{"profile", {{"id", "va_ftp"}, {"kind", "ftp"}, {"host", "attacker.example"}, {"username", "u"},
                         {"secret", "other-pass"}, {"private_key", "********"}}}});
  EXPECT_EQ(a.status, 200);
  st = loadTovakAccessState();
  // Only the new password is stored. The masked key and the passphrase, which was not sent,
  // belonged to the old host and become empty.
  EXPECT_EQ(st.value.Profiles[0].Secret, "other-pass");
  EXPECT_EQ(st.value.Profiles[0].PrivateKey, "");
  EXPECT_EQ(st.value.Profiles[0].Passphrase, "");

  // Choosing, scanning or reading an unknown profile is refused, whereas deleting one, further
  // down, is a plain success: the wanted end state already holds.
  EXPECT_EQ(call("POST", "access/active", {{"id", "va_none"}}).body, "access profile not found\n");
  EXPECT_EQ(call("POST", "access/scan", {{"id", "va_none"}}).status, 404);
  EXPECT_EQ(call("POST", "access/read", {{"id", "va_none"}, {"path", "a"}}).body, "access profile not found\n");
  ASSERT_EQ(call("POST", "access/active", {{"id", "va_wp"}}).status, 200);
  EXPECT_EQ(loadTovakAccessState().value.ActiveID, "va_wp");
  ASSERT_EQ(call("POST", "access/delete", {{"id", "va_wp"}}).status, 200);
  // The deleted profile was the active one, so the remaining profile takes its place.
  EXPECT_EQ(loadTovakAccessState().value.ActiveID, "va_ftp");
  EXPECT_EQ(call("POST", "access/delete", {{"id", "va_gone"}}).status, 200);

  // A test of an unsaved profile answers and records nothing.
  const std::string before = accessFile();
  // The profile travels in the request and has no id, so there is no stored entry to record the
  // outcome in. An unsupported kind is a normal answer with test_ok false, not an HTTP error.
  a = call("POST", "access/test", {{"profile", {{"kind", "webdav"}, {"host", "h"}, {"username", "u"}}}});
  EXPECT_EQ(a.doc["test_ok"], false);
  EXPECT_EQ(a.doc["test_message"], "Поддержаны FTP, SFTP/SSH и WordPress REST.");
  EXPECT_EQ(accessFile(), before);
}

TEST_F(TovakRoutesTest, ScanAndReadRecordTheirOutcomes) {
  test::FTPFixture ftp;
  // The listing of the root, given as the lines a Unix FTP server sends. The two entries give the
  // "2" in the scan message and the two tree items.
  ftp.setListing("", {"-rw-r--r-- 1 u g 4 Jan 1 12:00 a.php", "-rw-r--r-- 1 u g 4 Jan 1 12:00 b.php"});
  ftp.putFile("a.php", "aaa\n");
  ftp.putFile("b.php", "bbb\n");
  setOpenAudit("https://shop.example");
  const nlohmann::json profile = {{"id", "va_f"}, {"kind", "ftp"}, {"site_url", "https://shop.example"},
                                  {"host", "127.0.0.1"}, {"port", ftp.port()}, {"username", "u"}, {"secret", "p"}};
  ASSERT_EQ(call("POST", "access/save", {{"profile", profile}}).status, 200);
  Answer a = call("POST", "access/scan", {{"id", "va_f"}});
  EXPECT_EQ(a.doc["scan_ok"], true);
  EXPECT_EQ(a.doc["scan_message"], "Структура просканирована: 2 элементов");
  EXPECT_EQ(a.doc["access_profiles"][0]["tree"].size(), 2u);
  // A save without a tree keeps the stored one.
  a = call("POST", "access/save", {{"profile", profile}});
  EXPECT_EQ(a.doc["access_profiles"][0]["tree"].size(), 2u);

  a = call("POST", "access/read", {{"id", "va_f"}, {"path", "a.php"}});
  // "aaa\n" counts as two lines, because the empty piece after the last newline is counted as
  // well.
  EXPECT_EQ(a.doc["read_message"], "Файл прочитан: 2 строк.");
  stub_.reply("POST", "/api/tovak/chat", 200,
              nlohmann::json({{"ok", true}, {"proposed_diff", {{"content", "AAA\n"}}}}).dump());
  Answer created = call("POST", "create", {{"task", {{"title", "t"}, {"url", "https://shop.example/"}}}});
  const std::string task = created.doc["task"]["id"];
  // The message goes out with a.php as the selected file, so the content the service proposes
  // becomes a diff for a.php.
  a = call("POST", "message", {{"task_id", task}, {"text", "go"}, {"include_selected_file", true}});
  ASSERT_TRUE(a.doc["proposed_diff"].is_object()) << a.body;
  // Reading the same file keeps the diff; another file drops it.
  a = call("POST", "access/read", {{"id", "va_f"}, {"path", "a.php"}});
  EXPECT_TRUE(a.doc["proposed_diff"].is_object());
  a = call("POST", "access/read", {{"id", "va_f"}, {"path", "b.php"}});
  // The diff was made for a.php and cannot apply to the newly selected b.php, so it goes away with
  // the old selection.
  EXPECT_TRUE(a.doc["proposed_diff"].is_null());
  EXPECT_EQ(a.doc["selected_file"]["path"], "b.php");

  // A failed read keeps the selected file; a failed scan leaves an empty tree.
  a = call("POST", "access/read", {{"id", "va_f"}, {"path", "../x.php"}});
  EXPECT_EQ(a.doc["read_ok"], false);
  EXPECT_EQ(a.doc["selected_file"]["path"], "b.php");
  EXPECT_EQ(a.doc["access_profiles"][0]["status"], "error");
  // Without PASV there is no data connection to list over. The server's own reply line becomes the
  // scan message.
  ftp.override("PASV", "425 no data");
  a = call("POST", "access/scan", {{"id", "va_f"}});
  EXPECT_EQ(a.doc["scan_ok"], false);
  EXPECT_EQ(a.doc["scan_message"], "425 no data");
  // An empty tree is left out of the answer altogether, so the test looks for the missing key and
  // not for an empty list.
  EXPECT_FALSE(a.doc["access_profiles"][0].contains("tree"));
}

TEST_F(TovakRoutesTest, AMaskedSecretIsTestedOnlyAgainstItsOwnServer) {
  // Two servers on the same host that differ only in their port, which is enough to make them
  // different endpoints.
  test::FTPFixture own;
  test::FTPFixture other;
  nlohmann::json profile = {{"id", "va_f"}, {"kind", "ftp"}, {"host", "127.0.0.1"}, {"port", own.port()},
                            {"username", "u"}, {"secret", "stored-pass"}};
  ASSERT_EQ(call("POST", "access/save", {{"profile", profile}}).status, 200);
  profile["secret"] = "********";
  Answer a = call("POST", "access/test", {{"profile", profile}});
  EXPECT_EQ(a.doc["test_ok"], true) << a.body;
  // The mask was replaced by the stored password on its way to the server it was saved for. The
  // server notes commands on its own side, hence the wait.
  EXPECT_TRUE(own.waitForCommand("PASS stored-pass"));

  // With the other port the mask has nothing to be replaced by. The test ends before any command
  // is sent, so the second server has seen nothing, not even a login.
  profile["port"] = other.port();
  a = call("POST", "access/test", {{"profile", profile}});
  EXPECT_EQ(a.doc["test_ok"], false);
  EXPECT_EQ(a.doc["test_message"], "укажи FTP пароль");
  EXPECT_TRUE(other.commands().empty());
}

// The whole change workflow against a real FTP server and a loopback site for the smoke check.
class TovakApplyTest : public TovakRoutesTest {
 protected:
  void SetUp() override {
    TovakRoutesTest::SetUp();
    // The smoke check looks at the status, so the page needs no body. The status is read per
    // request and can be changed in the middle of a test.
    site_.server.Get("/", [this](const httplib::Request&, httplib::Response& res) { res.status = smokeStatus_.load(); });
    // One redirect that ends at "/" and one that leads back to itself: the smoke check must follow
    // the first and give up on the second.
    site_.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.status = 301;
      res.set_header("Location", "/");
    });
    site_.server.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/loop");
    });
    site_.start();
    // Comes after start, since the site's address is used for both the audit and the profile.
    // Derived fixtures replace profile_ once this SetUp has run.
    setOpenAudit(site_.url("/"));
    profile_ = ftpProfile();
  }
  // Reaches the file through the local disk, past the FTP server, so tests can change it behind
  // the assistant's back and check what really was written.
  std::string remotePath() const { return ftp_.siteRoot() + "/www/index.php"; }
  void putRemote(const std::string& text) {
    std::filesystem::create_directories(ftp_.siteRoot() + "/www");
    // Binary mode keeps line ends and odd bytes as given, which the CR LF and the non-UTF-8 cases
    // depend on.
    std::ofstream(remotePath(), std::ios::binary | std::ios::trunc) << text;
  }
  nlohmann::json ftpProfile() const {
    return {{"id", "va_ftp"}, {"kind", "ftp"}, {"site_url", site_.url("/")}, {"host", "127.0.0.1"},
            {"port", ftp_.port()}, {"username", ftp_.user()}, {"secret", ftp_.password()}, {"root_path", "www"}};
  }
  // Saves the profile, makes the task, reads the file and has the stub propose content.
  std::string prepare(const std::string& proposed, const std::string& smokePath = "/") {
    EXPECT_EQ(call("POST", "access/save", {{"profile", profile_}, {"active", true}}).status, 200);
    Answer a = call("POST", "create", {{"task", {{"title", "Нет title"}, {"url", site_.url(smokePath)},
                                                  {"base_url", site_.url("/")}}}});
    const std::string taskID = a.doc["task"]["id"];
    a = call("POST", "access/read", {{"id", "va_ftp"}, {"path", "index.php"}});
    EXPECT_EQ(a.doc["read_ok"], true) << a.body;
    nlohmann::json reply = {{"ok", true}, {"reply", "Вот правка"},
                            {"proposed_diff", {{"summary", "title"}, {"content", proposed}}}};
    // Set only after create, which asks the same path and should get the plain reply of the base
    // fixture.
    stub_.reply("POST", "/api/tovak/chat", 200, reply.dump());
    a = call("POST", "message", {{"task_id", taskID}, {"text", "исправь"}, {"include_selected_file", true}});
    EXPECT_NE(a.doc["messages"].back()["text"].get<std::string>().find("Structured diff сохранён локально"),
              std::string::npos)
        << a.body;
    return taskID;
  }
  // Each apply needs an approved diff, and both a finished apply and a rollback move it off that
  // status, so the two calls go together. Approval also sets the task back to planned.
  Answer approveAndApply(const std::string& taskID) {
    EXPECT_EQ(call("POST", "diff/approve", {{"task_id", taskID}}).status, 200);
    return call("POST", "apply", {{"task_id", taskID}, {"confirm", true}});
  }
  // Reads the stored status and gives an empty text for an unknown id, which matches none of the
  // expected ones.
  std::string taskStatus(const std::string& id) {
    for (const TovakTask& t : loadTovakState().value.Tasks) {
      if (t.ID == id) return t.Status;
    }
    return {};
  }

  test::FTPServer ftp_;
  test::LoopbackServer site_;
  std::atomic<int> smokeStatus_{200};
  nlohmann::json profile_;
};

TEST_F(TovakApplyTest, PassedSmokeKeepsTheChange) {
  ASSERT_TRUE(ftp_.ready()) << ftp_.log();
  putRemote("<title>old</title>\n");
  // The task's URL redirects to "/". The message below names "/", so the check reports the address
  // it ended at, not the one it began with.
  const std::string task = prepare("<title>new</title>\n", "/moved");
  const Answer a = approveAndApply(task);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.doc["apply_ok"], true);
  const std::string backup = a.doc["last_apply"]["backup_path"];
  // The backup lies beside the original under a hidden name that contains the file's name. Only
  // the beginning is compared, as the rest is not known beforehand.
  EXPECT_TRUE(backup.starts_with("www/.zerurivu_backup_index.php_")) << backup;
  EXPECT_EQ(a.doc["apply_message"], "Файл применён. Backup: " + backup + ". Smoke OK: HTTP 200 · " + site_.url("/"));
  EXPECT_EQ(a.doc["proposed_diff"]["status"], "applied");
  EXPECT_EQ(a.doc["selected_file"]["summary"], "Локальный preview обновлён после apply.");
  EXPECT_EQ(taskStatus(task), "fixed");
  EXPECT_EQ(test::readWholeFile(remotePath()), "<title>new</title>\n");
  EXPECT_EQ(test::readWholeFile(ftp_.siteRoot() + "/" + backup), "<title>old</title>\n");

  // Applying it again is refused: the file now holds the proposed content.
  const Answer again = approveAndApply(task);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, "файл изменился после чтения. Сначала перечитай файл и запроси новый diff\n");
  // The approval went through before the apply was refused, so the task has gone from fixed back
  // to planned.
  EXPECT_EQ(taskStatus(task), "planned");
}

TEST_F(TovakApplyTest, FailedSmokeRollsBackAndCanBeAppliedAgain) {
  ASSERT_TRUE(ftp_.ready()) << ftp_.log();
  putRemote("a\nb\n");
  const std::string task = prepare("a\nc\n");
  smokeStatus_ = 500;
  Answer a = approveAndApply(task);
  // A failed smoke check is a completed request: the status is 200, and apply_ok tells that the
  // change did not stay.
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.doc["apply_ok"], false);
  EXPECT_EQ(a.doc["proposed_diff"]["status"], "rolled_back");
  EXPECT_EQ(a.doc["last_apply"]["rolled_back"], true);
  const std::string backup = a.doc["last_apply"]["backup_path"];
  EXPECT_EQ(a.doc["apply_message"], "Smoke-проверка не прошла, поэтому изменение отменено. Исходная версия файла "
                                    "автоматически восстановлена из backup. Backup сохранён: " + backup);
  EXPECT_EQ(test::readWholeFile(remotePath()), "a\nb\n");
  EXPECT_EQ(taskStatus(task), "planned");

  // The same file with CR LF line ends still counts as unchanged.
  putRemote("a\r\nb\r\n");
  smokeStatus_ = 200;
  a = approveAndApply(task);
  EXPECT_EQ(a.doc["apply_ok"], true) << a.body;
  // The CR LF file was accepted as the one read earlier, but the proposed content is written as it
  // is, so the line ends are LF afterwards.
  EXPECT_EQ(test::readWholeFile(remotePath()), "a\nc\n");
}

TEST_F(TovakApplyTest, RefusalsLeaveTheFileAndRecordTheError) {
  ASSERT_TRUE(ftp_.ready()) << ftp_.log();
  putRemote("one\n");
  // /loop answers 302 to itself without end, so no final status is ever reached and the check
  // counts as failed.
  const std::string task = prepare("two\n", "/loop");
  // A redirect loop fails the smoke check and rolls back.
  Answer a = approveAndApply(task);
  EXPECT_EQ(a.doc["proposed_diff"]["status"], "rolled_back") << a.body;
  EXPECT_EQ(test::readWholeFile(remotePath()), "one\n");

  // The rollback restored "one", the text the diff was made from. This edit makes the file differ
  // from it, so the next apply stops before writing.
  putRemote("edited on the server\n");
  a = approveAndApply(task);
  EXPECT_EQ(a.body, "файл изменился после чтения. Сначала перечитай файл и запроси новый diff\n");
  // The stored error is the same text as the answer's body, without the newline the body ends in.
  EXPECT_EQ(loadTovakAccessState().value.ProposedDiff->LastError,
            "файл изменился после чтения. Сначала перечитай файл и запроси новый diff");

  // Bytes that are not UTF-8 would be lost by the write.
  putRemote("one\n\xff\n");
  a = approveAndApply(task);
  EXPECT_EQ(a.body, "перед apply нужен полный текстовый preview файла\n");
  EXPECT_EQ(test::readWholeFile(remotePath()), "one\n\xff\n");
}

TEST_F(TovakApplyTest, AFailedSaveUndoesTheRemoteChange) {
  ASSERT_TRUE(ftp_.ready()) << ftp_.log();
  putRemote("keep me\n");
  const std::string task = prepare("changed\n");
  ASSERT_EQ(call("POST", "diff/approve", {{"task_id", task}}).status, 200);
  // Makes the save of the local state fail once the remote file has been changed. The apply must
  // then undo the remote side, or the server and the store would tell different stories.
  setTovakApplySaverForTesting([](const TovakAccessState&) { return Error::New("disk full"); });
  Answer a = call("POST", "apply", {{"task_id", task}, {"confirm", true}});
  // Put back before the checks, so that a failing one cannot leave the replacement active for
  // later tests.
  setTovakApplySaverForTesting({});
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, "не удалось сохранить локальное состояние после apply; удалённое изменение отменено: disk full\n");
  EXPECT_EQ(test::readWholeFile(remotePath()), "keep me\n");
  EXPECT_EQ(taskStatus(task), "planned");

}

// Replies a real server will not give: the rollback itself fails.
class TovakApplyFixtureTest : public TovakApplyTest {
 protected:
  void SetUp() override {
    TovakApplyTest::SetUp();
    // The id stays "va_ftp" because prepare reads the file through that id.
    profile_ = {{"id", "va_ftp"}, {"kind", "ftp"}, {"site_url", site_.url("/")}, {"host", "127.0.0.1"}, {"port", fixture_.port()},
                {"username", "u"}, {"secret", "p"}, {"root_path", "www"}};
    // The smoke request itself arms the failure. By then the apply's own uploads are done, so the
    // next STOR belongs to the rollback, and the count of 1 limits the override to that one.
    site_.server.Get("/break", [this](const httplib::Request&, httplib::Response& res) {
      fixture_.override("STOR", "452 disk full", 1);  // the rollback's staging copy
      res.status = 500;
    });
  }
  test::FTPFixture fixture_;
};

TEST_F(TovakApplyFixtureTest, AFailedRollbackNeverLosesTheOriginal) {
  fixture_.putFile("www/index.php", "original\n");
  const std::string task = prepare("changed\n", "/break");
  const Answer a = approveAndApply(task);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.doc["apply_ok"], false);
  EXPECT_EQ(a.doc["proposed_diff"]["status"], "needs_review");
  // The error is put together from what failed, the rollback step it failed in, and the server's
  // reply line, so a reader knows where to look.
  const std::string error = "Smoke-проверка не прошла, автоматический откат завершился ошибкой: "
                            "FTP rollback stage backup: 452 disk full";
  EXPECT_EQ(a.doc["last_apply"]["error"], error);
  EXPECT_EQ(a.doc["apply_message"], "Требуется ручная проверка: " + error);
  EXPECT_EQ(taskStatus(task), "needs_review");
  const std::string backup = a.doc["last_apply"]["backup_path"];
  // With the rollback failed, the server still holds the changed file, and the backup is the copy
  // that keeps the original text.
  EXPECT_EQ(fixture_.file(backup), "original\n");
  EXPECT_EQ(fixture_.file("www/index.php"), "changed\n");
}

// A server that drips its STOR reply holds only the apply: the other routes answer at once
// meanwhile, a second apply is refused, and the reply's overall limit ends the first.
TEST_F(TovakApplyFixtureTest, ADrippingServerHoldsNoOtherRoute) {
  fixture_.putFile("www/index.php", "original\n");
  const std::string task = prepare("changed\n");
  ASSERT_EQ(call("POST", "diff/approve", {{"task_id", task}}).status, 200);
  TovakFTPTimeouts t;
  // The limit covers the whole reply. The drip is 100 lines at 100 ms each, about 10 seconds, so
  // it passes 3 seconds although no single pause is long.
  t.reply = std::chrono::milliseconds(3000);
  setTovakFTPTimeouts(t);
  std::string drip;
  // In FTP, "150-" opens a reply of several lines and "150 " with a space closes it, so the client
  // has to keep reading until the last line.
  for (int i = 0; i < 100; ++i) drip += "150-still going " + std::to_string(i) + "\n";
  fixture_.override("STOR", drip + "150 ready");
  fixture_.setDrip(std::chrono::milliseconds(100));
  Answer applied;
  std::thread apply([&] { applied = call("POST", "apply", {{"task_id", task}, {"confirm", true}}); });
  auto storing = [&] {
    for (const std::string& c : fixture_.commands()) {
      if (c.starts_with("STOR ")) return true;
    }
    return false;
  };
  // Waits up to 500 times 10 ms, about 5 seconds, for the upload command. Without it the calls
  // below could run before the apply has reached the server.
  for (int i = 0; i < 500 && !storing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(storing());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // One route that reads and one that changes the tasks and calls the service. Both must answer
  // within a second while the apply is still waiting for its reply.
  for (const char* route : {"state", "create"}) {
    SCOPED_TRACE(route);
    const auto t0 = std::chrono::steady_clock::now();
    const Answer a = std::string(route) == "state" ? call("GET", route)
                                                   : call("POST", route, {{"task", {{"title", "другая"}}}});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(a.status, 200) << a.body;
  }
  // The second apply is turned away at once with 409 and does not queue behind the first.
  const Answer second = call("POST", "apply", {{"task_id", task}, {"confirm", true}});
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.body, "apply уже выполняется\n");
  // The thread writes applied, so it is joined before the value is read. The default timeouts come
  // back afterwards, when no apply is using the short one.
  apply.join();
  setTovakFTPTimeouts({});
  EXPECT_EQ(applied.status, 400) << applied.body;
  EXPECT_EQ(applied.body, "read: i/o timeout\n");
  // The upload never got its go-ahead, so the original file is unchanged.
  EXPECT_EQ(fixture_.file("www/index.php"), "original\n");
}

class TovakApplySSHTest : public TovakApplyTest {
 protected:
  void SetUp() override {
    TovakApplyTest::SetUp();
    // Carries three secrets at once, an encrypted key, its passphrase and a password, so one
    // session can be searched for all of them. The id is the one the shared helpers expect.
    profile_ = {{"id", "va_ftp"}, {"kind", "ssh"}, {"site_url", site_.url("/")}, {"host", "127.0.0.1"},
                {"port", ssh_.port()}, {"username", ssh_.user()}, {"private_key", ssh_.encryptedKey()},
                {"passphrase", "pass-phrase"}, {"secret", "ssh-password-xyz"}, {"root_path", ssh_.siteRoot() + "/www"}};
  }
  test::SSHServer ssh_;
};

TEST_F(TovakApplySSHTest, SecretsStayLocalThroughAWholeSession) {
  ASSERT_TRUE(ssh_.ready()) << ssh_.log();
  std::filesystem::create_directories(ssh_.siteRoot() + "/www");
  std::ofstream(ssh_.siteRoot() + "/www/index.php") << "<?php old\n";
  ASSERT_EQ(call("POST", "access/save", {{"profile", profile_}, {"active", true}}).status, 200);
  std::vector<std::string> answers;
  // The access test comes first because it records the server's host key, which the later SSH
  // steps rely on.
  Answer a = call("POST", "access/test", {{"id", "va_ftp"}});
  answers.push_back(a.body);
  ASSERT_EQ(a.doc["test_ok"], true) << a.body;
  a = call("POST", "access/scan", {{"id", "va_ftp"}, {"max_depth", 6}, {"max_items", 900}});
  answers.push_back(a.body);
  EXPECT_EQ(a.doc["scan_message"], "Структура просканирована: 1 элементов");
  a = call("POST", "create", {{"task", {{"title", "Нет title"}, {"url", site_.url("/")}}}});
  answers.push_back(a.body);
  const std::string task = a.doc["task"]["id"];
  a = call("POST", "access/read", {{"id", "va_ftp"}, {"path", "index.php"}});
  answers.push_back(a.body);
  stub_.reply("POST", "/api/tovak/chat", 200,
              nlohmann::json({{"ok", true}, {"proposed_diff", {{"content", "<?php new\n"}}}}).dump());
  a = call("POST", "message", {{"task_id", task}, {"text", "исправь"}, {"include_selected_file", true}});
  answers.push_back(a.body);
  a = approveAndApply(task);
  answers.push_back(a.body);
  EXPECT_EQ(a.doc["apply_ok"], true) << a.body;
  EXPECT_EQ(test::readWholeFile(ssh_.siteRoot() + "/www/index.php"), "<?php new\n");

  // A piece from inside the key is searched for, not the whole: in JSON the key's line breaks are
  // escaped, so a search for the full text would miss a copy.
  const std::string key = ssh_.encryptedKey().substr(40, 30);
  // Everything that leaves the process or stays on disk: the answers, the requests to the service,
  // both store files and the known hosts file.
  std::vector<std::string> seen = answers;
  for (const auto& r : stub_.received()) seen.push_back(r.body);
  seen.push_back(tasksFile());
  seen.push_back(accessFile());
  seen.push_back(readFile(tovakKnownHostsPath()));
  for (const std::string& s : seen) {
    EXPECT_EQ(s.find("ssh-password-xyz"), std::string::npos) << s;
    EXPECT_EQ(s.find(key), std::string::npos) << s;
    EXPECT_EQ(s.find("pass-phrase"), std::string::npos) << s;
  }
}

TEST_F(TovakRoutesTest, AMessageWaitingForTheServiceHoldsTheOtherRoutes) {
  std::atomic<bool> released{false};
  // Answers every chat request 400 ms late, so the message route is still waiting for the service
  // when the next route is called.
  stub_.on("POST", "/api/tovak/chat", [&](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    released = true;
    res.set_content(R"({"ok":true,"reply":"медленно"})", "application/json");
  });
  Answer created = call("POST", "create", {{"task", {{"title", "t"}, {"url", "https://x.example/"}}}});
  const std::string task = created.doc["task"]["id"];
  std::thread slow([&] { call("POST", "message", {{"task_id", task}, {"text", "привет"}}); });
  // The create above made the first chat request, so a count of 2 means that the one from the
  // message has arrived.
  ASSERT_TRUE(stub_.waitFor("/api/tovak/chat", 2, std::chrono::seconds(5)));
  const Answer state = call("GET", "state");
  EXPECT_TRUE(released.load());
  EXPECT_EQ(state.status, 200);
  // The thread uses the task id of this scope by reference, so it has to end before the scope
  // does.
  slow.join();
}

// Damaged store files, as a user or another program may leave them: each is reported with a 500
// naming the value at fault, and no route writes over it.
TEST_F(TovakRoutesTest, ADamagedStoreIsReportedAndLeftAsItIs) {
  setOpenAudit("https://shop.example");
  // accessStore picks the file that receives the content and, with it, the set of routes that are
  // tried.
  struct Case {
    const char* what;
    bool accessStore;
    std::string content;
    const char* error;  // after "decode <path>: "
  };
  // A profile that is right except for its port, which is a text. It is used both plain and
  // sealed, and both forms must give the same message.
  const std::string profileWithTextPort =
      R"({"profiles":[{"id":"va_1","kind":"ftp","host":"ftp.shop.example","port":"2121",)"
      R"("username":"u","secret":"the-password"}],"active_id":"va_1"})";
  Result<std::string> sealed = sealLocalPayload(profileWithTextPort);
  ASSERT_TRUE(sealed.ok()) << sealed.err.text();
  const Case cases[] = {
      {"task list written as an object (legacy plain)", false,
       R"({"tasks":{"id":"ft_1","title":"Нет title"},"messages":[]})", "tasks: expected a list, found an object"},
      {"message text written as a number (legacy plain)", false,
       R"({"tasks":[],"messages":[{"id":"vm_1","role":"user","text":5}]})",
       "messages[0].text: expected a text, found a whole number"},
      {"port written as a text (legacy plain)", true, profileWithTextPort,
       "profiles[0].port: expected a whole number, found a text"},
      {"port written as a text (sealed)", true, sealed.value, "profiles[0].port: expected a whole number, found a text"},
      {"profile list written as an object (legacy plain)", true, R"({"profiles":{"id":"va_1"},"active_id":"va_1"})",
       "profiles: expected a list, found an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.accessStore ? tovakAccessStorePath() : tovakStorePath();
    // Both stores are removed first, so that only the file of the current case is damaged and
    // nothing is left from the case before.
    std::filesystem::remove(tovakStorePath());
    std::filesystem::remove(tovakAccessStorePath());
    writeFile(path, c.content);
    // The message names the file, the place inside it and the two types. A number as the first
    // message's text, for example, is reported at messages[0].text.
    const std::string expected = "decode " + path + ": " + c.error + "\n";

    Answer a = call("GET", "state");
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body, expected);
    // Routes that load the damaged store to change it.
    const std::vector<std::pair<std::string, nlohmann::json>> changes =
        c.accessStore
            ? std::vector<std::pair<std::string, nlohmann::json>>{
                  {"access/save", {{"profile", {{"kind", "ftp"}, {"host", "h"}, {"username", "u"}}}}},
                  {"access/delete", {{"id", "va_1"}}},
                  {"access/test", {{"id", "va_1"}}},
                  {"diff/clear", nlohmann::json::object()},
                  {"create", {{"task", {{"title", "t"}, {"url", "https://shop.example/a"}}}}}}
            : std::vector<std::pair<std::string, nlohmann::json>>{
                  {"create", {{"task", {{"title", "t"}, {"url", "https://shop.example/a"}}}}},
                  {"message", {{"task_id", "ft_1"}, {"text", "привет"}}},
                  {"clear", nlohmann::json::object()},
                  {"seed", nlohmann::json::object()}};
    for (const auto& [route, body] : changes) {
      a = call("POST", route, body);
      // An audit address is set but there are no rows, so seed has nothing to add and answers
      // before it would load the store.
      if (route == "seed") {
        EXPECT_EQ(a.status, 200) << "no audit rows, nothing to seed: the store is not read";
      } else if (c.accessStore && route == "create") {
        // The task is stored; only the answer needs the damaged access store.
        EXPECT_EQ(a.status, 500) << route;
      } else {
        EXPECT_EQ(a.status, 500) << route << ": " << a.body;
        EXPECT_EQ(a.body, expected) << route;
      }
      // Checked after each route, so a rewrite is blamed on the route that did it and not on the
      // last of the list.
      EXPECT_EQ(readFile(path), c.content) << route << " left the damaged file byte for byte";
    }
  }
}

TEST_F(TovakRoutesTest, RepliesSayWhenTheServiceDidNotAnswer) {
  setOpenAudit("https://shop.example");
  // A loopback port where nothing listens.
  int port = 0;
  {
    // Binding with port 0 lets the system pick a free port, and getsockname reads it back. The
    // socket never listens and is then closed, so a connection to that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port = ntohs(a.sin_port);
    ::close(fd);
  }
  ASSERT_GT(port, 0);
  // Replaces the stub's address set in SetUp, so the service calls from here on fail to connect.
  overrideServiceBase(OutsideService::ServiceServer, "https://127.0.0.1:" + std::to_string(port));

  Answer a = call("POST", "create", {{"task", {{"title", "Нет title"}, {"url", "https://shop.example/a"}}}});
  ASSERT_EQ(a.status, 200) << a.body;
  // The task is stored all the same, but as draft and not planned, since the service gave no plan.
  EXPECT_EQ(a.doc["task"]["status"], "draft");
  const std::string intro = a.doc["messages"][0]["text"];
  EXPECT_TRUE(intro.starts_with("Принял FixTask: Нет title\nURL: https://shop.example/a\n")) << intro;
  // A local answer has three parts: its own text, this note after an empty line with the reason,
  // and a closing sentence that it was prepared locally.
  const std::string note = "\n\nСервис ассистента недоступен: ";
  const size_t at = intro.find(note);
  ASSERT_NE(at, std::string::npos) << intro;
  EXPECT_TRUE(intro.ends_with(". Ответ подготовлен локально.")) << intro;
  const std::string reason = intro.substr(at + note.size());
  // The port was picked at run time, so finding it in the reason shows that the text comes from
  // the failed connection and is not a fixed phrase.
  EXPECT_NE(reason.find(std::to_string(port)), std::string::npos) << "the reason names the failed connection: " << reason;

  const std::string task = a.doc["task"]["id"];
  a = call("POST", "message", {{"task_id", task}, {"text", "что дальше?"}});
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string reply = a.doc["messages"].back()["text"];
  EXPECT_TRUE(reply.starts_with("Зафиксировал. Активная задача: Нет title\n")) << reply;
  EXPECT_NE(reply.find("Комментарий учту: что дальше?" + note), std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with(". Ответ подготовлен локально.")) << reply;

  // A service that answers but refuses: its own reason is named.
  stub_.reply("POST", "/api/tovak/chat", 200, R"({"ok":false,"error":"quota exceeded"})");
  // Points the service calls back at the stub, which now answers with 200 but ok false. That
  // counts as no answer too, with the service's error as the reason.
  stub_.serveAsServiceServer();
  a = call("POST", "message", {{"task_id", task}, {"text", "ещё раз"}});
  EXPECT_TRUE(a.doc["messages"].back()["text"].get<std::string>().ends_with(
      "Комментарий учту: ещё раз\n\nСервис ассистента недоступен: quota exceeded. Ответ подготовлен локально."))
      << a.body;
  // With the service answering, the reply is the service's alone.
  stub_.reply("POST", "/api/tovak/chat", 200, R"({"ok":true,"reply":"План готов"})");
  a = call("POST", "message", {{"task_id", task}, {"text", "и теперь?"}});
  // An exact comparison: neither the note nor the local text may be left once the service answers.
  EXPECT_EQ(a.doc["messages"].back()["text"], "План готов");
}

TEST_F(TovakRoutesTest, MovingAProfileToAnotherServerAsksForItsPassword) {
  const nlohmann::json saved = {{"id", "va_m"}, {"kind", "ftp"}, {"host", "ftp.shop.example"}, {"port", 21},
                                {"username", "u"}, {"secret", "old-server-pass"}};
  ASSERT_EQ(call("POST", "access/save", {{"profile", saved}}).status, 200);
  const std::string before = accessFile();

  struct Case {
    const char* what;
    nlohmann::json change;
  };
  // Each entry holds only the keys that differ from the saved profile. Kind, host, port and user
  // together identify the server, so a change of any one makes the stored password unusable, and
  // an empty secret is treated like the mask.
  const Case refused[] = {
      {"port changed, mask", {{"port", 2121}, {"secret", "********"}}},
      {"port changed, empty secret", {{"port", 2121}, {"secret", ""}}},
      {"host changed", {{"host", "ftp.other.example"}, {"secret", "********"}}},
      {"user changed", {{"username", "root"}, {"secret", "********"}}},
      {"kind changed", {{"kind", "sftp"}, {"port", 22}, {"secret", "********"}}},
  };
  for (const Case& c : refused) {
    nlohmann::json posted = saved;
    // update overwrites the named keys and keeps the others, so each case changes the saved
    // profile in one respect.
    posted.update(c.change);
    const Answer a = call("POST", "access/save", {{"profile", posted}});
    EXPECT_EQ(a.status, 409) << c.what;
    EXPECT_EQ(a.body, "access server changed: enter the password or key for the new server\n") << c.what;
    EXPECT_EQ(accessFile(), before) << c.what << ": nothing saved";
  }

  // The same server with the mask keeps the password; a new server with its own password saves.
  nlohmann::json same = saved;
  same["secret"] = "********";
  // The name is not part of what identifies the server, so renaming keeps the stored password.
  same["name"] = "renamed";
  ASSERT_EQ(call("POST", "access/save", {{"profile", same}}).status, 200);
  EXPECT_EQ(loadTovakAccessState().value.Profiles[0].Secret, "old-server-pass");
  // Port 21 becomes 2121 as in the first refused case, but now with a password of its own, which
  // replaces the stored one.
  nlohmann::json moved = saved;
  moved["port"] = 2121;
  moved["secret"] = "new-server-pass";
  ASSERT_EQ(call("POST", "access/save", {{"profile", moved}}).status, 200);
  const TovakAccessProfile stored = loadTovakAccessState().value.Profiles[0];
  EXPECT_EQ(stored.Port, 2121);
  EXPECT_EQ(stored.Secret, "new-server-pass");
  // A profile without a stored password may move freely.
  const nlohmann::json bare = {{"id", "va_b"}, {"kind", "ftp"}, {"host", "a.example"}, {"username", "u"}};
  ASSERT_EQ(call("POST", "access/save", {{"profile", bare}}).status, 200);
  nlohmann::json bareMoved = bare;
  bareMoved["host"] = "b.example";
  EXPECT_EQ(call("POST", "access/save", {{"profile", bareMoved}}).status, 200);
}

}  // namespace
}  // namespace zv
