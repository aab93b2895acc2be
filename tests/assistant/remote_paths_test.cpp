#include "assistant/remote_paths.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>
#include <string>

#include "base/utf8.h"

namespace zv {
namespace {

const std::string kOutside = "путь выходит за пределы root path";
const std::string kInside = "путь должен оставаться внутри root path";
const std::string kRelative = "укажи путь относительно root path";
const std::string kFile = "укажи путь к файлу";
const std::string kSpecific = "укажи путь к конкретному файлу";
const std::string kControl = "путь содержит недопустимые управляющие символы";

struct ResolveCase {
  std::string root;
  std::string requested;
  std::string path;   // expected relative path, or empty
  std::string error;  // expected refusal, or empty
};

TEST(ResolveTovakRemotePathTest, Table) {
  const std::vector<ResolveCase> cases = {
      {"/var/www", "/var/www/index.php", "index.php", ""},
      {"/var/www", "/var/www", "", kSpecific},
      {"/var/www", "/var/www/", "", kSpecific},
      {"/var/www/", "/var/www/a/../b.php", "b.php", ""},
      {"/var/www", "/var/wwwx/a.php", "", kInside},
      {"/var/www", "/etc/hosts", "", kInside},
      {"/var/www", "/etc/passwd", "", kInside},
      {"/var/www", "../x", "", kOutside},
      {"/var/www", "..", "", kOutside},
      {"/var/www", "a/../../x", "", kOutside},
      {"/var/www", "a\\b//./c.php", "a/b/c.php", ""},
      {"/var/www", "\\..\\..\\x", "", kInside},
      {"/var/www", "%2e%2e/x", "%2e%2e/x", ""},
      {"/var/www", "./-x.php", "-x.php", ""},
      {"/var/www", "a\rb", "", kControl},
      {"/var/www", "a\nb", "", kControl},
      {"/var/www", std::string("a\0b", 3), "", kControl},
      {"/var/www", "", "", kFile},
      {"/var/www", "   ", "", kFile},
      {"/var/www", ".", "", kFile},
      {"/var/www", "/", "", kFile},
      {"/var/www", "  /var/www/css/site.css  ", "css/site.css", ""},
      {".", "css/site.css", "css/site.css", ""},
      {"/", "css/site.css", "css/site.css", ""},
      {"", "css/site.css", "css/site.css", ""},
      {".", "/css/site.css", "", kRelative},
      {"/", "/css/site.css", "", kRelative},
      {".", "..", "", kOutside},
      {".", "a/../../x", "", kOutside},
      {".", "/etc/passwd", "", kRelative},
      {".", "\\..\\..\\x", "", kRelative},
      {".", "%2e%2e/x", "%2e%2e/x", ""},
      {".", "./-x.php", "-x.php", ""},
      {".", "a/..", "", kFile},
      {".", std::string("a\0b", 3), "", kControl},
      {"", "/x.php", "", kRelative},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE("root " + c.root + " path " + c.requested);
    Result<std::string> r = resolveTovakRemotePath(c.root, c.requested);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.err.text();
      EXPECT_EQ(r.value, c.path);
    } else {
      ASSERT_FALSE(r.ok()) << r.value;
      EXPECT_EQ(r.err.text(), c.error);
    }
  }
}

TEST(RemoteRootTest, CleaningAndJoining) {
  const std::vector<std::pair<std::string, std::string>> roots = {
      {"\\", "."}, {"/", "."}, {"./", "."}, {"", ""}, {"  ", ""}, {"a//b/../c/", "a/c"},
      {"/var/www/", "/var/www"}, {"/../x", "/x"}, {"../x", "../x"}, {"C:\\sites\\a", "C:/sites/a"}};
  for (const auto& [in, want] : roots) EXPECT_EQ(cleanRemoteRoot(in), want) << in;

  EXPECT_EQ(joinTovakRemoteRoot("/var/www/", "\\css\\site.css"), "/var/www/css/site.css");
  EXPECT_EQ(joinTovakRemoteRoot(".", "css/site.css"), "css/site.css");
  EXPECT_EQ(joinTovakRemoteRoot("/", "/css/site.css/"), "css/site.css");
  EXPECT_EQ(joinTovakRemoteRoot("", "css/site.css"), "css/site.css");
}

TEST(RemoteTreeTest, FindsTheFirstExactEntry) {
  std::vector<TovakFileEntry> tree = {{"css", "dir", 0}, {"/css/site.css/", "file", 10}, {"css/site.css", "file", 20},
                                      {"CSS/Site.css", "file", 30}};
  auto e = findTovakTreeEntry(tree, "\\css\\site.css");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Size, 10);
  EXPECT_FALSE(findTovakTreeEntry(tree, "css/SITE.css"));
  EXPECT_FALSE(findTovakTreeEntry(tree, "site.css"));
}

