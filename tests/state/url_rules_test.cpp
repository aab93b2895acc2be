/*
 * Pins down the rules that decide which links a crawl follows and how their URLs are written: junk
 * and resource filters, site scope, link resolution, normalising and comparison. Most tests run a
 * table of literal inputs through one function. ResolvedLinksAreTheNormalisedResolvedReference
 * instead ties two of them together, requiring a resolved link to equal the normalised form of the
 * plainly resolved reference. The last test feeds random bytes and very long URLs through the
 * rules. A link result with an empty URL stands for a dropped reference, while outside marks a
 * link that is kept but lies beyond the scope.
 */
#include "state/url_rules.h"

#include <gtest/gtest.h>

#include <random>

#include "base/utf8.h"

namespace zv {
namespace {

// The failure is recorded without stopping the test, since a fatal gtest assertion cannot be used
// in a function that returns a value. value_or then hands back an empty URL instead of reading an
// empty optional.
url::URL mustParse(std::string_view s) {
  auto u = url::parse(s);
  EXPECT_TRUE(u.has_value()) << s;
  return u.value_or(url::URL{});
}

// Switches not set here keep the defaults of CrawlOptions. Tests that need PDF files, subdomains
// or pages outside the start folder turn those on themselves.
CrawlOptions defaultOptions() {
  CrawlOptions o;
  o.IgnoreFragments = true;
  o.CrawlImages = true;
  o.CrawlCSS = true;
  o.CrawlJS = true;
  return o;
}

// The extension is read from the end of the path, ignoring case, query and fragment. So
// "style.css#x" is junk, but "download?file=a.pdf" and "photo.jpg/" are not. A URL that does not
// parse counts as junk.
TEST(URLRules, IsJunk) {
  struct {
    const char* in;
    bool junk;
  } cases[] = {
      {"https://a.com/photo.JPG", true},
      {"https://a.com/photo.jpg/", false},
      {"https://a.com/download?file=a.pdf", false},
      {"https://a.com/style.css#x", true},
      {"https://a.com/font.woff2", true},
      {"https://a.com/archive.tar.zip", true},
      {"https://a.com/dir.png/page", false},
      {"https://a.com/page.html", false},
      {"https://a.com/", false},
      {"https://a.com", false},
      {"https://a.com/%zz", true},  // does not parse
      {"http://a.com:x/", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isJunk(c.in), c.junk) << c.in;
  }
  // The size of the set is fixed as well, so adding or removing an extension means changing this
  // number.
  EXPECT_EQ(junkExtensions().size(), 17u);
}

TEST(URLRules, HostNoWWW) {
  EXPECT_EQ(hostNoWWW("  WWW.Example.COM "), "example.com");
  EXPECT_EQ(hostNoWWW("www."), "");
  EXPECT_EQ(hostNoWWW("www"), "www");
  EXPECT_EQ(hostNoWWW("ПРИМЕР.РФ"), "пример.рф");
}

TEST(URLRules, SameSiteURLScope) {
  struct {
    const char* u;
    const char* scope;
    bool same;
  } cases[] = {
      {"https://a.com/blog", "https://a.com/blog/", true},
      {"https://a.com/blog/", "https://a.com/blog/", true},
      {"https://a.com/blog/2024/post", "https://a.com/blog/", true},
      {"https://a.com/blogs/x", "https://a.com/blog/", false},
      {"https://a.com/blogger", "https://a.com/blog", false},
      {"https://a.com/any/page", "https://a.com", true},
      {"https://WWW.A.com:8080/x", "http://a.com/", true},
      {"http://a.com/x", "https://www.A.COM", true},
      {"https://b.a.com/x", "https://a.com", false},
      {"https://a.com/x", "%zz", false},
      {"https://a.com/x", "https://a.com/x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameSiteURL(mustParse(c.u), c.scope), c.same) << c.u << " in " << c.scope;
  }
  // A scope that does not parse: prefix test on the written form.
  EXPECT_TRUE(sameSiteURL(mustParse("https://a.com/x%25y"), "https://a.com/x%2"));
  // In this fallback the host is just part of the text, so a scope on another host cannot be a
  // prefix of the URL.
  EXPECT_FALSE(sameSiteURL(mustParse("https://a.com/x%25y"), "https://b.com/x%2"));
}

// An empty url with outside false means the reference was dropped. The junk filter works on links
// within the scope: /img/logo.png is dropped, yet the logo on the other host is kept as an outside
// link.
TEST(URLRules, ResolveLink) {
  url::URL base = mustParse("https://a.com/blog/post");
  const char* scope = "https://a.com/";
  struct {
    const char* ref;
    const char* url;
    bool outside;
  } cases[] = {
      {"#top", "", false},
      {"  mailto:x@a.com", "", false},
      {"JavaScript:void(0)", "", false},
      {"tel:123", "", false},
      {"data:text/plain,x", "", false},
      {"", "", false},
      {"   ", "", false},
      {"/img/logo.png", "", false},
      {"https://cdn.other.com/logo.png", "https://cdn.other.com/logo.png", true},
      {"other#frag", "https://a.com/blog/other", false},
      {" ../about ", "https://a.com/about", false},
      {"//b.com/x", "https://b.com/x", true},
      {"http://a.com:99/x", "http://a.com:99/x", false},
      {"%zz", "", false},
      {"ftp:", "", false},  // resolves to a URL without host outside the site
  };
  for (const auto& c : cases) {
    LinkResolution r = resolveLink(base, c.ref, scope);
    EXPECT_EQ(r.url, c.url) << c.ref;
    EXPECT_EQ(r.outside, c.outside) << c.ref;
  }
}

// The relation runs one way: the first host may equal the second or be a subdomain of it, but a
// parent does not match its subdomain. The match needs a dot before the suffix, which keeps
// evila.com apart from a.com.
TEST(URLRules, SameRegisteredHost) {
  EXPECT_TRUE(sameRegisteredHost("a.com", "www.a.com"));
  EXPECT_TRUE(sameRegisteredHost("blog.a.com", "a.com"));
  EXPECT_TRUE(sameRegisteredHost("x.y.A.com", "a.com"));
  EXPECT_FALSE(sameRegisteredHost("a.com", "blog.a.com"));
  EXPECT_FALSE(sameRegisteredHost("evila.com", "a.com"));
}

// Commas, semicolons and white space all separate names, and runs of them give no empty entries.
// Names that differ only in case are listed once, in order of first appearance.
TEST(URLRules, ParseRemoveParamList) {
  EXPECT_EQ(parseRemoveParamList("utm_source, UTM_SOURCE;fbclid"),
            (std::vector<std::string>{"utm_source", "fbclid"}));
  EXPECT_EQ(parseRemoveParamList("\r\n a\tb,,;; A\nc "),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(parseRemoveParamList(" ,; ").empty());
}

TEST(URLRules, NormalizeCrawlURL) {
  CrawlOptions o = defaultOptions();
  // A removal list makes the query be rebuilt: the remaining parameters come out sorted by name
  // and encoded anew, so "z=a%20b&y=%7E" becomes "y=~&z=a+b". Names are matched with their case,
  // which is why UTM_SOURCE stays.
  o.RemoveURLParams = {"utm_source"};
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"https://a.com/p?b=2&utm_source=x&a=1", "https://a.com/p?a=1&b=2"},
      {"https://a.com/p?UTM_SOURCE=x", "https://a.com/p?UTM_SOURCE=x"},
      {"https://a.com/p?z=a%20b&y=%7E", "https://a.com/p?y=~&z=a+b"},
      {"https://a.com/p?utm_source=x", "https://a.com/p"},
      {"https://a.com/p?utm_source=x#frag", "https://a.com/p"},
      {"  https://a.com  ", "https://a.com/"},
      {"https://a.com/%zz ", "https://a.com/%zz"},
      {"", ""},
      {"   ", ""},
      {"/relative#x", "/relative"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeCrawlURL(c.in, o), c.want) << c.in;
  }

  CrawlOptions keep;  // fragments and queries kept, no removal list
  // Without a removal list the query keeps its order and spelling; the missing path is still
  // written as a slash.
  EXPECT_EQ(normalizeCrawlURL("https://a.com?b=1&a=2#f", keep), "https://a.com/?b=1&a=2#f");
  CrawlOptions noParams = keep;
  noParams.IgnoreURLParams = true;
  EXPECT_EQ(normalizeCrawlURL("https://a.com/p?b=1#f", noParams), "https://a.com/p#f");
  // Ignoring parameters also removes a question mark that has nothing behind it.
  EXPECT_EQ(normalizeCrawlURL("https://a.com/p?", noParams), "https://a.com/p");
}

// The extension is taken from the end of the whole URL, unlike in isJunk. A query ending in ".css"
// is therefore held back when stylesheets are off.
TEST(URLRules, ResourceAllowed) {
  CrawlOptions none;
  CrawlOptions all = defaultOptions();
  all.CrawlPDF = true;
  struct {
    const char* in;
    bool withNone;
  } cases[] = {
      {"https://a.com/s.css", false},
      {"https://a.com/s.JS", false},
      {"https://a.com/doc.pdf", false},
      {"https://a.com/i.webp", false},
      {"https://a.com/i.ico", false},
      {"https://a.com/s.css?v=1", true},  // the query is part of the extension
      {"https://a.com/download?file=a.css", false},
      {"https://a.com/page.html", true},
      {"https://a.com/v1.2/page", true},
      {"https://a.com/page", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resourceAllowed(c.in, none), c.withNone) << c.in;
    EXPECT_TRUE(resourceAllowed(c.in, all)) << c.in;
  }
}

TEST(URLRules, ResolveLinkWithOptions) {
  url::URL base = mustParse("https://www.site.com/blog/index.html");
  const char* scope = "https://site.com/blog/";
  CrawlOptions o = defaultOptions();

  auto r = resolveLinkWithOptions(base, "post?b=2&a=1#c", scope, o);
  EXPECT_EQ(r.url, "https://www.site.com/blog/post?b=2&a=1");
  EXPECT_FALSE(r.outside);

  // Junk comes before the resource switches.
  EXPECT_TRUE(resolveLinkWithOptions(base, "pic.png", scope, o).dropped());
  // No extension in the path, the query ends in a.css: passes junk, then needs CrawlCSS.
  CrawlOptions noCSS = o;
  noCSS.CrawlCSS = false;
  EXPECT_TRUE(resolveLinkWithOptions(base, "get?f=a.css", scope, noCSS).dropped());
  EXPECT_EQ(resolveLinkWithOptions(base, "get?f=a.css", scope, o).url,
            "https://www.site.com/blog/get?f=a.css");

  // Outside the start folder: an outside link unless CrawlOutsideStartFolder.
  r = resolveLinkWithOptions(base, "/shop/item", scope, o);
  EXPECT_EQ(r.url, "https://www.site.com/shop/item");
  EXPECT_TRUE(r.outside);
  CrawlOptions outside = o;
  outside.CrawlOutsideStartFolder = true;
  r = resolveLinkWithOptions(base, "/shop/item", scope, outside);
  EXPECT_FALSE(r.outside);
  EXPECT_FALSE(r.dropped());

  // Subdomains.
  CrawlOptions subs = o;
  // With this switch a subdomain of the scope's host counts as inside. The reverse does not hold:
  // below, a page on news.site.com links to site.com and the link is outside.
  subs.CrawlAllSubdomains = true;
  r = resolveLinkWithOptions(base, "https://news.site.com/a", "https://site.com/", subs);
  EXPECT_FALSE(r.outside);
  EXPECT_EQ(r.url, "https://news.site.com/a");
  url::URL subBase = mustParse("https://news.site.com/");
  r = resolveLinkWithOptions(subBase, "https://site.com/", "https://news.site.com/", subs);
  EXPECT_TRUE(r.outside);
  // The same link as above with the switch off is an outside link.
  r = resolveLinkWithOptions(base, "https://news.site.com/a", "https://site.com/", o);
  EXPECT_TRUE(r.outside);

  // Outside links keep junk extensions and are normalised.
  r = resolveLinkWithOptions(base, "https://cdn.x.com/a.png#f", scope, o);
  EXPECT_EQ(r.url, "https://cdn.x.com/a.png");
  EXPECT_TRUE(r.outside);

  // Dropped references.
  for (const char* ref : {"#x", " MAILTO:a@b", "javascript:x()", "%zz", ""}) {
    EXPECT_TRUE(resolveLinkWithOptions(base, ref, scope, o).dropped()) << ref;
  }

  // A scope that does not parse falls back to resolveLink.
  r = resolveLinkWithOptions(base, "o%25ther#f", "https://www.site.com/blog/o%2", o);
  EXPECT_EQ(r.url, "https://www.site.com/blog/o%25ther");
  EXPECT_FALSE(r.outside);
  r = resolveLinkWithOptions(base, "/x", "https://www.site.com/blog/o%2", o);
  EXPECT_EQ(r.url, "https://www.site.com/x");
  EXPECT_TRUE(r.outside);
}

// Resolution skips the second parse for URLs whose written form normalises to itself; every
// link it keeps must still be the normalised form of the resolved reference, and one it marks as
// in crawl form must normalise to itself.
TEST(URLRules, ResolvedLinksAreTheNormalisedResolvedReference) {
  // The bases bring in capitals, ports, a missing path, user data, an IPv6 host and encoded
  // characters, because a shortcut that skips parsing must notice whatever normalising would
  // change.
  const std::vector<std::string> bases = {
      "https://www.site.com/blog/index.html", "https://Site.COM:8443/a/b?x=1", "http://site.com",
      "https://site.com/p?q=%20\xC2\xA0", "https://user:pw@site.com/u/", "https://[::1]:80/v6/",
      "https://site.com/a%2Fb/c", "https://site.com/%D0%BF/"};
  const std::vector<std::string> refs = {
      "post?b=2&a=1#c", "/x", "", "?", "?q", "??", "#f", "HTTPS://SITE.COM/UP?Q=1", "//site.com/sr",
      "//Site.Com:443", "https://site.com", "../../a/./b/../c", "a%20b", "a%2Fb", "%D0%BA", "\xD0\xBA",
      "x?y=1&utm_source=a&b=2", "https://news.site.com/a", "https://user@site.com/x", "https://[::1]/z",
      "https://site.com/file.PDF", "/pic.png?x", "*", "ftp://site.com/f", "https://site.com/ends?sp%20",
      "https://s\xC3\xADte.com/", "https://site.com/a?b#c", "/q?x=%zz", "https://site.com:/empty-port",
      "/p?q=a\xC2\xA0#frag", "?q= #f", "https://site.com/?\xE3\x80\x80#"};
  std::vector<CrawlOptions> options;
  // Four bits give sixteen option sets: ignore fragments, ignore parameters, removal list, and
  // crawling outside the start folder. Mask 5, for example, ignores fragments and removes the
  // listed parameters.
  for (int mask = 0; mask < 16; ++mask) {
    CrawlOptions o = defaultOptions();
    o.IgnoreFragments = mask & 1;
    o.IgnoreURLParams = mask & 2;
    if (mask & 4) o.RemoveURLParams = {"utm_source", "b"};
    o.CrawlOutsideStartFolder = mask & 8;
    o.CrawlPDF = true;
    options.push_back(o);
  }
  for (const auto& b : bases) {
    url::URL base = mustParse(b);
    for (const auto& ref : refs) {
      for (const auto& o : options) {
        LinkResolution r = resolveLinkWithOptions(base, ref, "https://site.com/", o);
        // A dropped link carries no URL to compare.
        if (r.dropped()) continue;
        // Resolution trims the reference before parsing, so the expected value has to start from
        // the trimmed text as well.
        url::URL parsed = mustParse(utf8::trimSpace(ref));
        url::URL resolved = base.resolveReference(parsed);
        // In references such as "?q= #f" white space stands right before the fragment. Removing
        // the fragment first can leave that space at the end of the text, where normalising trims
        // it.
        if (o.IgnoreFragments) {
          resolved.Fragment.clear();
          resolved.RawFragment.clear();
        }
        EXPECT_EQ(r.url, normalizeCrawlURL(resolved.str(), o)) << b << " + " << ref;
        // The crawl queues a link said to be in crawl form as it is, without normalising it again.
        if (r.crawlForm) {
          EXPECT_EQ(normalizeCrawlURL(r.url, o), r.url) << b << " + " << ref;
        }
      }
    }
  }
}

// A port is removed only when it is the default of its own scheme, so http keeps :443 and https
// keeps :80. Trailing slashes of the path go, but a path that is a single slash stays, while "///"
// is stripped down to the bare host. The query is left as written, and text that does not parse
// just loses its outer spaces and trailing slashes.
TEST(URLRules, NormalizeURLForCompare) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"http://Example.COM:80/a/", "http://example.com/a"},
      {"http://example.com/a", "http://example.com/a"},
      {"HTTP://EXAMPLE.com/a///#frag", "http://example.com/a"},
      {"https://example.com:443", "https://example.com/"},
      {"https://example.com", "https://example.com/"},
      {"http://example.com:443/", "http://example.com:443/"},
      {"https://example.com:80/", "https://example.com:80/"},
      {"http://example.com:8080/X/?q=B/", "http://example.com:8080/X?q=B/"},
      {"https://example.com/", "https://example.com/"},
      {"https://example.com///", "https://example.com"},
      {"https://example.com/a%2Fb/", "https://example.com/a%2Fb"},
      {"  https://example.com/p?b=2&a=1  ", "https://example.com/p?b=2&a=1"},
      {"not a url %zz///", "not a url %zz"},
      {"", ""},
      {"  ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeURLForCompare(c.in), c.want) << c.in;
  }
}

