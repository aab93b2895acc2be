#include "assistant/tovak_access.h"

#include <gtest/gtest.h>

#include "support/config_home.h"
#include "base/utf8.h"
#include "support/loopback_server.h"

namespace zv {
namespace {

TEST(TovakAccessPreview, BinaryByNameAndBySniffing) {
  EXPECT_TRUE(looksBinaryTovakPath("img/Logo.PNG"));
  EXPECT_TRUE(looksBinaryTovakPath(" archive.tar.GZ "));
  EXPECT_FALSE(looksBinaryTovakPath("Makefile"));
  EXPECT_FALSE(looksBinaryTovakPath(".env"));
  EXPECT_FALSE(looksBinaryTovakPath("dir.zip/readme"));

  std::string text(4096, 'a');
  for (int i = 0; i < 512; ++i) text[i * 8] = '\x01';
  EXPECT_FALSE(buildTovakFilePreview("va", "a.txt", "", 0, text).Binary);
  text[1] = '\x02';
  const TovakFilePreview bin = buildTovakFilePreview("va", "a.txt", "", 0, text);
  EXPECT_TRUE(bin.Binary);
  EXPECT_EQ(bin.Summary, "Файл выглядит бинарным. Preview скрыт.");
  EXPECT_TRUE(bin.Content.empty());

  std::string nul(5000, 'a');
  nul[4095] = '\0';
  EXPECT_TRUE(buildTovakFilePreview("va", "a.txt", "", 0, nul).Binary);
  nul[4095] = 'a';
  nul[4096] = '\0';
  EXPECT_FALSE(buildTovakFilePreview("va", "a.txt", "", 0, nul).Binary);
}

TEST(TovakAccessPreview, TextLinesTruncationAndInvalidBytes) {
  const TovakFilePreview empty = buildTovakFilePreview("va", "/\\e.txt/", "", 0, "");
  EXPECT_EQ(empty.Path, "e.txt");
  EXPECT_EQ(empty.Type, "file");
  EXPECT_EQ(empty.Summary, "Файл пустой или не содержит текстового preview.");
  EXPECT_EQ(empty.LineCount, 0);
  EXPECT_FALSE(empty.Truncated);

  const TovakFilePreview three = buildTovakFilePreview("va", "t.txt", "file", 0, "a\r\nb\rc\n");
  EXPECT_EQ(three.Content, "a\nb\nc\n");
  EXPECT_EQ(three.LineCount, 4);
  EXPECT_EQ(three.Summary, "Файл прочитан: 4 строк.");

  std::string long20k;
  for (int i = 0; i < 20000; ++i) long20k += "я";
  const TovakFilePreview cut = buildTovakFilePreview("va", "t.txt", "file", 0, long20k);
  EXPECT_TRUE(cut.Truncated);
  EXPECT_EQ(cut.CharCount, 16015);
  EXPECT_TRUE(cut.Content.ends_with("\n...[truncated]"));
  EXPECT_EQ(cut.Summary, "Показан укороченный preview: 40000 байт.");
  EXPECT_EQ(buildTovakFilePreview("va", "t.txt", "file", 200000, "abc").Summary,
            "Показан фрагмент файла: 3 из 200000 байт.");

  // A run of invalid bytes becomes one replacement character.
  EXPECT_EQ(tovakValidText("a\xff\xfe\xfd" "b\xc3"), "a\xef\xbf\xbd" "b\xef\xbf\xbd");
  EXPECT_EQ(buildTovakFilePreview("va", "t.txt", "file", 0, "x\xff\xffy").Content, "x\xef\xbf\xbdy");
}

class TovakWordPressTest : public testing_support::ConfigHomeTest {
 protected:
  void SetUp() override {
    ConfigHomeTest::SetUp();
    site_.server.Get("/wp-json/wp/v2/users/me", [this](const httplib::Request& req, httplib::Response& res) {
      auth_ = req.get_header_value("Authorization");
      accept_ = req.get_header_value("Accept");
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    other_.server.Get("/landing", [this](const httplib::Request& req, httplib::Response& res) {
      otherSawAuth_ = req.has_header("Authorization");
      res.set_content(R"({"id":1,"slug":"elsewhere"})", "application/json");
    });
    site_.server.Get("/moved/wp-json/wp/v2/users/me", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", redirectTo_);
    });
    site_.start();
    other_.start();
  }
  TovakAccessProfile profile(const std::string& path = "/") const {
    TovakAccessProfile p;
    p.Kind = "wordpress";
    p.SiteURL = site_.url(path);
    p.Username = "editor";
    p.Secret = "abcd efgh ijkl";
    return p;
  }
  test::LoopbackServer site_;
  // Another host name for the same loopback address: localhost against 127.0.0.1.
  test::LoopbackServer other_;
  int status_ = 200;
  std::string body_;
  std::string auth_, accept_;
  bool otherSawAuth_ = false;
  std::string redirectTo_;
};

TEST_F(TovakWordPressTest, LoginAnswers) {
  body_ = R"({"id":1})";
  TovakTestOutcome ok = testTovakAccessProfile(profile());
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.message, "WordPress вход подтверждён: editor");
  EXPECT_EQ(auth_, "Basic ZWRpdG9yOmFiY2QgZWZnaCBpamts");
  EXPECT_EQ(accept_, "application/json");

