#include "base/url.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zv::url {
namespace {

struct ParseCase {
  const char* in;
  const char* scheme;
  const char* host;
  const char* path;
  const char* query;
  const char* fragment;
  const char* written;
};

TEST(URLParse, SplitsPartsAndWritesBack) {
  const ParseCase cases[] = {
      {"http://example.com", "http", "example.com", "", "", "", "http://example.com"},
      {"HTTPS://Example.COM:8443/A/b?x=1#Frag", "https", "Example.COM:8443", "/A/b", "x=1", "Frag",
       "https://Example.COM:8443/A/b?x=1#Frag"},
      {"http://a.com/a%20b/%D0%BF", "http", "a.com", "/a b/\xD0\xBF", "", "",
       "http://a.com/a%20b/%D0%BF"},
      {"http://a.com/a b", "http", "a.com", "/a b", "", "", "http://a.com/a%20b"},
      {"http://a.com/%7euser", "http", "a.com", "/~user", "", "", "http://a.com/%7euser"},
      {"http://a.com/p?q=%zz&r", "http", "a.com", "/p", "q=%zz&r", "", "http://a.com/p?q=%zz&r"},
      {"http://a.com/p?", "http", "a.com", "/p", "", "", "http://a.com/p?"},
      {"http://a.com/p#", "http", "a.com", "/p", "", "", "http://a.com/p"},
      {"http://[::1]:8080/x", "http", "[::1]:8080", "/x", "", "", "http://[::1]:8080/x"},
      {"http://[fe80::1%25en0]/", "http", "[fe80::1%en0]", "/", "", "", "http://[fe80::1%25en0]/"},
      // A zone's non-ASCII bytes, raw or escaped, are written escaped and read back the same.
      {"http://[::1%25e\xFF*]:80/", "http", "[::1%e\xFF*]:80", "/", "", "", "http://[::1%25e%FF*]:80/"},
      {"http://[::1%25e%FF*]:80/", "http", "[::1%e\xFF*]:80", "/", "", "", "http://[::1%25e%FF*]:80/"},
      {"http://host:/x", "http", "host:", "/x", "", "", "http://host:/x"},
      {"/rel/path?x", "", "", "/rel/path", "x", "", "/rel/path?x"},
      {"./a:b", "", "", "./a:b", "", "", "./a:b"},
      {"//cdn.example.com/lib.js", "", "cdn.example.com", "/lib.js", "", "",
       "//cdn.example.com/lib.js"},
      {"file:///etc/hosts", "file", "", "/etc/hosts", "", "", "file:///etc/hosts"},
      {"http://a.com/#a b", "http", "a.com", "/", "", "a b", "http://a.com/#a%20b"},
      {"", "", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto u = parse(c.in);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->Scheme, c.scheme);
    EXPECT_EQ(u->Host, c.host);
    EXPECT_EQ(u->Path, c.path);
    EXPECT_EQ(u->RawQuery, c.query);
    EXPECT_EQ(u->Fragment, c.fragment);
    EXPECT_EQ(u->str(), c.written);
  }
}

TEST(URLParse, OpaqueAndUserInfo) {
  auto m = parse("mailto:someone@example.com");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Scheme, "mailto");
  EXPECT_EQ(m->Opaque, "someone@example.com");
  EXPECT_EQ(m->str(), "mailto:someone@example.com");

  auto u = parse("ftp://us%40r:p%3Ass@host.example/f");
  ASSERT_TRUE(u);
  ASSERT_TRUE(u->User);
  EXPECT_EQ(u->User->Username, "us@r");
  EXPECT_EQ(u->User->Password, "p:ss");
  EXPECT_EQ(u->Host, "host.example");
  EXPECT_EQ(u->str(), "ftp://us%40r:p%3Ass@host.example/f");
}

