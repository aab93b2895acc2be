#include <gtest/gtest.h>

#include <string>

#include "crawler/decoded_body.h"
#include "crawler/sitemap_document.h"
#include "support/sitemap_fixtures.h"

using namespace zv;

namespace {

HTTPResponse plain(std::string body, std::string url = "https://example.com/sitemap.xml") {
  HTTPResponse r;
  r.status = 200;
  r.url = std::move(url);
  r.body = std::move(body);
  r.bodyRead = true;
  return r;
}

}  // namespace

TEST(DecodedBodyTest, PlainBodyLimits) {
  DecodedBody under = readDecodedResponse(plain("abcd"), 5);
  EXPECT_EQ(under.bytes, "abcd");
  EXPECT_EQ(under.rawCount, 4);
  EXPECT_FALSE(under.truncated);
  EXPECT_FALSE(under.err);

  DecodedBody exact = readDecodedResponse(plain("abcde"), 5);
  EXPECT_EQ(exact.bytes, "abcde");
  EXPECT_FALSE(exact.truncated);

  DecodedBody over = readDecodedResponse(plain("abcdefgh"), 5);
  EXPECT_TRUE(over.truncated);
  EXPECT_EQ(over.rawCount, 6);  // the cap is limit + 1 raw bytes
  EXPECT_FALSE(over.err);

  DecodedBody none = readDecodedResponse(plain("abc"), 0);
  EXPECT_TRUE(none.truncated);
  EXPECT_EQ(none.rawCount, 0);
  EXPECT_TRUE(none.bytes.empty());

  HTTPResponse broken = plain("abc");
  broken.bodyErr = Error::New("connection reset");
  DecodedBody failed = readDecodedResponse(broken, 10);
  EXPECT_EQ(failed.bytes, "abc");
  EXPECT_EQ(failed.err.text(), "connection reset");
  EXPECT_FALSE(failed.truncated);
}

TEST(DecodedBodyTest, GzipDetectionAndDecoding) {
  const std::string xml(1000, 'x');
  const std::string gz = zv::test::gzipBytes(xml);

  // Magic bytes alone are enough, whatever the headers say.
  DecodedBody magic = readDecodedResponse(plain(gz), 5000);
  EXPECT_EQ(magic.bytes, xml);
  EXPECT_EQ(magic.rawCount, static_cast<int64_t>(gz.size()));
  EXPECT_FALSE(magic.err);

  // Decoded size over the limit although the compressed size is small.
  DecodedBody bomb = readDecodedResponse(plain(gz), 999);
  EXPECT_TRUE(bomb.truncated);
  EXPECT_FALSE(bomb.err);
  DecodedBody exact = readDecodedResponse(plain(gz), 1000);
  EXPECT_FALSE(exact.truncated);
  EXPECT_EQ(exact.bytes.size(), 1000u);

  // Two members in a row read as one stream.
  DecodedBody twice = readDecodedResponse(plain(gz + zv::test::gzipBytes("tail")), 5000);
  EXPECT_EQ(twice.bytes, xml + "tail");

  // A plain body labelled gzip cannot be opened.
  for (auto label : {std::pair<std::string, std::string>{"Content-Encoding", "br, GZIP"},
                     {"Content-Type", "Application/X-Gzip"}}) {
    HTTPResponse r = plain("<urlset/>");
    r.headers[label.first] = {label.second};
    EXPECT_TRUE(responseIsGzip(r, r.body)) << label.first;
    DecodedBody d = readDecodedResponse(r, 100);
    ASSERT_TRUE(d.err) << label.first;
    EXPECT_EQ(d.err.text().rfind("open gzip stream: ", 0), 0u) << d.err.text();
  }
  HTTPResponse byPath = plain("<urlset/>", "https://example.com/Sitemap.XML.GZ?x=1");
  EXPECT_TRUE(responseIsGzip(byPath, byPath.body));
  EXPECT_FALSE(responseIsGzip(plain("<urlset/>"), "<urlset/>"));

  // A cut-off gzip stream within the limit is a read error.
  DecodedBody cut = readDecodedResponse(plain(gz.substr(0, gz.size() / 2)), 5000);
  EXPECT_TRUE(cut.err);
  EXPECT_FALSE(cut.truncated);
  // The same with the raw cap exceeded is only truncated.
  std::string big;
  for (int i = 0; i < 2000; i++) big += std::to_string(i * 7919 % 10007);
  std::string bigGz = zv::test::gzipBytes(big);
  DecodedBody capped = readDecodedResponse(plain(bigGz), static_cast<int64_t>(bigGz.size() / 2));
  EXPECT_TRUE(capped.truncated);
  EXPECT_FALSE(capped.err);
}