TEST(TruncateTovakTextTest, CountsCodePoints) {
  EXPECT_EQ(truncateTovakText("абв", 3), "абв");
  EXPECT_EQ(truncateTovakText("абвг", 3), "абв\n...[truncated]");
  EXPECT_EQ(truncateTovakText("аб\n\nгд", 3), "аб\n...[truncated]");
  EXPECT_EQ(truncateTovakText("abc", 0), "");
  EXPECT_EQ(truncateTovakText("abc", -1), "");
  EXPECT_EQ(truncateTovakText("", 5), "");
}

TEST(SiblingArtifactPathTest, NameAndPlace) {
  const std::string p = tovakSiblingArtifactPath("dir/my file:1.php", "backup");
  const std::string prefix = "dir/.zerurivu_backup_my_file_1.php_";
  ASSERT_EQ(p.rfind(prefix, 0), 0u) << p;
  std::string rest = p.substr(prefix.size());
  size_t us = rest.find('_');
  ASSERT_NE(us, std::string::npos);
  EXPECT_GT(std::stoll(rest.substr(0, us)), 1600000000000000000LL);
  const unsigned long long counter = std::stoull(rest.substr(us + 1));
  EXPECT_GE(counter, 1u);

  const std::string q = tovakSiblingArtifactPath("index.php", "tmp");
  EXPECT_EQ(q.rfind(".zerurivu_tmp_index.php_", 0), 0u) << q;
  EXPECT_EQ(std::stoull(q.substr(q.rfind('_') + 1)), counter + 1) << "one counter for the process";

  EXPECT_EQ(tovakSiblingArtifactPath("\\a\\b\\c.txt", "rollback").rfind("a/b/.zerurivu_rollback_c.txt_", 0), 0u);
  EXPECT_EQ(tovakSiblingArtifactPath("", "failed").rfind(".zerurivu_failed_._", 0), 0u);
  EXPECT_EQ(tovakSiblingArtifactPath("///", "failed").rfind(".zerurivu_failed___", 0), 0u);

  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i) names.insert(tovakSiblingArtifactPath("x.php", "backup"));
  EXPECT_EQ(names.size(), 1000u);
}

TEST(SiblingArtifactPathTest, LongNamesAreCutToFit) {
  struct Case {
    std::string name;
    std::string kind;
  };
  std::string cyrillic;
  while (cyrillic.size() < 300) cyrillic += "ф";
  const std::vector<Case> cases = {
      {std::string(240, 'a') + ".php", "backup"}, {"dir/" + std::string(255, 'b'), "rollback"}, {cyrillic, "failed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = tovakSiblingArtifactPath(c.name, c.kind);
    const std::string last = p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1);
    EXPECT_LE(last.size(), 255u) << last;
    const std::string prefix = ".zerurivu_" + c.kind + "_";
    ASSERT_EQ(last.rfind(prefix, 0), 0u) << last;
    const std::string kept = last.substr(prefix.size(), last.rfind('_', last.rfind('_') - 1) - prefix.size());
    EXPECT_TRUE(utf8::valid(kept)) << "never cut inside a character";
    EXPECT_GT(kept.size(), 150u);
    const std::string base = c.name.substr(c.name.rfind('/') == std::string::npos ? 0 : c.name.rfind('/') + 1);
    EXPECT_EQ(base.rfind(kept, 0), 0u);
  }
}

}  // namespace
}  // namespace zv
