/*
 * Checks the path a robots.txt takes: checkRobots fetches it from a local test site,
 * validateRobots turns the text into lint messages, and robotsDisallowPrefixes extracts the
 * prefixes that robotsAllowed then compares with page URLs. The lint and prefix tests are tables
 * of texts with exact expected results, so order and count matter as well as content. The fetch
 * test changes the same address on one site step by step, so its blocks depend on their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crawler/http_client.h"
#include "crawler/robots.h"
#include "support/sitemap_fixtures.h"

using namespace zv;

namespace {

struct LintCase {
  const char* name;
  std::string text;
  std::vector<std::string> messages;
};

}  // namespace

TEST(RobotsLintTest, MessagesInLineOrder) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<LintCase> cases = {
      {"empty text", "", {"не найден блок User-agent"}},
      {"white space only", " \n\t\n", {"не найден блок User-agent"}},
      {"clean file", "User-agent: *\nDisallow: /admin\nAllow: /\nDisallow:\n", {}},
      {"pattern without slash",
       "User-agent: *\nAllow: /\nDisallow: *.pdf\n",
       {"строка 3: disallow должен начинаться с /"}},
      {"backslash first gives both messages",
       "User-agent: *\n\n# comment line\nDisallow: \\admin\n",
       {"строка 4: disallow должен начинаться с /", "строка 4: найден обратный слеш в правиле"}},
      {"backslash inside an allow rule",
       "User-agent: *\nALLOW: /a\\b\n",
       {"строка 2: найден обратный слеш в правиле"}},
      {"unknown directive keeps its case",
       "User-agent: *\nDisallow: /x\n\n\nNoindex: /y\n",
       {"строка 5: неизвестная директива \"Noindex\""}},
      {"white space before the colon is kept in the message",
       "User-agent: *\nFoo bar : 1\n",
       {"строка 2: неизвестная директива \"Foo bar \""}},
      {"accepted directives",
       "User-agent: *\nCrawl-delay: abc\nClean-param: ref /x\nHost: example.com\n"
       "Sitemap: not a url\nsitemap:\n",
       {}},
      {"empty user agent still counts as a block", "User-agent:\nDisallow: /\n",
       {"строка 1: пустой User-agent"}},
      {"line without colon", "User-agent: *\nDisallow /private\n",
       {"строка 2: нет двоеточия в директиве"}},
      {"comment cut before the colon", "User-agent: * \nDisallow # : x\n",
       {"строка 2: нет двоеточия в директиве"}},
      {"carriage returns", "User-agent: *\r\nDisallow: admin\r\n",
       {"строка 2: disallow должен начинаться с /"}},
      {"byte-order mark before the only User-agent line",
       bom + "User-agent: *\nDisallow: /\n",
       {"строка 1: неизвестная директива \"\\ufeffUser-agent\"", "не найден блок User-agent"}},
      {"byte-order mark with a later User-agent line",
       bom + "User-agent: *\nDisallow: /\nUser-agent: Googlebot\n",
       {"строка 1: неизвестная директива \"\\ufeffUser-agent\""}},
      {"groups for named agents only",
       "User-agent: Googlebot\nDisallow: /\n\nUser-agent: Yandex\nDisallow: /tmp\n", {}},
  };
  for (const LintCase& c : cases) {
    EXPECT_EQ(validateRobots(c.text), c.messages) << c.name;
  }
}

TEST(RobotsRulesTest, PrefixesOfStarGroups) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> prefixes;
    bool blocksAll;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}, false},
      {"trailing star removed, longest first",
       "User-agent: *\nDisallow: /admin*\nDisallow: /a\nAllow: /public\nDisallow: *.pdf\n"
       "Disallow:\n",
       {"/admin", "/a"},
       false},
      {"whole site outside a star group", "User-agent: Googlebot\nDisallow: /\n", {}, false},
      {"whole site with /*", "User-agent: *\nDisallow: /*\n", {"/"}, true},
      {"whole site with /", "user-agent: *\ndisallow: / # all\n", {"/"}, true},
      {"star directly followed by another agent is not read",
       "User-agent: *\nUser-agent: Googlebot\nDisallow: /\n", {}, false},
      {"later star group is read",
       "User-agent: Googlebot\nDisallow: /g\nUser-agent: *\nDisallow: /s\n", {"/s"}, false},
      {"byte-order mark hides the first group", bom + "User-agent: *\nDisallow: /\n", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(robotsDisallowPrefixes(c.text), c.prefixes) << c.name;
    EXPECT_EQ(robotsBlocksAll(c.text), c.blocksAll) << c.name;
  }
}

TEST(RobotsRulesTest, AllowedByEscapedPath) {
  // Prefixes are compared as plain text, without regard to path segments: "/adminpanel" is refused
  // by "/admin", while "/about" begins with none of the three.
  const std::vector<std::string> prefixes = {"/admin", "/a%20b", "/x"};
  EXPECT_FALSE(robotsAllowed("https://example.com/adminpanel", prefixes));
  EXPECT_FALSE(robotsAllowed("https://example.com/admin", prefixes));
  EXPECT_TRUE(robotsAllowed("https://example.com/about", prefixes));
  EXPECT_FALSE(robotsAllowed("https://example.com/a%20b/c", prefixes));
  // The raw space is escaped to %20 before the comparison, so this gives the same answer as the
  // line above.
  EXPECT_FALSE(robotsAllowed("https://example.com/a b/c", prefixes));
  // Query and fragment are not part of the tested path.
  EXPECT_TRUE(robotsAllowed("https://example.com/page?next=/admin#/x", prefixes));
  // A URL without a path is tested as "/": "/a" does not match it, but "/" does.
  EXPECT_TRUE(robotsAllowed("https://example.com", {"/a"}));
  EXPECT_FALSE(robotsAllowed("https://example.com", {"/"}));
  EXPECT_FALSE(robotsAllowed("https://example.com/anything?q=1", {"/"}));
  EXPECT_TRUE(robotsAllowed("https://example.com/admin", {}));
  // A URL that does not parse is allowed.
  EXPECT_TRUE(robotsAllowed("http://[::1/admin", prefixes));
  // An empty prefix refuses nothing.
  EXPECT_TRUE(robotsAllowed("https://example.com/admin", {""}));
}

TEST(RobotsFetchTest, FoundOnlyForNonBlank200) {
  zv::test::SitemapSite site;
  HTTPClient client = buildFollowClient(2);

  // Nothing has been set at /robots.txt yet, so the site has no such page to serve.
  RobotsFetch missing = checkRobots(site.base(), client);
  EXPECT_FALSE(missing.found);
  EXPECT_TRUE(missing.text.empty());
  EXPECT_EQ(validateRobots(missing.text), std::vector<std::string>{"не найден блок User-agent"});

  site.set("/robots.txt", "\n  User-agent: *\nDisallow: /admin*\n\n");
  RobotsFetch ok = checkRobots(site.base(), client);
  EXPECT_TRUE(ok.found);
  // White space around the whole text is trimmed, including the indent before User-agent, while
  // the line break inside stays.
  EXPECT_EQ(ok.text, "User-agent: *\nDisallow: /admin*");
  EXPECT_EQ(site.lastUserAgent(), "Mozilla/5.0");
  EXPECT_EQ(robotsDisallowPrefixes(ok.text), std::vector<std::string>{"/admin"});

  site.set("/robots.txt", " \n\t\n");
  EXPECT_FALSE(checkRobots(site.base(), client).found);

  // The body holds valid rules, so only the status can be the cause of the refusal.
  site.set("/robots.txt", zv::test::FixtureDoc{500, "User-agent: *\nDisallow: /\n", {}});
  EXPECT_FALSE(checkRobots(site.base(), client).found);

  // Redirects are followed by the crawl's client.
  site.set("/robots.txt", zv::test::FixtureDoc{301, "", {{"Location", "/real-robots.txt"}}});
  site.set("/real-robots.txt", "User-agent: *\nDisallow: /moved\n");
  EXPECT_EQ(checkRobots(site.base(), client).text, "User-agent: *\nDisallow: /moved");

  // Only the first 65,536 bytes of a large file are read, linted and used for prefixes.
  std::string big = "User-agent: *\n";
  while (big.size() < 65530) big += "Disallow: /keep\n";
  // Puts the 65,536-byte limit in the middle of the next rule. Six more bytes fit, "\nDisal", so
  // "/beyond" is never read. Because the cut text ends in a letter, trimming removes nothing and
  // the size below is exactly 65536.
  big.resize(65530);
  big += "\nDisallow: /beyond\nNoindex: x\n";
  big += std::string(100000 - big.size(), '#');
  site.set("/robots.txt", big);
  RobotsFetch cut = checkRobots(site.base(), client);
  EXPECT_EQ(cut.text.size(), 65536u);
  for (const std::string& p : robotsDisallowPrefixes(cut.text)) EXPECT_NE(p, "/beyond");
}
