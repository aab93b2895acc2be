/*
 * Exercises the FTP client on three levels: parsing of single replies and listings, whole
 * operations against a scripted fixture that can be told to misbehave, and the same operations
 * against a real server working on a directory tree. Each operation gets an access profile that
 * points at the server's port on loopback. The fixture tests then look at the error text, the
 * recorded commands and the files left behind, so that rollback is judged by its result on the
 * server. A write returns a backup path, which the restore tests pass back in. Timeouts are set
 * outside the calls they affect, so tests that shorten them put the defaults back.
 */
#include "assistant/tovak_ftp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>

#include "support/config_home.h"
#include "assistant/tovak_access.h"
#include "assistant/tovak_apply.h"
#include "support/ftp_fixture.h"
#include "support/ftp_server.h"

namespace zv {
namespace {

// The root defaults to "." so that fixture paths need no prefix; tests that check the joining of
// root and file name pass "www" instead.
TovakAccessProfile fixtureProfile(int port, std::string root = ".") {
  TovakAccessProfile p;
  p.ID = "va_ftp";
  p.Kind = "ftp";
  p.Host = "127.0.0.1";
  p.Port = port;
  p.Username = "site";
  p.Secret = "secret-pass";
  p.RootPath = std::move(root);
  return p;
}

TEST(TovakFTPParse, PASVReplies) {
  // The last two numbers are the high and low byte of the port: 195 * 256 + 80 = 50000.
  Result<TovakPASVAddress> ok = parsePASV("Entering Passive Mode (192,168,1,10,195,80).");
  ASSERT_TRUE(ok.ok()) << ok.err.text();
  EXPECT_EQ(ok.value.host, "192.168.1.10");
  EXPECT_EQ(ok.value.port, 50000);

  struct Case {
    const char* reply;
    const char* error;
  };
  // The first two replies have no usable pair of parentheses, the second because its only ")"
  // stands before the "(", and fail as unparsable. The others have a pair but bad contents: five
  // numbers instead of six, 256 and -1 outside a byte, and port 0 * 256 + 0 = 0.
  const Case cases[] = {
      {"Entering Passive Mode 1,2,3,4,5,6", "FTP PASV parse failed: Entering Passive Mode 1,2,3,4,5,6"},
      {"x ) (1,2,3,4,5,6", "FTP PASV parse failed: x ) (1,2,3,4,5,6"},
      {"(1,2,3,4,5)", "FTP PASV bad address: (1,2,3,4,5)"},
      {"(1,2,3,4,256,1)", "FTP PASV bad address: (1,2,3,4,256,1)"},
      {"(1,2,3,-1,1,1)", "FTP PASV bad address: (1,2,3,-1,1,1)"},
      {"(1,2,3,4,0,0)", "FTP PASV bad address: (1,2,3,4,0,0)"},
  };
  for (const Case& c : cases) {
    Result<TovakPASVAddress> r = parsePASV(c.reply);
    EXPECT_EQ(r.err.text(), c.error) << c.reply;
  }
  EXPECT_FALSE(parsePASV("(1,2,x,4,5,6)").ok());
}

TEST(TovakFTPParse, UnixListingLines) {
  // The "total" line, the "." and ".." entries and the DOS line must vanish. The rest cover a run
  // of spaces in a name, a link whose target has to be cut off, and a size that is not a number.
  const std::vector<std::string> lines = {
      "total 12",
      "drwxr-xr-x 2 user group 4096 Jan 1 12:00 my  docs",
      "lrwxrwxrwx 1 u g 11 Jan 1 12:00 current -> releases/5",
      "-rw-r--r-- 1 u g abc Jan 1 12:00 index.php",
      "drwxr-xr-x 2 u g 4096 Jan 1 12:00 .",
      "drwxr-xr-x 2 u g 4096 Jan 1 12:00 ..",
      "01-01-24  12:00PM       <DIR>          dos",
  };
  // The base path is normalised before it is joined: the leading backslash and the trailing slash
  // go, so entries start with "www/". The two spaces in "my  docs" come out as one, and the size
  // "abc" becomes 0.
  const std::vector<TovakFileEntry> got = parseFTPList(lines, "\\www/");
  const std::vector<TovakFileEntry> want = {
      {"www/my docs", "dir", 4096}, {"www/current", "link", 11}, {"www/index.php", "file", 0}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(parseFTPList({"01-01-24  12:00PM       <DIR>          dos", "01-01-24  12:00PM 12 a.txt"}, "").empty());
}

class TovakFTPFixtureTest : public testing_support::ConfigHomeTest {
 protected:
  test::FTPFixture ftp_;
};

TEST_F(TovakFTPFixtureTest, DataGoesToTheControlPeerWhateverPASVNames) {
  // The address in the PASV reply differs from the loopback host of the profile. A client that
  // followed it would not reach the fixture, and the count of data connections below would not add
  // up.
  ftp_.setPASVAddress("10,255,0,1");
  ftp_.setListing("", {"-rw-r--r-- 1 u g 5 Jan 1 12:00 b.txt", "drwxr-xr-x 2 u g 0 Jan 1 12:00 a"});
  ftp_.setListing("a", {"-rw-r--r-- 1 u g 3 Jan 1 12:00 inner.txt"});
  Result<std::vector<TovakFileEntry>> scan = scanTovakFTP(2, 40, fixtureProfile(ftp_.port()));
  ASSERT_TRUE(scan.ok()) << scan.err.text();
  // The server lists b.txt before a, so this order also checks that the result is sorted by path.
  const std::vector<TovakFileEntry> want = {{"a", "dir", 0}, {"a/inner.txt", "file", 3}, {"b.txt", "file", 5}};
  EXPECT_EQ(scan.value, want);
  // One data connection per listed directory: the root and "a".
  EXPECT_EQ(ftp_.dataConnections(), 2);
  // The log is filled on the server's side, so QUIT has to be waited for before cmds.back() can be
  // relied on.
  ASSERT_TRUE(ftp_.waitForCommand("QUIT"));
  const std::vector<std::string> cmds = ftp_.commands();
  ASSERT_GE(cmds.size(), 4u);
  EXPECT_EQ(cmds[0], "USER site");
  EXPECT_EQ(cmds[1], "PASS secret-pass");
  EXPECT_EQ(cmds[2], "TYPE I");
  EXPECT_EQ(cmds.back(), "QUIT");
}

TEST_F(TovakFTPFixtureTest, ReplyErrorsAndTheIgnoredTypeReply) {
  // The refused TYPE does not end the session: the scan gets as far as PASV, and that failure is
  // the one reported.
  ftp_.override("TYPE", "504 no binary here");
  ftp_.override("PASV", "227 Entering Passive Mode 1,2,3");
  Result<std::vector<TovakFileEntry>> scan = scanTovakFTP(1, 40, fixtureProfile(ftp_.port()));
  EXPECT_EQ(scan.err.text(), "FTP PASV parse failed: Entering Passive Mode 1,2,3");

  // Login precedes TYPE and PASV, so this error comes first whatever was set above. The reply code
  // stays in the text here, while the PASV parse error leaves out its 227.
  ftp_.override("PASS", "530 Login incorrect.");
  scan = scanTovakFTP(1, 40, fixtureProfile(ftp_.port()));
  EXPECT_EQ(scan.err.text(), "530 Login incorrect.");
}

TEST_F(TovakFTPFixtureTest, ADOSListingGivesAnEmptyTree) {
  ftp_.setListing("", {"01-01-24  12:00PM       <DIR>          site", "01-01-24  12:00PM   120 index.htm"});
  // Lines in DOS format are skipped, not treated as errors, so the login still counts as confirmed
  // with 0 items.
  TovakTestOutcome t = testTovakAccessProfile(fixtureProfile(ftp_.port()));
  EXPECT_TRUE(t.ok);
  EXPECT_EQ(t.message, "FTP вход подтверждён, найдено элементов: 0");
}

TEST_F(TovakFTPFixtureTest, ControlCharactersAreRefusedBeforeConnecting) {
  TovakAccessProfile p = fixtureProfile(ftp_.port());
  // Sent as it stands, the line break would end the USER command and make the rest a DELE command
  // of its own. The empty command log shows that the check comes before any traffic.
  p.Username = "site\r\nDELE index.php";
  EXPECT_EQ(scanTovakFTP(1, 40, p).err.text(), "FTP логин и пароль не должны содержать управляющие символы");
  EXPECT_TRUE(ftp_.commands().empty());
  // A file name from a listing or a root with a line break never reaches the server either.
  p = fixtureProfile(ftp_.port(), "www\rDELE x");
  Result<std::vector<TovakFileEntry>> scan = scanTovakFTP(1, 40, p);
  EXPECT_FALSE(scan.ok());
  for (const std::string& c : ftp_.commands()) EXPECT_EQ(c.find("DELE"), std::string::npos) << c;
}

TEST_F(TovakFTPFixtureTest, ReadLimitsAndSize) {
  // 3 MiB is above the 2048 KB limit. With a working SIZE the file is refused on its announced
  // size, so no RETR may appear in the log.
  ftp_.putFile("big.txt", std::string(3 * 1024 * 1024, 'a'));
  Result<TovakRemoteFile> r = readTovakFTPFile("big.txt", fixtureProfile(ftp_.port()));
  EXPECT_EQ(r.err.text(), "FTP preview ограничен файлами до 2048 KB");
  for (const std::string& c : ftp_.commands()) EXPECT_FALSE(c.starts_with("RETR")) << c;

  // Without SIZE the size stays 0 and the transfer stops after 2 MiB and one byte.
  ftp_.override("SIZE", "502 Command not implemented.");
  r = readTovakFTPFile("big.txt", fixtureProfile(ftp_.port()));
  EXPECT_EQ(r.err.text(), "FTP preview ограничен файлами до 2048 KB");

  ftp_.putFile("www/small.txt", "hello");
  // The name is relative to the profile's root, so "small.txt" is read as "www/small.txt".
  r = readTovakFTPFile("small.txt", fixtureProfile(ftp_.port(), "www"));
  ASSERT_TRUE(r.ok()) << r.err.text();
  EXPECT_EQ(r.value.bytes, "hello");
  // SIZE is still overridden, so the size is unknown although five bytes arrived; callers can't
  // take 0 to mean an empty file.
  EXPECT_EQ(r.value.size, 0);
}

TEST_F(TovakFTPFixtureTest, WritingAMissingFileUndoesItsTemporaryFile) {
  // The new content is uploaded under a temporary name before the target is touched. The rename of
  // the missing target then fails, and the upload has to be deleted again.
  Result<std::string> w = writeTovakFTPFile("missing.php", "<?php", fixtureProfile(ftp_.port()));
  EXPECT_EQ(w.err.text(), "550 no such file");
  std::vector<std::string> steps;
  for (const std::string& c : ftp_.commands()) {
    if (c.starts_with("STOR") || c.starts_with("RNFR") || c.starts_with("DELE")) steps.push_back(c.substr(0, 4));
  }
  // Only the command words are compared, because the temporary name ends in a part that the test
  // can't predict.
  EXPECT_EQ(steps, (std::vector<std::string>{"STOR", "RNFR", "DELE"}));
  const std::vector<std::string> cmds = ftp_.commands();
  std::string stored;
  for (const std::string& c : cmds) {
    if (c.starts_with("STOR ")) stored = c.substr(5);
  }
  EXPECT_TRUE(stored.starts_with(".zerurivu_tmp_missing.php_")) << stored;
  EXPECT_FALSE(ftp_.file(stored).has_value());
}

TEST_F(TovakFTPFixtureTest, WriteAndRestoreUndoTheirOwnSteps) {
  ftp_.putFile("www/index.php", "old");
  // The second rename fails: the backup goes back to the target, the temporary file is deleted.
  ftp_.override("RNTO", "553 not allowed", 2);
  // The first RNTO moves index.php to the backup name, the second would move the upload into
  // place. As that one fails, a further rename has to bring "old" back.
  Result<std::string> w = writeTovakFTPFile("index.php", "new", fixtureProfile(ftp_.port(), "www"));
  EXPECT_EQ(w.err.text(), "553 not allowed");
  EXPECT_EQ(ftp_.file("www/index.php"), "old");

  // DELE answered 550 counts as done.
  ftp_.override("DELE", "550 already gone");
  w = writeTovakFTPFile("index.php", "new", fixtureProfile(ftp_.port(), "www"));
  ASSERT_TRUE(w.ok()) << w.err.text();
  // The returned path includes the root "www", unlike the file name passed in. It is used
  // unchanged for the fixture's lookup and for the restore.
  EXPECT_TRUE(w.value.starts_with("www/.zerurivu_backup_index.php_")) << w.value;
  EXPECT_EQ(ftp_.file("www/index.php"), "new");
  EXPECT_EQ(ftp_.file(w.value), "old");

  struct Step {
    const char* word;
    int nth;
    std::string reply;
    std::string error;
  };
  // Each rollback step failing in turn (counted from the next use of the command).
  const Step steps[] = {
      {"RETR", 1, "550 gone", "FTP rollback read backup: 550 gone"},
      {"STOR", 1, "452 full", "FTP rollback stage backup: 452 full"},
      {"RNFR", 1, "550 locked", "FTP rollback preserve current file: 550 locked"},
      {"RNTO", 2, "553 refused", "FTP rollback restore backup: 553 refused"},
  };
  // An override is used up by the failure it causes; otherwise the RETR error would keep hiding
  // the later steps. Each failure has to leave "new" in place, even the second RNTO, which comes
  // after the current file was moved aside.
  for (const Step& s : steps) {
    ftp_.override(s.word, s.reply, s.nth);
    EXPECT_EQ(restoreTovakFTPFile("index.php", w.value, fixtureProfile(ftp_.port(), "www")).text(), s.error) << s.word;
    EXPECT_EQ(ftp_.file("www/index.php"), "new") << s.word;
  }
  // The call returns an Error that tests false on success, hence ASSERT_FALSE.
  ASSERT_FALSE(restoreTovakFTPFile("index.php", w.value, fixtureProfile(ftp_.port(), "www")));
  EXPECT_EQ(ftp_.file("www/index.php"), "old");
  EXPECT_EQ(ftp_.file(w.value), "old");  // the backup stays
  // A path of nothing but spaces counts as empty and is refused.
  EXPECT_EQ(restoreTovakFTPFile("index.php", "  ", fixtureProfile(ftp_.port(), "www")).text(), "FTP backup path is empty");
}

TEST_F(TovakFTPFixtureTest, ASilentServerFailsInsteadOfHanging) {
  setTovakFTPTimeouts({std::chrono::milliseconds(20000), std::chrono::milliseconds(300)});
  // An empty reply keeps the fixture silent after PASS, so only the client's own timeout can end
  // the scan.
  ftp_.override("PASS", "");
  Result<std::vector<TovakFileEntry>> scan = scanTovakFTP(1, 40, fixtureProfile(ftp_.port()));
  // Reset before the check, so that the short limits don't leak into later tests.
  setTovakFTPTimeouts({});
  EXPECT_EQ(scan.err.text(), "read: i/o timeout");
}

namespace {

// A reply of `lines` lines with the code, as a dripping server sends it.
std::string longReply(const std::string& code, int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += code + "-line " + std::to_string(i) + "\n";
  return text + code + " end";
}

}  // namespace

// A server that drips a reply, or a listing, one line every 0.1 s (each line well within the
// silence limit) is cut off by the overall limits of a reply and of a transfer.
TEST_F(TovakFTPFixtureTest, ADrippingServerIsCutOffByTheOverallLimits) {
  TovakFTPTimeouts t;
  t.idle = std::chrono::milliseconds(1000);
  // 200 lines at 100 ms each take about 20 s. That is far beyond 800 ms, while the 1000 ms idle
  // limit is never reached between two lines.
  t.reply = std::chrono::milliseconds(800);
  t.transfer = std::chrono::milliseconds(800);
  setTovakFTPTimeouts(t);
  ftp_.setDrip(std::chrono::milliseconds(100));
  // Returns the error together with the time taken, measured on the steady clock so that changes
  // of the system time don't matter.
  auto timed = [](auto fn) {
    const auto t0 = std::chrono::steady_clock::now();
    Error e = fn();
    return std::make_pair(e, std::chrono::steady_clock::now() - t0);
  };

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<Error()> run;
  };
  const TovakAccessProfile profile = fixtureProfile(ftp_.port(), "www");
  // The order matters because the cases share one fixture: the second has to put a short greeting
  // back, or its write would time out on the greeting and never reach STOR.
  const std::vector<Case> cases = {
      {"greeting", [&] { ftp_.setGreeting(longReply("220", 200)); },
       [&] { return scanTovakFTP(1, 40, profile).err; }},
      {"STOR reply", [&] { ftp_.setGreeting("220 ok"); ftp_.override("STOR", longReply("150", 200)); },
       [&] { return writeTovakFTPFile("index.php", "new", profile).err; }},
      {"listing", [&] {
         std::vector<std::string> lines;
         for (int i = 0; i < 200; ++i) lines.push_back("-rw-r--r-- 1 u g 3 Jan 1 00:00 f" + std::to_string(i));
         ftp_.setListing("www", lines);
       },
       [&] { return scanTovakFTP(1, 40, profile).err; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto [err, took] = timed(c.run);
    EXPECT_EQ(err.text(), "read: i/o timeout");
    // Well above the 800 ms limits to allow for a slow machine, yet well below the 20 s of a full
    // drip.
    EXPECT_LT(took, std::chrono::seconds(5));
  }
  setTovakFTPTimeouts({});
}

// Runs against a server with real files, so results can be checked on disk and not only through
// the protocol.
class TovakFTPServerTest : public testing_support::ConfigHomeTest {
 protected:
  TovakAccessProfile profile() const {
    TovakAccessProfile p;
    p.ID = "va_real";
    p.Kind = "ftp";
    p.Host = "127.0.0.1";
    p.Port = ftp_.port();
    p.Username = ftp_.user();
    p.Secret = ftp_.password();
    p.RootPath = "www";
    return p;
  }
  // Takes a path relative to the server's site root, not to the profile's "www", so files can also
  // be placed outside the profile's root. The binary mode keeps line ends as given.
  void put(const std::string& rel, const std::string& bytes) {
    const std::string path = ftp_.siteRoot() + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  test::FTPServer ftp_;
};

TEST_F(TovakFTPServerTest, ScanReadWriteAndRestoreOnARealServer) {
  ASSERT_TRUE(ftp_.ready()) << ftp_.log();
  put("www/index.php", "<?php echo 1;\n");
  put("www/css/site.css", "body{}\n");
  put("www/css/deep/x.css", "a{}\n");
  put("outside.txt", "not in root");

  // Depth 2 covers the root and css: css/deep is listed as an entry, but x.css inside it is not.
  // The limit of 0 does not mean "no entries", as all four come back.
  Result<std::vector<TovakFileEntry>> scan = scanTovakAccessProfile(2, 0, profile());
  ASSERT_TRUE(scan.ok()) << scan.err.text();
  std::vector<std::string> paths;
  for (const TovakFileEntry& e : scan.value) paths.push_back(e.Type + ":" + e.Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"dir:css", "dir:css/deep", "file:css/site.css", "file:index.php"}));

  Result<std::optional<TovakFilePreview>> read = readTovakAccessFile("index.php", profile());
  ASSERT_TRUE(read.ok()) << read.err.text();
  ASSERT_TRUE(read.value);
  EXPECT_EQ(read.value->Content, "<?php echo 1;\n");
  EXPECT_EQ(read.value->Size, 14);
  // The file exists next to "www", so the read has to fail because of the path and not because
  // nothing is there.
  EXPECT_EQ(readTovakAccessFile("../outside.txt", profile()).err.text().empty(), false);

  Result<std::string> backup = writeTovakAccessFile("index.php", "<?php echo 2;\r\n", profile());
  ASSERT_TRUE(backup.ok()) << backup.err.text();
  // The content was passed with CRLF and lands on disk with LF.
  EXPECT_EQ(test::readWholeFile(ftp_.siteRoot() + "/www/index.php"), "<?php echo 2;\n");
  EXPECT_EQ(test::readWholeFile(ftp_.siteRoot() + "/" + backup.value), "<?php echo 1;\n");
  ASSERT_FALSE(restoreTovakAccessFile("index.php", backup.value, profile()));
  EXPECT_EQ(test::readWholeFile(ftp_.siteRoot() + "/www/index.php"), "<?php echo 1;\n");
  // The restore works from a copy, so the same backup can be used again.
  EXPECT_TRUE(std::filesystem::exists(ftp_.siteRoot() + "/" + backup.value));
}

// A file name of 240 bytes (the file system takes 255) gets backup, temporary and rollback
// names that the server takes too: the write and its undo work as for a short name.
TEST_F(TovakFTPServerTest, ALongFileNameIsWrittenAndRestored) {
  ASSERT_TRUE(ftp_.ready()) << ftp_.log();
  // 236 + 4 = 240 bytes. The prefix ".zerurivu_backup_" alone adds 17, which makes 257 and goes
  // over 255, so the name has to be shortened inside the generated ones.
  const std::string name = std::string(236, 'n') + ".php";
  put("www/" + name, "old\n");
  Result<std::string> backup = writeTovakAccessFile(name, "new\n", profile());
  ASSERT_TRUE(backup.ok()) << backup.err.text();
  EXPECT_EQ(test::readWholeFile(ftp_.siteRoot() + "/www/" + name), "new\n");
  EXPECT_EQ(test::readWholeFile(ftp_.siteRoot() + "/" + backup.value), "old\n");
  ASSERT_FALSE(restoreTovakAccessFile(name, backup.value, profile()));
  EXPECT_EQ(test::readWholeFile(ftp_.siteRoot() + "/www/" + name), "old\n");
}

}  // namespace
}  // namespace zv