TEST(URLRules, IsInternalAbsAndSameHostOnly) {
  EXPECT_TRUE(isInternalAbs(" https://www.a.com/blog/x ", "https://a.com/blog/"));
  // A relative reference is not internal here even when its path would fit the scope, because it
  // names no host.
  EXPECT_FALSE(isInternalAbs("/blog/x", "https://a.com/blog/"));
  EXPECT_FALSE(isInternalAbs("https://a.com/%zz", "https://a.com/"));
  EXPECT_FALSE(isInternalAbs("https://a.com/other", "https://a.com/blog/"));

  EXPECT_TRUE(sameHostOnly("https://www.a.com/x", "http://A.com:8080/y"));
  EXPECT_FALSE(sameHostOnly("https://WWW.a.com/x", "http://a.com/y"));  // only lower-case www.
  // Two references without a host do not count as the same host, although both hosts are equally
  // empty.
  EXPECT_FALSE(sameHostOnly("/x", "/y"));
  EXPECT_FALSE(sameHostOnly("https://a.com/", "https://b.com/"));
}

TEST(URLRules, HasRelToken) {
  EXPECT_TRUE(hasRelToken("NoFollow noopener", "nofollow"));
  EXPECT_TRUE(hasRelToken("noopener\tNOFOLLOW", " NoFollow "));
  EXPECT_FALSE(hasRelToken("nofollowing", "nofollow"));
  EXPECT_FALSE(hasRelToken("", "nofollow"));
}