TEST(SitemapDocumentTest, RootsAndLocs) {
  Result<SitemapDocument> set = parseSitemapDocument(
      "<?xml version=\"1.0\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
      "<url><loc> https://example.com/a </loc><lastmod>2024</lastmod></url>"
      "<url><loc><![CDATA[https://example.com/b?x=1&y=2]]></loc></url>"
      "<url><loc>https://example.com/c?x=1&amp;y=2</loc></url>"
      "<url><loc>   </loc></url><url></url><other><loc>https://example.com/no</loc></other>"
      "</urlset>");
  ASSERT_FALSE(set.err) << set.err.text();
  EXPECT_EQ(set.value.root, "urlset");
  EXPECT_EQ(set.value.locs, (std::vector<std::string>{"https://example.com/a",
                                                      "https://example.com/b?x=1&y=2",
                                                      "https://example.com/c?x=1&y=2"}));

  Result<SitemapDocument> index = parseSitemapDocument(
      "<sm:sitemapindex xmlns:sm=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
      "<sm:sitemap><sm:loc>/child.xml</sm:loc></sm:sitemap></sm:sitemapindex>");
  ASSERT_FALSE(index.err) << index.err.text();
  EXPECT_EQ(index.value.root, "sitemapindex");
  EXPECT_EQ(index.value.locs, std::vector<std::string>{"/child.xml"});

  Result<SitemapDocument> other = parseSitemapDocument("<rss><channel/></rss>");
  EXPECT_EQ(other.err.text(), "unsupported sitemap root element \"rss\"");

  Result<SitemapDocument> broken = parseSitemapDocument("<urlset><url><loc>x</url></urlset>");
  EXPECT_EQ(broken.err.text().rfind("parse URL set: ", 0), 0u) << broken.err.text();
  Result<SitemapDocument> brokenIndex = parseSitemapDocument("<sitemapindex><sitemap>");
  EXPECT_EQ(brokenIndex.err.text().rfind("parse sitemap index: ", 0), 0u)
      << brokenIndex.err.text();
  Result<SitemapDocument> notXML = parseSitemapDocument("hello world");
  EXPECT_EQ(notXML.err.text().rfind("parse XML: ", 0), 0u) << notXML.err.text();
  EXPECT_EQ(parseSitemapDocument("").err.text().rfind("parse XML: ", 0), 0u);
}

TEST(SitemapDocumentTest, EntitiesAreNotExpanded) {
  // An internal entity (and a nested "billion laughs" set) is never expanded, and an external
  // one is never loaded.
  Result<SitemapDocument> doc = parseSitemapDocument(
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE urlset [<!ENTITY a \"https://evil.example/\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
      "<urlset><url><loc>&b;</loc></url><url><loc>&ext;</loc></url>"
      "<url><loc>https://example.com/&#x41;</loc></url></urlset>");
  ASSERT_FALSE(doc.err) << doc.err.text();
  for (const std::string& loc : doc.value.locs) {
    EXPECT_EQ(loc.find("evil"), std::string::npos) << loc;
    EXPECT_EQ(loc.find("root:"), std::string::npos) << loc;
  }
  EXPECT_EQ(doc.value.locs.back(), "https://example.com/A");
}
