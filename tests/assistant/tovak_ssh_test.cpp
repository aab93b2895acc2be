#include "assistant/tovak_ssh.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/config_home.h"
#include "assistant/tovak_access.h"
#include "assistant/tovak_apply.h"
#include "support/ssh_server.h"

namespace zv {
namespace {

TEST(TovakSSHParse, FindTreeAndQuoting) {
  const std::string out =
      "d\t4096\t.\n"
      "f\t12\t./index.php\n"
      "d\t4096\t./css\n"
      "l\t7\t./current\n"
      "f\tx\t./a\tb.txt\n"
      "short\n";
  const std::vector<TovakFileEntry> want = {
      {"css", "dir", 4096}, {"a\tb.txt", "file", 0}, {"index.php", "file", 12}, {"current", "link", 7}};
  EXPECT_EQ(parseSSHFindTree(out), want);

  EXPECT_EQ(quoteTovakShellPath("/home/o'brien/www"), "'/home/o'\"'\"'brien/www'");
  EXPECT_EQ(quoteTovakShellPath(""), "'.'");
  EXPECT_EQ(quoteTovakShellPath("-rf"), "'./-rf'");
}

class TovakSSHTest : public testing_support::ConfigHomeTest {
 protected:
  TovakAccessProfile profile() const {
    TovakAccessProfile p;
    p.ID = "va_ssh";
    p.Kind = "ssh";
    p.Host = "127.0.0.1";
    p.Port = ssh_.port();
    p.Username = ssh_.user();
    p.PrivateKey = ssh_.clientKey();
    p.RootPath = ssh_.siteRoot() + "/www";
    return p;
  }
  void put(const std::string& rel, const std::string& bytes) {
    const std::string path = ssh_.siteRoot() + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string knownHosts() const { return readFile(tovakKnownHostsPath()); }
  test::SSHServer ssh_;
};

TEST_F(TovakSSHTest, KnownHostsTrustOnFirstTestAndAChangedKey) {
  ASSERT_TRUE(ssh_.ready()) << ssh_.log();
  put("www/index.php", "x");
  // A scan before any test is refused.
  EXPECT_EQ(scanTovakAccessProfile(1, 40, profile()).err.text(),
            "SSH-ключ сервера ещё не подтверждён. Сначала нажми «Проверить вход» в профиле доступа");

  const TovakTestOutcome t = testTovakAccessProfile(profile());
  ASSERT_TRUE(t.ok) << t.message;
  const std::string fp = ssh_.hostKeyFingerprint();
  ASSERT_FALSE(fp.empty());
  EXPECT_EQ(t.message, "SSH/SFTP вход подтверждён, найдено элементов: 1. Ключ сервера: " + fp);
  const std::string line = knownHosts();
  EXPECT_TRUE(line.starts_with("[127.0.0.1]:" + std::to_string(ssh_.port()) + " ssh-ed25519 AAAA")) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(permBits(tovakKnownHostsPath()), 0600u);
  EXPECT_TRUE(scanTovakAccessProfile(1, 40, profile()).ok());

  ASSERT_TRUE(ssh_.swapHostKey()) << ssh_.log();
  TovakAccessProfile withPassword = profile();
  withPassword.Secret = "never-sent";
  const TovakTestOutcome changed = testTovakAccessProfile(withPassword);
  EXPECT_FALSE(changed.ok);
  EXPECT_TRUE(changed.message.starts_with("SSH-ключ сервера изменился. Подключение заблокировано; проверь сервер вручную: "))
      << changed.message;
  EXPECT_EQ(knownHosts(), line);
  const std::string log = ssh_.log();
  EXPECT_EQ(log.find("Accepted publickey"), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed password"), std::string::npos) << log;
  EXPECT_EQ(log.find("userauth-request"), std::string::npos) << log;
}

class TovakSSHTrustedTest : public TovakSSHTest {
 protected:
  void SetUp() override {
    TovakSSHTest::SetUp();
    ASSERT_TRUE(ssh_.ready()) << ssh_.log();
    put("www/.keep", "");
    const TovakTestOutcome t = testTovakAccessProfile(profile());
    ASSERT_TRUE(t.ok) << t.message;
  }
};

TEST_F(TovakSSHTrustedTest, ScanLimitOrderAndRootsThatDoNotExist) {
  for (int i = 0; i < 30; ++i) put("www/f" + std::to_string(100 + i) + ".txt", "x");
  for (int i = 0; i < 15; ++i) put("www/d" + std::to_string(i) + "/a.txt", "x");
  Result<std::vector<TovakFileEntry>> scan = scanTovakAccessProfile(1, 40, profile());
  ASSERT_TRUE(scan.ok()) << scan.err.text();
  EXPECT_LE(scan.value.size(), 39u);
  bool seenFile = false;
  for (const TovakFileEntry& e : scan.value) {
    if (e.Type != "dir") seenFile = true;
    EXPECT_FALSE(seenFile && e.Type == "dir") << e.Path;
  }
  // A missing root runs nothing in the start folder.
  TovakAccessProfile missing = profile();
  missing.RootPath = ssh_.siteRoot() + "/nowhere";
  EXPECT_TRUE(scanTovakAccessProfile(1, 40, missing).err.text().starts_with("SSH list failed: ")) ;
  EXPECT_TRUE(readTovakAccessFile("index.php", missing).err.text().starts_with("SSH read failed: "));

  // A root holding a quote reaches the shell as one argument.
  put("o'brien/www/index.php", "quoted");
  TovakAccessProfile quoted = profile();
  quoted.RootPath = ssh_.siteRoot() + "/o'brien/www";
  Result<std::optional<TovakFilePreview>> read = readTovakAccessFile("index.php", quoted);
  ASSERT_TRUE(read.ok()) << read.err.text();
  EXPECT_EQ(read.value->Content, "quoted");
}

TEST_F(TovakSSHTrustedTest, ReadsLimitsLinksAndNoise) {
  put("www/big.txt", std::string(200000, 'b'));
  Result<TovakRemoteFile> big = readTovakSSHFile("big.txt", profile());
  ASSERT_TRUE(big.ok()) << big.err.text();
  EXPECT_EQ(big.value.bytes.size(), 98304u);
  EXPECT_EQ(big.value.size, 200000);

  EXPECT_EQ(readTovakSSHFile("nothing.txt", profile()).err.text(), "файл не найден или это не обычный файл");
  put("secret.txt", "outside the root");
  std::filesystem::create_symlink(ssh_.siteRoot() + "/secret.txt", ssh_.siteRoot() + "/www/link.txt");
  EXPECT_EQ(readTovakSSHFile("link.txt", profile()).err.text(), "путь должен оставаться внутри root path");
  EXPECT_EQ(writeTovakSSHFile("link.txt", "x", profile()).err.text(), "путь должен оставаться внутри root path");
  EXPECT_EQ(test::readWholeFile(ssh_.siteRoot() + "/secret.txt"), "outside the root");

  put("www/-dash.txt", "dash");
  Result<TovakRemoteFile> dash = readTovakSSHFile("-dash.txt", profile());
  ASSERT_TRUE(dash.ok()) << dash.err.text();
  EXPECT_EQ(dash.value.bytes, "dash");
}

TEST_F(TovakSSHTrustedTest, KeysPassphrasesAndTheirOrder) {
  put("www/index.php", "k");
  TovakAccessProfile enc = profile();
  enc.PrivateKey = ssh_.encryptedKey();
  EXPECT_TRUE(readTovakSSHFile("index.php", enc).err.text().starts_with("SSH private key: "));
  enc.Passphrase = "pass-phrase";
  EXPECT_TRUE(readTovakSSHFile("index.php", enc).ok());

  TovakAccessProfile refused = profile();
  refused.PrivateKey = ssh_.foreignKey();
  refused.Secret = "wrong-password";
  EXPECT_FALSE(readTovakSSHFile("index.php", refused).ok());
  const std::string log = ssh_.log();
  const size_t key = log.rfind("Failed publickey for " + ssh_.user());
  const size_t pass = log.rfind("Failed password");
  ASSERT_NE(key, std::string::npos) << log;
  ASSERT_NE(pass, std::string::npos) << log;
  EXPECT_LT(key, pass);

  TovakAccessProfile none = profile();
  none.PrivateKey.clear();
  EXPECT_EQ(readTovakSSHFile("index.php", none).err.text(), "укажи SSH пароль или private key");
  TovakAccessProfile badHost = profile();
  badHost.Host = "127.0.0.1,*";
  EXPECT_FALSE(readTovakSSHFile("index.php", badHost).ok());
  EXPECT_EQ(knownHosts().find('*'), std::string::npos);
}

TEST_F(TovakSSHTrustedTest, WriteKeepsTheModeAndRestoreBringsTheBackupBack) {
  put("www/index.php", "<?php old\n");
  ::chmod((ssh_.siteRoot() + "/www/index.php").c_str(), 0640);
  Result<std::string> backup = writeTovakSSHFile("index.php", "<?php new\n", profile());
  ASSERT_TRUE(backup.ok()) << backup.err.text();
  EXPECT_TRUE(backup.value.starts_with(".zerurivu_backup_index.php_")) << backup.value;
  EXPECT_EQ(test::readWholeFile(ssh_.siteRoot() + "/www/index.php"), "<?php new\n");
  EXPECT_EQ(permBits(ssh_.siteRoot() + "/www/index.php"), 0640u);
  EXPECT_EQ(test::readWholeFile(ssh_.siteRoot() + "/www/" + backup.value), "<?php old\n");
  ASSERT_FALSE(restoreTovakSSHFile("index.php", backup.value, profile()));
  EXPECT_EQ(test::readWholeFile(ssh_.siteRoot() + "/www/index.php"), "<?php old\n");
  EXPECT_TRUE(restoreTovakSSHFile("index.php", "missing.bak", profile()).text().starts_with("SSH rollback failed: "));
  EXPECT_EQ(writeTovakSSHFile("nothing.php", "x", profile()).err.text().substr(0, 18), "SSH write failed: ");
}

}  // namespace
}  // namespace zv