TEST(URLParse, HostnameAndPort) {
  struct {
    const char* in;
    const char* hostname;
    const char* port;
  } cases[] = {
      {"http://Example.com:80/", "Example.com", "80"},
      {"http://example.com/", "example.com", ""},
      {"http://[2001:db8::1]:443/", "2001:db8::1", "443"},
      {"http://[2001:db8::1]/", "2001:db8::1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto u = parse(c.in);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->hostname(), c.hostname);
    EXPECT_EQ(u->port(), c.port);
  }
}

TEST(URLParse, RefusesTextThatDoesNotParse) {
  const char* bad[] = {
      "http://a.com/\x01",        // control byte
      "http://a.com/x\x7f",       // DEL
      "http://a.com/#frag\n",     // control byte in the fragment
      "http://a.com/%zz",         // bad escape in the path
      "http://a.com/%4",          // truncated escape
      "http://a.com/#%g0",        // bad escape in the fragment
      "http://a.com:80a/",        // non-numeric port
      "http://a.com:-1/",         // non-numeric port
      "http://[::1/",             // unbalanced bracket
      "http://::1]/",             // unbalanced bracket
      "http://a[b]c/",            // bracket outside an IPv6 literal
      "http://[1.2.3.4]/",        // not an IPv6 address
      "http://[::1]x/",           // junk after the literal
      "http://exa mple.com/",     // space in the host
      "http://a{b}.com/",         // bad host character
      "http://a%41.com/",         // escaped ASCII in a host
      "http://us er@a.com/",      // bad user info character
      "1a:b",                     // colon in the first segment of a relative reference
      "a/b:c:d?x",                // not a colon in the first segment: parses, see below
      ":foo",                     // missing scheme
  };
  for (const char* s : bad) {
    SCOPED_TRACE(s);
    if (std::string(s) == "a/b:c:d?x") {
      EXPECT_TRUE(parse(s).has_value());
      continue;
    }
    EXPECT_FALSE(parse(s).has_value());
  }
}

TEST(URLResolve, RFC3986Examples) {
  auto base = parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base);
  struct {
    const char* ref;
    const char* want;
  } cases[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"https://other.example/x/../y", "https://other.example/y"},
      // Rooted paths: empty segments and names that only start or end with dots stay.
      {"/a//b", "http://a/a//b"},
      {"/.a/b./", "http://a/.a/b./"},
      {"/..a/.../c", "http://a/..a/.../c"},
      {"/a/./b", "http://a/a/b"},
      {"/a/b/..", "http://a/a/"},
      {"/a/.", "http://a/a/"},
      {"/..", "http://a/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    auto ref = parse(c.ref);
    ASSERT_TRUE(ref);
    EXPECT_EQ(base->resolveReference(*ref).str(), c.want);
  }
}

// Escaped slashes beside bytes that must be escaped stay escaped when the path is written:
// written as "//", a path without a host would read back as a network-path reference, and a
// relative link would resolve onto the root.
TEST(URLWrite, EscapedSlashesStayEscaped) {
  struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"%2f%2f\x87*", "%2f%2f%87*"},
      {"%2F%2Fevil.example/a\xc3\xa9", "%2F%2Fevil.example/a%C3%A9"},
      {"/a%2Fb/\xff", "/a%2Fb/%FF"},
      {"http://h/x%2F%2Fy z", "http://h/x%2F%2Fy%20z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto u = parse(c.text);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->str(), c.written);
    auto again = parse(u->str());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->str(), c.written);
    EXPECT_EQ(again->Host, u->Host);
    EXPECT_EQ(again->Path, u->Path);
  }
  auto base = parse("http://host/d/");
  ASSERT_TRUE(base);
  EXPECT_EQ(base->resolveReference(*parse("%2F%2Fevil.example/a\xc3\xa9")).str(),
            "http://host/d/%2F%2Fevil.example/a%C3%A9");
}