// The location is trimmed, resolved against the first argument and stripped of its fragment. If
// either URL does not parse, the trimmed location is returned as it stands.
TEST(URLRules, AbsoluteLocation) {
  EXPECT_EQ(absoluteLocation("https://a.com/x/y", " ../z#f "), "https://a.com/z");
  EXPECT_EQ(absoluteLocation("https://a.com/%zz", " /rel "), "/rel");
  EXPECT_EQ(absoluteLocation("https://a.com/", "%zz"), "%zz");
  EXPECT_EQ(absoluteLocation("https://a.com/", "   "), "");
  // An empty location stays empty; resolving it would have given the base URL.
  EXPECT_EQ(absoluteLocation("https://a.com/p?q", ""), "");
  // The result is not put into crawl form, so no slash is added after the host.
  EXPECT_EQ(absoluteLocation("https://a.com/p", "https://b.com"), "https://b.com");
}

TEST(URLRules, UnicodeEqualFold) {
  EXPECT_TRUE(utf8::equalFold("ПРИМЕР.рф", "пример.РФ"));
  EXPECT_TRUE(utf8::equalFold("Example.COM", "example.com"));
  EXPECT_FALSE(utf8::equalFold("example.com", "example.co"));
  // Both bytes are malformed and would decode to the same replacement character, so malformed
  // bytes have to be compared by value.
  EXPECT_FALSE(utf8::equalFold("a\xff", "a\xfe"));
  EXPECT_TRUE(utf8::equalFold("a\xff", "A\xff"));
}

