#include "assistant/tovak_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/config_home.h"
#include "assistant/tovak_sites.h"
#include "assistant/tovak_types_json.h"
#include "base/json.h"
#include "state/state.h"

namespace zv {
namespace {

using testing_support::ConfigHomeTest;

void setOpenAudit(const std::string& base) {
  appState().write([&](AppState::Fields& f) {
    f.baseURL = base;
    f.siteInfo.BaseURL = base;
  });
}

class TovakStoreTest : public ConfigHomeTest {
 protected:
  void SetUp() override {
    ConfigHomeTest::SetUp();
    setOpenAudit("");
  }
  void TearDown() override {
    setOpenAudit("");
    ConfigHomeTest::TearDown();
  }
};

TovakAccessProfile profile(const std::string& id, const std::string& site) {
  TovakAccessProfile p;
  p.ID = id;
  p.SiteURL = site;
  p.Kind = "ftp";
  return p;
}

TEST_F(TovakStoreTest, StateAnswerWithoutAnAudit) {
  TovakState st;
  TovakTask t;
  t.ID = "ft_1";
  t.BaseURL = "https://example.com";
  st.Tasks.push_back(t);
  TovakAccessState access;
  access.Profiles.push_back(normalizeTovakAccessProfile(profile("va_1", "https://example.com")));
  access.Profiles[0].Secret = "pw";
  access.ActiveID = "va_1";
  access.SelectedFile = TovakFilePreview{.ProfileID = "va_1", .Path = "a.txt"};

  const std::string answer = json::toJSON(tovakAPIState(st, access));
  nlohmann::json j;
  ASSERT_FALSE(json::parseJSON(answer, j));
  // The keys in the order they are written.
  std::vector<std::pair<size_t, std::string>> positions;
  for (auto it = j.begin(); it != j.end(); ++it) positions.push_back({answer.find("\"" + it.key() + "\":"), it.key()});
  std::sort(positions.begin(), positions.end());
  std::vector<std::string> order;
  for (auto& [pos, k] : positions) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"access_file", "access_profiles", "active_access_id", "context_base_url",
                                             "file", "has_current_audit", "last_apply", "messages", "ok",
                                             "proposed_diff", "selected_file", "tasks"}));
  EXPECT_EQ(j["has_current_audit"], false);
  EXPECT_TRUE(j["tasks"].is_null());
  EXPECT_TRUE(j["messages"].is_null());
  EXPECT_EQ(j["active_access_id"], "");
  EXPECT_TRUE(j["selected_file"].is_null());
  EXPECT_TRUE(j["proposed_diff"].is_null());
  EXPECT_TRUE(j["last_apply"].is_null());
  ASSERT_EQ(j["access_profiles"].size(), 1u);
  EXPECT_FALSE(j["access_profiles"][0].contains("secret"));
  EXPECT_EQ(j["access_profiles"][0]["secret_configured"], true);
  EXPECT_EQ(j["file"], tovakStorePath());
  EXPECT_EQ(j["access_file"], tovakAccessStorePath());

  // No profile at all: still a list.
  nlohmann::json none;
  ASSERT_FALSE(json::parseJSON(json::toJSON(tovakAPIState({}, {})), none));
  EXPECT_TRUE(none["access_profiles"].is_array());
  EXPECT_TRUE(none["access_profiles"].empty());
}

