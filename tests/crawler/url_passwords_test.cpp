#include "crawler/url_passwords.h"

#include <gtest/gtest.h>

#include "base/url.h"
#include "crawler/crawl_settings.h"

using namespace zv;

TEST(URLPasswords, RedactedForm) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"http://user:PASS@host/", "http://user:xxxxx@host/"},
      {"https://u:p%40ss@Host.Example:8443/a?b#c", "https://u:xxxxx@Host.Example:8443/a?b#c"},
      {"http://user@host/", "http://user@host/"},
      {"http://user:@host/", "http://user:xxxxx@host/"},
      {"http://host/", "http://host/"},
      {"not a url %zz", "not a url %zz"},
  };
  for (const auto& c : cases) EXPECT_EQ(url::redacted(c.in), c.want) << c.in;
}

TEST(URLPasswords, KeptForTheWireOnly) {
  forgetURLPasswords();
  EXPECT_EQ(urlWithKeptPassword("http://user:xxxxx@host/a"), "http://user:xxxxx@host/a") << "nothing kept yet";
  EXPECT_EQ(keepURLPassword("http://user:S3cret@Host:8080/"), "http://user:xxxxx@Host:8080/");
  // Every URL of that scheme, host and user gets it back on the wire, and loses it again.
  EXPECT_EQ(urlWithKeptPassword("http://user:xxxxx@host:8080/docs/a.html"), "http://user:S3cret@host:8080/docs/a.html");
  EXPECT_EQ(urlWithoutKeptPassword("http://user:S3cret@host:8080/b"), "http://user:xxxxx@host:8080/b");
  // Other hosts, users, schemes and passwords are left as they are.
  for (const char* other : {"http://user:xxxxx@other:8080/", "http://admin:xxxxx@host:8080/",
                            "https://user:xxxxx@host:8080/", "http://user:xxxxx@host/", "http://host:8080/"})
    EXPECT_EQ(urlWithKeptPassword(other), other);
  EXPECT_EQ(urlWithoutKeptPassword("http://user:other@host:8080/"), "http://user:other@host:8080/");
  forgetURLPasswords();
  EXPECT_EQ(urlWithKeptPassword("http://user:xxxxx@host:8080/"), "http://user:xxxxx@host:8080/");
}

TEST(URLPasswords, RedactedInTypedTexts) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"user:PASS@site.ru/blog", "user:xxxxx@site.ru/blog"},
      {"http://user:PASS@site.ru/", "http://user:xxxxx@site.ru/"},
      {"https://a.ru/1\nhttps://u:p:q@b.ru/2, https://c.ru/x?u=a:b@c;https://d:e@f/",
       "https://a.ru/1\nhttps://u:xxxxx@b.ru/2, https://c.ru/x?u=a:b@c;https://d:xxxxx@f/"},
      {"site.ru/path?mail=a:b@c", "site.ru/path?mail=a:b@c"},
      {"", ""},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactURLPasswordsInText(c.in), c.want) << c.in;
}

TEST(URLPasswords, StartURLsAndStoredSettings) {
  CrawlParams p;
  p.URL = " http://user:PASS@site.ru/docs/index.html ";
  CrawlStart s = crawlStartURLs(p);
  keepStartPasswords(s);
  EXPECT_EQ(s.startURL, "http://user:xxxxx@site.ru/docs/index.html");
  EXPECT_EQ(s.scope, "http://user:xxxxx@site.ru/docs/");
  EXPECT_EQ(s.baseURL, "http://site.ru");
  EXPECT_EQ(urlWithKeptPassword(s.startURL), "http://user:PASS@site.ru/docs/index.html");
  EXPECT_EQ(storedCrawlSettings(p).URL, " http://user:xxxxx@site.ru/docs/index.html ");
  forgetURLPasswords();
}
