#include "crawler/url_lists.h"

#include <gtest/gtest.h>

using V = std::vector<std::string>;

TEST(ParseURLList, Rules) {
  struct Case {
    const char* text;
    const char* base;
    V want;
  } cases[] = {
      {"https://a.ru/x\nhttps://a.ru/x#", "", {"https://a.ru/x"}},
      {"https://a.ru/X, https://a.ru/x", "", {"https://a.ru/X", "https://a.ru/x"}},
      {"\"https://a.ru/a b\";'https://a.ru/c'", "", {"https://a.ru/a b", "https://a.ru/c"}},
      {"//cdn.ru/p\tHTTPS://A.ru/Q", "", {"https://cdn.ru/p", "HTTPS://A.ru/Q"}},
      {"/path\n/other", " https://site.ru// ", {"https://site.ru/path", "https://site.ru/other"}},
      {"/path", "", {"https:///path"}},
      {"# comment\nsite.ru/a;;\r\n", "", {"https://site.ru/a"}},
      {"", "", {}},
      {"site.ru:8080/a\nlocalhost:3000", "", {"https://site.ru:8080/a", "https://localhost:3000"}},
  };
  for (auto& c : cases) EXPECT_EQ(zv::parseURLList(c.text, c.base), c.want) << c.text;
}

// Another scheme is never made into a https address ("https://ftp//127.0.0.1/"): the entry is
// left out and counted.
TEST(ParseURLList, OtherSchemesAreDroppedAndCounted) {
  size_t dropped = 0;
  V got = zv::parseURLList("ftp://127.0.0.1/\njavascript:alert(1)\nhttp://a.ru/\nmailto:x@a.ru\nFile:///etc/passwd\na.ru/b", "",
                           &dropped);
  EXPECT_EQ(got, (V{"http://a.ru/", "https://a.ru/b"}));
  EXPECT_EQ(dropped, 4u);
}

TEST(URLScheme, WhatATextNames) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* withDefault;
  } cases[] = {
      {"ftp://x", "ftp", "ftp://x"},
      {" HTTP://X.TEST ", "http", "HTTP://X.TEST"},
      {"site.ru/a", "", "https://site.ru/a"},
      {"site.ru:8080", "", "https://site.ru:8080"},
      {"site.ru:8080/a?b", "", "https://site.ru:8080/a?b"},
      {"mailto:a@b.ru", "mailto", "mailto:a@b.ru"},
      {"svn+ssh://h/r", "svn+ssh", "svn+ssh://h/r"},
      {"[::1]:8080/", "", "https://[::1]:8080/"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(zv::leadingURLScheme(c.text), c.scheme) << c.text;
    EXPECT_EQ(zv::withDefaultScheme(c.text), c.withDefault) << c.text;
    const std::string s = c.scheme;
    EXPECT_EQ(zv::namesWebScheme(c.text), s.empty() || s == "http" || s == "https") << c.text;
  }
}

TEST(ParseCustomHeaders, Rules) {
  auto h = zv::parseCustomHeaders(
      "X-Token: a:b:c\n# Skipped: yes\nno colon here\n: novalue\nEmpty:\n  X-Token : later  \nAccept: text/plain\r\n");
  std::map<std::string, std::string> want{{"X-Token", "later"}, {"Accept", "text/plain"}};
  EXPECT_EQ(h, want);
  EXPECT_TRUE(zv::parseCustomHeaders("").empty());
  EXPECT_EQ(zv::parseCustomHeaders("K: a:b")["K"], "a:b");
}

TEST(CrawlPatternMatch, Rules) {
  struct Case {
    const char* pattern;
    const char* text;
    bool want;
  } cases[] = {
      {"", "https://a.ru/x", true},
      {"  ", "", true},
      {"x", "  ", false},
      {"/blog/", "https://a.ru/blog/post", true},
      {"/blog/", "https://a.ru/news", false},
      {"[", "https://a.ru/[x]", true},
      {"[", "https://a.ru/x", false},
      {"\\.pdf$", "https://a.ru/doc.pdf", true},
      {"\\.pdf$", "https://a.ru/doc.pdf?x=1", false},
      {"BLOG", "https://a.ru/blog", false},
      {"(?i)BLOG", "https://a.ru/blog", true},
      {"(BLOG", "https://a.ru/blog", false},
      {"(BLOG", "https://a.ru/(blog", true},
  };
  for (auto& c : cases) EXPECT_EQ(zv::crawlPatternMatch(c.pattern, c.text), c.want) << c.pattern << " " << c.text;
}