TEST_F(TovakStoreTest, StateAnswerShowsTheCurrentSitesProfile) {
  setOpenAudit("https://www.shop.example/");
  TovakAccessState access;
  access.Profiles = {normalizeTovakAccessProfile(profile("va_other", "https://other.example")),
                     normalizeTovakAccessProfile(profile("va_shop", "shop.example"))};
  access.ActiveID = "va_other";
  access.ProposedDiff = TovakProposedDiff{.ID = "vd_1", .ProfileID = "va_shop", .FilePath = "a.php", .Status = "draft"};
  access.LastApply = TovakApplyResult{.ProfileID = "va_other", .FilePath = "b.php"};
  TovakState st;
  st.Tasks.push_back(TovakTask{.ID = "ft_a", .BaseURL = "https://shop.example"});
  st.Tasks.push_back(TovakTask{.ID = "ft_b", .BaseURL = "https://other.example"});
  st.Messages = {{"vm_1", "", "user", "ft_a", "hello"},
                 {"vm_2", "", "agent", "ft_b", "other site"},
                 {"vm_3", "", "agent", "ft_a", "  СТАТУС ЗАДАЧИ ИЗМЕНЁН: planned"},
                 {"vm_4", "", "user", "", "no task"}};
  TovakAPIState a = tovakAPIState(st, access);
  EXPECT_TRUE(a.hasCurrentAudit);
  EXPECT_EQ(a.activeAccessID, "va_shop");
  EXPECT_EQ(access.ActiveID, "va_other");
  ASSERT_TRUE(a.proposedDiff);
  EXPECT_FALSE(a.lastApply);
  ASSERT_EQ(a.site.Tasks.size(), 1u);
  EXPECT_EQ(a.site.Tasks[0].ID, "ft_a");
  ASSERT_EQ(a.site.Messages.size(), 1u);
  EXPECT_EQ(a.site.Messages[0].ID, "vm_1");

  TovakState cleared = clearTovakStateForBaseURL(st, currentAuditBaseURL());
  ASSERT_EQ(cleared.Tasks.size(), 1u);
  EXPECT_EQ(cleared.Tasks[0].ID, "ft_b");
  ASSERT_EQ(cleared.Messages.size(), 1u);
  EXPECT_EQ(cleared.Messages[0].ID, "vm_2");

  // A legacy status line of a kept task survives a clear; an empty key clears nothing.
  TovakState kept = clearTovakStateForBaseURL(st, "https://other.example");
  ASSERT_EQ(kept.Messages.size(), 2u);
  EXPECT_EQ(kept.Messages[1].ID, "vm_3");
  EXPECT_EQ(clearTovakStateForBaseURL(st, "").Messages.size(), 4u);
}

TEST(TovakProfileTest, NormalisationRules) {
  TovakAccessProfile p;
  p.SiteURL = "ftp://files.example.com:2121/public_html";
  p.Kind = "";
  p.Secret = "  pw  ";
  TovakAccessProfile n = normalizeTovakAccessProfile(p);
  EXPECT_EQ(n.Kind, "ftp");
  EXPECT_EQ(n.Host, "files.example.com");
  EXPECT_EQ(n.Port, 2121);
  EXPECT_EQ(n.RootPath, "/public_html");
  EXPECT_EQ(n.Name, "files.example.com");
  EXPECT_EQ(n.AuthMode, "password");
  EXPECT_EQ(n.Secret, "pw");
  EXPECT_EQ(n.ID.rfind("va_", 0), 0u);
  EXPECT_FALSE(n.CreatedAt.empty());

  TovakAccessProfile ssh;
  ssh.Kind = " SSH ";
  ssh.Host = "h";
  EXPECT_EQ(normalizeTovakAccessProfile(ssh).Port, 22);
  EXPECT_EQ(normalizeTovakAccessProfile(ssh).Kind, "ssh");
  TovakAccessProfile wp;
  wp.Kind = "wordpress";
  wp.SiteURL = "https://blog.example";
  TovakAccessProfile wpn = normalizeTovakAccessProfile(wp);
  EXPECT_EQ(wpn.Port, 0);
  EXPECT_EQ(wpn.Kind, "wordpress");
  EXPECT_EQ(wpn.RootPath, ".");
  TovakAccessProfile sftp;
  sftp.SiteURL = "sftp://box.example";
  EXPECT_EQ(normalizeTovakAccessProfile(sftp).Kind, "sftp");
  EXPECT_EQ(normalizeTovakAccessProfile(sftp).Port, 22);
  EXPECT_EQ(normalizeTovakAccessProfile(TovakAccessProfile{}).Name, "Новый доступ");

  for (const char* root : {"\\", "/", "./"}) {
    TovakAccessProfile r;
    r.RootPath = root;
    EXPECT_EQ(normalizeTovakAccessProfile(r).RootPath, ".") << root;
  }
  TovakAccessProfile r;
  r.RootPath = "a//b/../c/";
  EXPECT_EQ(normalizeTovakAccessProfile(r).RootPath, "a/c");
}