TEST(URLResolve, BaseWithoutPath) {
  auto base = parse("https://example.com");
  ASSERT_TRUE(base);
  EXPECT_EQ(base->resolveReference(*parse("page")).str(), "https://example.com/page");
  EXPECT_EQ(base->resolveReference(*parse("?a=1")).str(), "https://example.com?a=1");
}

TEST(URLQuery, ParseAndEncodeSorted) {
  auto pairs = parseQuery("b=2&a=1&c&a=0&bad=%zz&semi=1;x=2&sp=a+b%20c&&");
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[0].key, "b");
  EXPECT_EQ(pairs[4].key, "sp");
  EXPECT_EQ(pairs[4].value, "a b c");
  EXPECT_EQ(encodeQuery(pairs), "a=1&a=0&b=2&c=&sp=a+b+c");
  EXPECT_EQ(encodeQuery({{"k y", "v/&=?"}}), "k+y=v%2F%26%3D%3F");
  EXPECT_EQ(encodeQuery({}), "");
}

TEST(URLEscape, ComponentHelpers) {
  EXPECT_EQ(queryEscape("a b+c~"), "a+b%2Bc~");
  EXPECT_EQ(queryUnescape("a+b%2Bc").value(), "a b+c");
  EXPECT_FALSE(queryUnescape("%x").has_value());
  EXPECT_EQ(pathEscape("a b/c;d"), "a%20b%2Fc%3Bd");
  EXPECT_EQ(pathUnescape("a%20b+c").value(), "a b+c");
}

// Random and oversized input: parse, resolve and write back must never crash, and a long
// chain of dot segments must resolve in one pass.
TEST(URLHostile, RandomBytesAndHugeInputs) {
  std::mt19937 rng(12345);
  const std::string alphabet = "abc:/?#[]@%25.-_~+ \x01\x7f\xd0\xbf\xff";
  auto base = parse("https://example.com/a/b/c");
  ASSERT_TRUE(base);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    size_t n = rng() % 40;
    for (size_t k = 0; k < n; ++k) {
      if (rng() % 4 == 0) {
        s.push_back(static_cast<char>(rng() % 256));
      } else {
        s.push_back(alphabet[rng() % alphabet.size()]);
      }
    }
    auto u = parse(s);
    if (!u) continue;
    std::string written = u->str();
    auto again = parse(written);
    ASSERT_TRUE(again.has_value()) << "written form does not parse: " << written;
    EXPECT_EQ(again->Path, u->Path) << written;
    url::URL resolved = base->resolveReference(*u);
    auto reparsed = parse(resolved.str());
    ASSERT_TRUE(reparsed.has_value()) << resolved.str();
    EXPECT_EQ(reparsed->Path, resolved.Path) << resolved.str();
  }

  std::string longPath = "https://example.com/" + std::string(100000, 'a');
  auto lp = parse(longPath);
  ASSERT_TRUE(lp);
  EXPECT_EQ(lp->str(), longPath);

  std::string dots = "/";
  for (int i = 0; i < 25000; ++i) dots += "x/../";
  dots += "end";
  auto ref = parse(dots);
  ASSERT_TRUE(ref);
  EXPECT_EQ(base->resolveReference(*ref).str(), "https://example.com/end");

  std::string ups;
  for (int i = 0; i < 30000; ++i) ups += "../";
  EXPECT_EQ(base->resolveReference(*parse(ups)).str(), "https://example.com/");

  std::string escapes = "https://example.com/";
  for (int i = 0; i < 33000; ++i) escapes += "%41";
  auto ep = parse(escapes);
  ASSERT_TRUE(ep);
  EXPECT_EQ(ep->Path.size(), 33001u);
  EXPECT_FALSE(parse(escapes + "%").has_value());
  EXPECT_FALSE(parse(std::string(100000, '%')).has_value());
  EXPECT_FALSE(parse("http://" + std::string(100000, '[')).has_value());
}

}  // namespace
}  // namespace zv::url
