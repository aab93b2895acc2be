/*
 * These tests run the configuration and audit folder helpers against the real file system and
 * check paths, contents and permission bits. The folder tests share a fixture that points
 * XDG_CONFIG_HOME at a fresh temporary root, so a test lays out an old "Kestrum" tree there, calls
 * kestrumConfigDir() and inspects the "ZerurIVU" folder beside it. The audit tests use no fixture:
 * they write beside the running executable and remove their own artifact files. Environment
 * variables and the umask belong to the whole process, so whatever a test changes has to be put
 * back before the next one runs.
 */
#include "state/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/system_paths.h"
#include "state/text_utils.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Uses lstat so that a symbolic link reports its own mode, not that of its target. The mask keeps
// the setuid, setgid and sticky bits, so comparing with 0700 also fails if one of those is set.
mode_t permBits(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zv-paths-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // The pointer from getenv may stop being valid once setenv runs, so the value is copied first.
    // hadXDG_ tells an unset variable from one set to an empty string, which TearDown restores
    // differently.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadXDG_ = old != nullptr;
    if (old) oldXDG_ = old;
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (hadXDG_) {
      ::setenv("XDG_CONFIG_HOME", oldXDG_.c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    // With an error_code, a failed cleanup is ignored instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
  bool hadXDG_ = false;
  std::string oldXDG_;
};

using ConfigDirTest = TempDir;

TEST_F(ConfigDirTest, NeitherFolderPresentCreatesNothing) {
  EXPECT_EQ(kestrumConfigDir(), (root_ / "ZerurIVU").string());
  EXPECT_FALSE(fs::exists(root_ / "ZerurIVU"));
}

TEST_F(ConfigDirTest, CopiesOlderTreeOnce) {
  fs::path old = root_ / "Kestrum";
  writeFile(old / "templates" / "a.json", "{\"id\":\"a\"}");
  writeFile(old / "templates" / "b.json", "{\"id\":\"b\"}");
  writeFile(old / "active_template.txt", "a");
  fs::create_directories(old / "empty");
  writeFile(root_ / "secret.txt", "outside");
  fs::create_symlink(root_ / "secret.txt", old / "link.txt");
  // This link points at the root that holds the old tree itself, so a copy that followed it would
  // descend into its own source again and again.
  fs::create_directory_symlink(root_, old / "linkdir");

  std::string dir = kestrumConfigDir();
  fs::path nd = dir;
  ASSERT_EQ(nd, root_ / "ZerurIVU");
  EXPECT_EQ(permBits(nd), 0700u);
  EXPECT_EQ(readFile(nd / "templates" / "a.json"), "{\"id\":\"a\"}");
  EXPECT_EQ(readFile(nd / "templates" / "b.json"), "{\"id\":\"b\"}");
  EXPECT_EQ(readFile(nd / "active_template.txt"), "a");
  EXPECT_EQ(permBits(nd / "active_template.txt"), 0600u);
  EXPECT_EQ(permBits(nd / "templates" / "a.json"), 0600u);
  EXPECT_TRUE(fs::is_directory(nd / "empty"));
  // Symbolic links are neither followed nor copied.
  EXPECT_FALSE(fs::exists(fs::symlink_status(nd / "link.txt")));
  // symlink_status looks at the entry itself. A plain exists() follows links and would miss a
  // dangling one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(nd / "linkdir")));

  // Later changes to the old tree are not copied again.
  writeFile(old / "templates" / "c.json", "{}");
  writeFile(old / "active_template.txt", "changed");
  kestrumConfigDir();
  EXPECT_FALSE(fs::exists(nd / "templates" / "c.json"));
  EXPECT_EQ(readFile(nd / "active_template.txt"), "a");
}

TEST_F(ConfigDirTest, EmptyOldFolderLeavesNewOneAbsent) {
  // An old folder with nothing in it gives nothing to copy, and the new folder is not created for
  // it.
  fs::create_directories(root_ / "Kestrum");
  kestrumConfigDir();
  EXPECT_FALSE(fs::exists(root_ / "ZerurIVU"));
}

TEST_F(ConfigDirTest, OldFolderThatIsALinkIsNotCopied) {
  writeFile(root_ / "real" / "f.txt", "x");
  fs::create_directory_symlink(root_ / "real", root_ / "Kestrum");
  kestrumConfigDir();
  EXPECT_FALSE(fs::exists(root_ / "ZerurIVU"));
}

TEST_F(ConfigDirTest, MigrateNeverReplacesExistingFiles) {
  // A copy that already ran part-way (another task got there first) keeps what is there.
  fs::path old = root_ / "old", nd = root_ / "new";
  writeFile(old / "a.txt", "old a");
  writeFile(old / "b.txt", "old b");
  migrateLegacyConfigDir(old.string(), nd.string());
  // One changed file and one deleted file expose both ways a second copy could act: overwriting
  // a.txt or bringing b.txt back.
  writeFile(nd / "a.txt", "mine");
  fs::remove(nd / "b.txt");
  // The new folder exists now, so nothing more happens.
  migrateLegacyConfigDir(old.string(), nd.string());
  EXPECT_EQ(readFile(nd / "a.txt"), "mine");
  EXPECT_FALSE(fs::exists(nd / "b.txt"));
  // Source and target are the same folder here, and its content must survive.
  migrateLegacyConfigDir(old.string(), old.string());
  EXPECT_EQ(readFile(old / "a.txt"), "old a");
}

TEST_F(ConfigDirTest, FallsBackToWorkingFolder) {
  ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  const char* home = std::getenv("HOME");
  // Copied before unsetenv, after which the old pointer may no longer be readable; later it is
  // only compared with null.
  std::string savedHome = home ? home : "";
  ::unsetenv("HOME");
  EXPECT_EQ(kestrumConfigDir(), "ZerurIVU");
  if (home) ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(ConfigDirTest, EnsureConfigDirIsPrivate) {
  fs::path dir = root_ / "deep" / "ZerurIVU";
  // The result is true on failure. This first call has to create the missing parent "deep" as well
  // and accept a trailing slash.
  ASSERT_FALSE(ensureConfigDir(dir.string() + "/"));
  EXPECT_EQ(permBits(dir), 0700u);
  EXPECT_FALSE(ensureConfigDir(dir.string()));
  writeFile(root_ / "file", "x");
  EXPECT_TRUE(ensureConfigDir((root_ / "file").string()));
}

TEST(AuditsDir, BesideTheExecutable) {
  std::string dir = auditsDir();
  EXPECT_EQ(fs::path(dir), fs::path(platform::executablePath()).parent_path() / "audits");
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST(AuditArtifact, WritesReplacesAndSkipsEmpty) {
  // The process id keeps parallel runs from sharing one artifact file.
  const std::string url = "https://example.com/artifact-test-" + std::to_string(::getpid());
  EXPECT_EQ(writeAuditArtifact("html", url, ".html", ""), "");

  std::string first = writeAuditArtifact("html", url, ".html", "<p>one</p>");
  fs::path want = fs::path(auditsDir()) / "artifacts" / "html" / (shortSHA256(url) + ".html");
  ASSERT_EQ(fs::path(first), want);
  std::string second = writeAuditArtifact("html", url, ".html", "<p>two</p>");
  EXPECT_EQ(second, first);
  EXPECT_EQ(readFile(want), "<p>two</p>");
  // The umask can only be read by setting it, so the lambda sets 0 and puts the old value straight
  // back. With a umask of 022 the expected mode is 0644, with 077 it is 0600.
  EXPECT_EQ(permBits(want) & 0777, 0644u & ~[] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }());
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(want.parent_path())) {
    if (e.path().filename().string().rfind(shortSHA256(url), 0) == 0) ++entries;
  }
  EXPECT_EQ(entries, 1u);  // no temporary files left behind
  fs::remove(want);

  // A blank URL still yields a file, with a 16-character name before the extension.
  std::string blank = writeAuditArtifact("rendered-html", "  ", ".html", "x");
  ASSERT_FALSE(blank.empty());
  EXPECT_EQ(fs::path(blank).parent_path().filename(), "rendered-html");
  EXPECT_EQ(fs::path(blank).stem().string().size(), 16u);
  fs::remove(blank);
}

}  // namespace
}  // namespace zv