TEST(TovakSiteKeyTest, Equivalences) {
  const std::string key = tovakSiteKey("https://example.com");
  EXPECT_EQ(key, "example.com");
  for (const char* same : {"HTTPS://Example.COM/", "https://www.example.com", "example.com//", "https://example.com/#top",
                           "http://example.com", " example.com/shop/ "}) {
    EXPECT_EQ(tovakSiteKey(same), key) << same;
  }
  EXPECT_EQ(tovakSiteKey("https://example.com:8443"), "example.com:8443");
  EXPECT_EQ(tovakSiteKey(""), "");
  EXPECT_EQ(tovakSiteKey("   "), "");
  EXPECT_EQ(normalizeTovakSiteURL("Example.com/shop/?q=1#frag"), "https://Example.com/shop?q=1");
  EXPECT_EQ(normalizeTovakSiteURL("HTTP://example.com/"), "http://example.com");
}

TEST(TovakAccessMergeTest, KeepsStoredSecretsTreeAndCreation) {
  TovakAccessState access;
  TovakAccessProfile stored = normalizeTovakAccessProfile(profile("va_1", "https://example.com"));
  stored.CreatedAt = "2020-01-01T00:00:00Z";
  stored.UpdatedAt = "2020-01-01T00:00:00Z";
  stored.Secret = "pw";
  stored.PrivateKey = "KEY";
  stored.Passphrase = "phrase";
  stored.Tree = {{"index.php", "file", 10}};
  stored.LastScanAt = "2020-01-02T00:00:00Z";
  access.Profiles.push_back(stored);
  access.Profiles.push_back(normalizeTovakAccessProfile(profile("va_2", "https://b.example")));
  access.ActiveID = "va_2";

  std::vector<TovakAccessProfile> masked = maskTovakAccessProfiles(access.Profiles);
  EXPECT_TRUE(masked[0].SecretConfigured);
  EXPECT_TRUE(masked[0].KeyConfigured);
  EXPECT_TRUE(masked[0].Secret.empty() && masked[0].PrivateKey.empty() && masked[0].Passphrase.empty());
  EXPECT_FALSE(masked[1].SecretConfigured);
  EXPECT_EQ(access.Profiles[0].Secret, "pw") << "masking works on copies";

  TovakAccessProfile posted = masked[0];
  posted.Secret = "********";
  posted.Passphrase = "";
  posted.PrivateKey = "NEWKEY";
  posted.Name = "renamed";
  posted.Tree.clear();
  posted.CreatedAt = "2030-01-01T00:00:00Z";
  TovakAccessProfile merged = mergeTovakAccessProfile(access, posted, false);
  EXPECT_EQ(merged.Secret, "pw");
  EXPECT_EQ(merged.Passphrase, "phrase");
  EXPECT_EQ(merged.PrivateKey, "NEWKEY");
  EXPECT_EQ(merged.Name, "renamed");
  EXPECT_EQ(merged.Tree, stored.Tree);
  EXPECT_EQ(merged.LastScanAt, stored.LastScanAt);
  EXPECT_EQ(merged.CreatedAt, "2020-01-01T00:00:00Z");
  EXPECT_NE(merged.UpdatedAt, "2020-01-01T00:00:00Z");
  ASSERT_EQ(access.Profiles.size(), 2u);
  EXPECT_EQ(access.Profiles[0], merged) << "replaced at its place";
  EXPECT_EQ(access.ActiveID, "va_2");

  TovakAccessProfile fresh = profile("", "https://c.example");
  TovakAccessProfile added = mergeTovakAccessProfile(access, fresh, true);
  ASSERT_EQ(access.Profiles.size(), 3u);
  EXPECT_EQ(access.Profiles[0].ID, added.ID);
  EXPECT_EQ(access.ActiveID, added.ID);
}