  body_ = R"({"id":1,"name":"","slug":"chief"})";
  EXPECT_EQ(testTovakWordPressAccess(profile()).message, "WordPress вход подтверждён: chief");

  status_ = 401;
  body_ = "  " + std::string(300, 'e') + "  ";
  TovakTestOutcome denied = testTovakWordPressAccess(profile());
  EXPECT_FALSE(denied.ok);
  EXPECT_EQ(denied.message, "WordPress REST HTTP 401: " + std::string(220, 'e') + "...");

  TovakAccessProfile missing = profile();
  missing.Secret.clear();
  EXPECT_EQ(testTovakWordPressAccess(missing).message, "Укажи URL сайта, логин и Application Password WordPress.");
}

TEST_F(TovakWordPressTest, NoCredentialsFollowARedirectToAnotherHost) {
  TovakAccessProfile p = profile("/moved");
  std::string other = other_.url("/landing");
  ASSERT_NE(other.find("127.0.0.1"), std::string::npos);
  // The redirect names "localhost": another host than the profile's 127.0.0.1.
  other.replace(other.find("127.0.0.1"), 9, "localhost");
  redirectTo_ = other;
  TovakTestOutcome t = testTovakWordPressAccess(p);
  EXPECT_TRUE(t.ok) << t.message;
  EXPECT_EQ(t.message, "WordPress вход подтверждён: elsewhere");
  EXPECT_FALSE(otherSawAuth_);
}

TEST(TovakAccessDispatch, KindsThatReadNoFiles) {
  TovakAccessProfile wp;
  wp.Kind = "wordpress";
  wp.SiteURL = "https://blog.example";
  EXPECT_EQ(scanTovakAccessProfile(0, 0, wp).err.text(), "для структуры файлов поддержаны FTP и SFTP/SSH");
  EXPECT_EQ(readTovakAccessFile("index.php", wp).err.text(), "чтение файлов поддержано для FTP и SFTP/SSH");
  TovakAccessProfile other;
  other.Kind = "webdav";
  other.Host = "h";
  EXPECT_EQ(testTovakAccessProfile(other).message, "Поддержаны FTP, SFTP/SSH и WordPress REST.");
  EXPECT_EQ(scanTovakAccessProfile(0, 0, other).err.text(), "для структуры файлов поддержаны FTP и SFTP/SSH");

  TovakAccessProfile ftp;
  ftp.Kind = "ftp";
  ftp.Host = "127.0.0.1";
  ftp.Username = "u";
  ftp.Secret = "p";
  ftp.Tree = {{"img", "dir", 0}, {"img/logo.png", "file", 77}};
  EXPECT_EQ(readTovakAccessFile("img", ftp).err.text(), "укажи файл, а не папку");
  Result<std::optional<TovakFilePreview>> logo = readTovakAccessFile("img/logo.png", ftp);
  ASSERT_TRUE(logo.ok());
  EXPECT_TRUE(logo.value->Binary);
  EXPECT_EQ(logo.value->Size, 77);
  EXPECT_EQ(logo.value->Summary, "Похоже на бинарный файл. Preview скрыт.");
}

}  // namespace
}  // namespace zv