// Generated hostile input through every rule: nothing crashes, long inputs stay linear.
TEST(URLRules, HostileInputNeverCrashes) {
  // The fixed seed makes the 20000 strings the same on each run.
  std::mt19937 rng(777);
  // Most characters are URL delimiters, escapes and white space, so that the strings reach deep
  // into the parsers; D0 and BF together form a Cyrillic letter, and apart they are malformed.
  const std::string alphabet = "aZ09:/?#[]@%.-_~+&=; \t\x01\xd0\xbf";
  url::URL base = mustParse("https://site.com/a/b");
  CrawlOptions o = defaultOptions();
  o.RemoveURLParams = {"a", "utm_source"};
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    size_t n = rng() % 48;
    for (size_t k = 0; k < n; ++k) {
      // About one byte in five is drawn from the full range of 256 values, and the others come
      // from the alphabet.
      s.push_back(rng() % 5 == 0 ? static_cast<char>(rng() % 256)
                                 : alphabet[rng() % alphabet.size()]);
    }
    (void)isJunk(s);
    (void)normalizeCrawlURL(s, o);
    (void)normalizeURLForCompare(s);
    (void)resourceAllowed(s, o);
    (void)resolveLink(base, s, "https://site.com/");
    (void)resolveLinkWithOptions(base, s, s, o);
    (void)absoluteLocation(s, s);
    (void)sameHostOnly(s, "https://site.com/");
    (void)parseRemoveParamList(s);
  }
  std::string huge = "https://site.com/" + std::string(100000, 'x') + "?" +
                     std::string(50000, '&') + "a=1";
  // The ampersands separate empty parameters and "a" is on the removal list, so nothing of the
  // query remains and its question mark goes too.
  EXPECT_EQ(normalizeCrawlURL(huge, o), "https://site.com/" + std::string(100000, 'x'));
  std::string dots;
  // From /a/ one round goes up to /, down into a and stays there, so after 20000 rounds the path
  // is /a/ again and "z" lands at /a/z.
  for (int i = 0; i < 20000; ++i) dots += "../a/./";
  EXPECT_EQ(resolveLinkWithOptions(base, dots + "z", "https://site.com/", o).url,
            "https://site.com/a/z");
  std::string slashes = "https://site.com" + std::string(100000, '/');
  EXPECT_EQ(normalizeURLForCompare(slashes), "https://site.com");
}

}  // namespace
}  // namespace zv