TEST(TovakIDTest, QuickIDsAreDistinctAndRising) {
  std::string last;
  long long lastN = 0;
  for (int i = 0; i < 10000; ++i) {
    std::string id = newTovakID("vm");
    ASSERT_EQ(id.rfind("vm_", 0), 0u);
    long long n = std::stoll(id.substr(3));
    ASSERT_GT(n, lastN) << id << " after " << last;
    lastN = n;
    last = id;
  }
}

TEST_F(TovakStoreTest, AccessLoadRepairsAndLegacyIsSealed) {
  const std::string legacy = R"({"profiles":[{"id":"va_1","site_url":"example.com/","kind":"FTP"},)"
                             R"({"site_url":"b.example"}],"active_id":"va_gone",)"
                             R"("selected_file":{"profile_id":"va_1","path":"/a\\b.txt/","content":"x\r\ny"},)"
                             R"("proposed_diff":{"profile_id":"va_missing","file_path":"a.txt"},)"
                             R"("last_apply":{"profile_id":"va_1","file_path":""}})";
  writeFile(tovakAccessStorePath(), "  " + legacy);
  Result<TovakAccessState> loaded = loadTovakAccessState();
  ASSERT_TRUE(loaded.ok()) << loaded.err.text();
  const TovakAccessState& a = loaded.value;
  ASSERT_EQ(a.Profiles.size(), 2u);
  EXPECT_EQ(a.Profiles[0].Kind, "ftp");
  EXPECT_EQ(a.Profiles[0].SiteURL, "https://example.com");
  EXPECT_EQ(a.ActiveID, "va_1");
  ASSERT_TRUE(a.SelectedFile);
  EXPECT_EQ(a.SelectedFile->Path, "a/b.txt");
  EXPECT_EQ(a.SelectedFile->Content, "x\ny");
  EXPECT_EQ(a.SelectedFile->LineCount, 2);
  EXPECT_EQ(a.SelectedFile->CharCount, 3);
  EXPECT_FALSE(a.ProposedDiff) << "its profile is gone";
  EXPECT_FALSE(a.LastApply) << "no file path";
  EXPECT_EQ(readFile(tovakAccessStorePath()).rfind("zerurivu-dpapi-v1:", 0), 0u);

  // The id made for the profile without one was saved by the re-seal and stays now.
  Result<TovakAccessState> again = loadTovakAccessState();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value.Profiles[1].ID, a.Profiles[1].ID);
}

TEST_F(TovakStoreTest, SaveMakesThePrivateFolderAndRoundTrips) {
  TovakState st;
  st.Tasks.push_back(TovakTask{.ID = "ft_1", .Title = "T", .Severity = "high"});
  st.Messages.push_back({"vm_1", "2026-01-01T00:00:00Z", "user", "ft_1", "hi"});
  ASSERT_FALSE(saveTovakState(st));
  EXPECT_EQ(permBits(configDir()), 0700u);
  EXPECT_EQ(permBits(tovakStorePath()), 0600u);
  Result<TovakState> back = loadTovakState();
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value.Tasks, st.Tasks);
  EXPECT_EQ(back.value.Messages, st.Messages);

  // Undecodable JSON: an error and the empty store.
  writeFile(tovakStorePath(), "{\"tasks\": [");
  Result<TovakState> bad = loadTovakState();
  EXPECT_FALSE(bad.ok());
  EXPECT_TRUE(bad.value.Tasks.empty());
  EXPECT_EQ(readFile(tovakStorePath()), "{\"tasks\": [");
  // Blank content: empty, no error.
  writeFile(tovakStorePath(), " \n");
  EXPECT_TRUE(loadTovakState().ok());
}

}  // namespace
}  // namespace zv
