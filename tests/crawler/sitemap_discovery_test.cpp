/*
 * Serves robots.txt, sitemap and index documents from a loopback site, runs sitemap discovery on
 * it and checks the URLs found and the metadata counted on the way. Discovery starts from the
 * sitemaps robots.txt names, or from the usual locations when it gets none, walks indexes down to
 * their URL sets, and records errors and limits it meets. The helpers build expected page lists
 * and pick records out of the metadata. The exact counts depend on the order in which documents
 * are visited, so the order of lines in the fixtures is part of the tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crawler/http_client.h"
#include "crawler/sitemaps.h"
#include "support/sitemap_fixtures.h"

using namespace zv;
using zv::test::FixtureDoc;
using zv::test::gzipBytes;
using zv::test::sitemapIndexXML;
using zv::test::SitemapSite;
using zv::test::urlSetXML;

namespace {

SitemapDiscoveryResult discover(const SitemapSite& site,
                                SitemapDiscoveryOptions opts = defaultSitemapDiscoveryOptions()) {
  HTTPClient client = buildFollowClient(3);
  return discoverSitemapsWithOptions(site.base(), client, opts);
}

// The range excludes to: pages(site, 0, 3) gives /p0, /p1 and /p2, so neighbouring ranges such as
// 0 to 1 and 1 to 2 share no page.
std::vector<std::string> pages(const SitemapSite& site, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; i++) out.push_back(site.url("/p" + std::to_string(i)));
  return out;
}

// Returns a pointer into m.Limits, or null when no limit of that kind was recorded, so m must
// outlive the use and the caller has to check before reading.
const SitemapDiscoveryLimit* findLimit(const SitemapDiscoveryMetadata& m, const std::string& kind) {
  for (const auto& l : m.Limits) {
    if (l.Kind == kind) return &l;
  }
  return nullptr;
}

std::vector<std::string> stages(const SitemapDiscoveryMetadata& m) {
  std::vector<std::string> out;
  for (const auto& e : m.Errors) out.push_back(e.Stage);
  return out;
}

}  // namespace

TEST(SitemapDiscoveryTest, MissingRobotsFallsBackToTheUsualLocations) {
  SitemapSite site;
  // /robots.txt and /sitemap.xml answer 404 without a record; /sitemap_index.xml is tried next.
  site.set("/sitemap_index.xml", sitemapIndexXML({site.url("/child.xml")}));
  site.set("/child.xml", urlSetXML(pages(site, 0, 3)));
  SitemapDiscoveryResult r = discover(site);
  const SitemapDiscoveryMetadata& m = r.Metadata;
  EXPECT_EQ(r.URLs, pages(site, 0, 3));
  EXPECT_EQ(r.Documents, (std::vector<std::string>{site.url("/sitemap_index.xml"),
                                                   site.url("/child.xml")}));
  EXPECT_EQ(m.RobotsURL, site.url("/robots.txt"));
  EXPECT_FALSE(m.RobotsFound);
  EXPECT_TRUE(m.FallbackUsed);
  EXPECT_FALSE(m.Partial);
  EXPECT_TRUE(m.Errors.empty());
  // The failed /sitemap.xml, /sitemap_index.xml and /child.xml make three requests; robots.txt is
  // not counted. Only the last two are parsed, and the child sits at depth 1 below its index at
  // depth 0.
  EXPECT_EQ(m.DocumentsRequested, 3);
  EXPECT_EQ(m.DocumentsParsed, 2);
  EXPECT_EQ(m.VisitedDocuments, 3);
  EXPECT_EQ(m.MaxDepthReached, 1);
  EXPECT_GT(m.BytesRead, 0);
  EXPECT_EQ(site.hits("/sitemap.xml"), 1);
  EXPECT_EQ(site.lastAcceptEncoding(), "gzip");
  EXPECT_EQ(site.lastUserAgent(), "Mozilla/5.0 (compatible; KestrumBot/1.0)");
}

TEST(SitemapDiscoveryTest, FallbackServerErrorIsRecorded) {
  SitemapSite site;
  site.set("/sitemap.xml", FixtureDoc{500, "oops", {}});
  SitemapDiscoveryResult r = discover(site);
  // Unlike a 404, which leaves no record at a fallback location, a 500 is recorded and marks the
  // result partial. The search goes on to /sitemap_index.xml, whose 404 adds nothing, so one error
  // remains.
  ASSERT_EQ(r.Metadata.Errors.size(), 1u);
  EXPECT_EQ(r.Metadata.Errors[0].Stage, "document_status");
  EXPECT_EQ(r.Metadata.Errors[0].Message, "unexpected HTTP status 500");
  EXPECT_EQ(r.Metadata.Errors[0].URL, site.url("/sitemap.xml"));
  EXPECT_TRUE(r.Metadata.Partial);
  EXPECT_EQ(site.hits("/sitemap_index.xml"), 1);
}

TEST(SitemapDiscoveryTest, RobotsSitemapLinesResolvedAndDeduplicated) {
  SitemapSite site;
  // The first two Sitemap lines name the same document once the fragment is gone, so it is listed
  // once. Directive names match in either case, with a space before the colon or after a byte
  // order mark, and also inside an agent group. The empty last line is dropped without an error.
  site.set("/robots.txt",
           "User-agent: *\nDisallow: /private\n"
           "Sitemap: /maps/one.xml#top\n"
           "SITEMAP : " + site.url("/maps/one.xml") + "\n"
           "\xEF\xBB\xBFsitemap: ftp://example.com/x.xml\n"
           "User-agent: Googlebot\nsitemap: " + site.url("/maps/two.xml") + " # second\n"
           "Sitemap:\n");
  // The scheme, loopback address and colon before the port take 7 + 9 + 1 = 17 characters, so
  // substr(17) is the port. rel/a resolves under /maps/, the upper-case scheme is lowered and the
  // fragment is removed.
  site.set("/maps/one.xml", urlSetXML({"rel/a", "HTTP://127.0.0.1:" +
                                                    site.base().substr(17) + "/B#frag",
                                       "ftp://example.com/file"}));
  // /maps/two.xml redirects; its relative locs resolve against the final URL.
  site.set("/maps/two.xml", FixtureDoc{301, "", {{"Location", "/moved/two.xml"}}});
  site.set("/moved/two.xml", urlSetXML({"c", "../d?q=1"}));
  SitemapDiscoveryResult r = discover(site);
  const SitemapDiscoveryMetadata& m = r.Metadata;
  EXPECT_TRUE(m.RobotsFound);
  EXPECT_EQ(m.RobotsSitemaps,
            (std::vector<std::string>{site.url("/maps/one.xml"), site.url("/maps/two.xml")}));
  EXPECT_EQ(r.URLs, (std::vector<std::string>{site.url("/maps/rel/a"), site.url("/B"),
                                              site.url("/moved/c"), site.url("/d?q=1")}));
  EXPECT_EQ(r.Documents, (std::vector<std::string>{site.url("/maps/one.xml"),
                                                   site.url("/moved/two.xml")}));
  EXPECT_FALSE(m.FallbackUsed);
  EXPECT_EQ(stages(m), (std::vector<std::string>{"robots_directive", "url_location"}));
  EXPECT_EQ(m.Errors[0].URL, "ftp://example.com/x.xml");
  EXPECT_EQ(m.Errors[0].Message, "URL must be absolute HTTP(S)");
  EXPECT_EQ(m.Errors[1].URL, "ftp://example.com/file");
  EXPECT_EQ(m.Errors[1].Message, "URL must be absolute HTTP(S)");
  EXPECT_EQ(m.VisitedDocuments, 3);  // the redirect target counts
  // Following the redirect adds a visited document but no further request, so three are visited
  // for two requests.
  EXPECT_EQ(m.DocumentsRequested, 2);
  EXPECT_GT(m.WireBytesRead, m.RobotsBytesRead);
}

TEST(SitemapDiscoveryTest, OversizedRobotsIsNotReadForSitemaps) {
  SitemapSite site;
  std::string robots = "User-agent: *\nSitemap: " + site.url("/listed.xml") + "\n";
  // Padding with # extends the file to 70000 bytes, past the 65536 allowed. The Sitemap line near
  // the top would fit, yet a cut file must yield no sitemaps.
  robots += std::string(70000 - robots.size(), '#');
  site.set("/robots.txt", robots);
  site.set("/listed.xml", urlSetXML(pages(site, 0, 1)));
  site.set("/sitemap.xml", urlSetXML(pages(site, 5, 6)));
  SitemapDiscoveryResult r = discover(site);
  const SitemapDiscoveryMetadata& m = r.Metadata;
  ASSERT_EQ(m.Limits.size(), 1u);
  EXPECT_EQ(m.Limits[0].Kind, "robots_bytes");
  EXPECT_EQ(m.Limits[0].URL, site.url("/robots.txt"));
  EXPECT_EQ(m.Limits[0].Limit, 65536);
  // One byte past the limit is read to tell a file of exactly 65536 bytes from a longer one, so
  // Observed is the limit plus one and not the real 70000.
  EXPECT_EQ(m.Limits[0].Observed, 65537);
  EXPECT_EQ(m.Limits[0].Occurrences, 1);
  EXPECT_TRUE(m.Partial);
  EXPECT_TRUE(m.RobotsFound);
  EXPECT_TRUE(m.RobotsSitemaps.empty());
  EXPECT_EQ(m.RobotsBytesRead, 65536);
  // BytesRead leaves robots.txt out, and the plain sitemap adds equally to both sums, so the
  // difference is what was read of robots.txt.
  EXPECT_EQ(m.WireBytesRead - m.BytesRead, 65537);  // the plain body was cut at the cap
  EXPECT_TRUE(m.FallbackUsed);
  EXPECT_EQ(site.hits("/listed.xml"), 0);
  EXPECT_EQ(r.URLs, pages(site, 5, 6));
}

TEST(SitemapDiscoveryTest, CyclesAndRepeatedChildren) {
  SitemapSite site;
  site.set("/robots.txt", "Sitemap: /a.xml\nSitemap: /b.xml\n");
  site.set("/a.xml", sitemapIndexXML({site.url("/a.xml"), site.url("/shared.xml")}));
  site.set("/b.xml", sitemapIndexXML({site.url("/shared.xml")}));
  site.set("/shared.xml", urlSetXML(pages(site, 0, 2)));
  SitemapDiscoveryResult r = discover(site);
  const SitemapDiscoveryMetadata& m = r.Metadata;
  // a.xml lists itself while it is still being walked, which is a cycle. shared.xml is already
  // finished when b.xml lists it, so that is only a skip. Neither makes the result partial.
  EXPECT_EQ(m.CyclesDetected, 1);
  EXPECT_EQ(m.SkippedVisited, 2);  // the self-listing and the second listing of shared.xml
  EXPECT_EQ(m.VisitedDocuments, 3);
  EXPECT_EQ(m.DocumentsRequested, 3);
  EXPECT_EQ(site.hits("/a.xml"), 1);
  EXPECT_EQ(site.hits("/shared.xml"), 1);
  EXPECT_FALSE(m.Partial);
  EXPECT_EQ(r.URLs, pages(site, 0, 2));
}

TEST(SitemapDiscoveryTest, DepthBeyondTheLimit) {
  SitemapSite site;
  // /i0.xml .. /i8.xml nest; /i8.xml lists two sitemaps at depth 9; /i1.xml also lists a urlset
  // after its nested index, which is still walked.
  site.set("/robots.txt", "Sitemap: /i0.xml\n");
  site.set("/i0.xml", sitemapIndexXML({site.url("/i1.xml")}));
  site.set("/i1.xml", sitemapIndexXML({site.url("/i2.xml"), site.url("/shallow.xml")}));
  // Links /i2.xml to /i7.xml each to the next; with /i0.xml at depth 0, /i8.xml is at depth 8, the
  // deepest allowed.
  for (int d = 2; d < 8; d++) {
    site.set("/i" + std::to_string(d) + ".xml",
             sitemapIndexXML({site.url("/i" + std::to_string(d + 1) + ".xml")}));
  }
  site.set("/i8.xml", sitemapIndexXML({site.url("/deep1.xml"), site.url("/deep2.xml")}));
  site.set("/deep1.xml", urlSetXML(pages(site, 0, 1)));
  site.set("/deep2.xml", urlSetXML(pages(site, 1, 2)));
  site.set("/shallow.xml", urlSetXML(pages(site, 2, 3)));
  SitemapDiscoveryResult r = discover(site);
  const SitemapDiscoveryMetadata& m = r.Metadata;
  const SitemapDiscoveryLimit* depth = findLimit(m, "depth");
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(depth->Limit, 8);
  EXPECT_EQ(depth->Observed, 9);
  // Repeated hits share one record: the count rises to 2 while the URL stays that of the first,
  // /deep1.xml.
  EXPECT_EQ(depth->Occurrences, 2);
  EXPECT_EQ(depth->URL, site.url("/deep1.xml"));
  EXPECT_EQ(m.MaxDepthReached, 8);
  EXPECT_TRUE(m.Partial);
  EXPECT_EQ(site.hits("/deep1.xml"), 0);
  EXPECT_EQ(r.URLs, pages(site, 2, 3));
}

TEST(SitemapDiscoveryTest, OversizedDocumentIsSkipped) {
  SitemapSite site;
  site.set("/robots.txt", "Sitemap: /big.xml\nSitemap: /small.xml\n");
  std::string big = urlSetXML(pages(site, 0, 1));
  // 6 << 20 is 6291456 spaces, above the 5242880 byte limit. They go in shortly before the end of
  // the document, so the limit is passed while its closing tag is still unread.
  big.insert(big.size() - 10, std::string(6 << 20, ' '));
  site.set("/big.xml", big);
  site.set("/small.xml", urlSetXML(pages(site, 1, 2)));
  SitemapDiscoveryResult r = discover(site);
  const SitemapDiscoveryMetadata& m = r.Metadata;
  ASSERT_EQ(m.Limits.size(), 1u);
  EXPECT_EQ(m.Limits[0].Kind, "document_bytes");
  EXPECT_EQ(m.Limits[0].URL, site.url("/big.xml"));
  EXPECT_EQ(m.Limits[0].Limit, 5242880);
  EXPECT_EQ(m.Limits[0].Observed, 5242881);
  EXPECT_EQ(m.DocumentsParsed, 1);
  EXPECT_EQ(r.URLs, pages(site, 1, 2));
  EXPECT_TRUE(m.Partial);
}

TEST(SitemapDiscoveryTest, GzipBodies) {
  SitemapSite site;
  site.set("/robots.txt",
           "Sitemap: /labelled.xml\nSitemap: /bare.xml\nSitemap: /named.xml.gz\n"
           "Sitemap: /fake.xml.gz\nSitemap: /liar.xml\n");
  // Gzip is named by the header here, found only in the body for /bare.xml and hinted by both path
  // and type for /named.xml.gz; all three must open.
  site.set("/labelled.xml", FixtureDoc{200, gzipBytes(urlSetXML(pages(site, 0, 1))),
                                       {{"Content-Encoding", "gzip"}}});
  site.set("/bare.xml", FixtureDoc{200, gzipBytes(urlSetXML(pages(site, 1, 2))),
                                   {{"Content-Type", "text/xml"}}});
  site.set("/named.xml.gz", FixtureDoc{200, gzipBytes(urlSetXML(pages(site, 2, 3))),
                                       {{"Content-Type", "application/x-gzip"}}});
  // Plain bodies labelled gzip cannot be opened.
  site.set("/fake.xml.gz", urlSetXML(pages(site, 3, 4)));
  site.set("/liar.xml", FixtureDoc{200, urlSetXML(pages(site, 4, 5)),
                                   {{"Content-Encoding", "gzip"}}});
  SitemapDiscoveryResult r = discover(site);
  const SitemapDiscoveryMetadata& m = r.Metadata;
  EXPECT_EQ(r.URLs, pages(site, 0, 3));
  EXPECT_EQ(stages(m), (std::vector<std::string>{"document_read", "document_read"}));
  for (const auto& e : m.Errors) {
    EXPECT_EQ(e.Message.rfind("open gzip stream: ", 0), 0u) << e.Message;
  }
  EXPECT_EQ(m.Errors[0].URL, site.url("/fake.xml.gz"));
  // Gzip need not shrink such tiny documents, so decoded bytes are held against wire bytes without
  // robots.txt with 1000 bytes of slack.
  EXPECT_GT(m.BytesRead, m.WireBytesRead - m.RobotsBytesRead - 1000);
}

TEST(SitemapDiscoveryTest, BaseURLMustBeHTTP) {
  HTTPClient client = buildFollowClient(3);
  // A wrong scheme, a missing scheme and a missing host are refused before robots.txt is
  // addressed, hence the empty RobotsURL.
  for (const std::string base : {"ftp://example.com", "example.com/path", "http://"}) {
    SitemapDiscoveryResult r =
        discoverSitemapsWithOptions(base, client, defaultSitemapDiscoveryOptions());
    ASSERT_EQ(r.Metadata.Errors.size(), 1u) << base;
    EXPECT_EQ(r.Metadata.Errors[0].Stage, "base_url");
    EXPECT_EQ(r.Metadata.Errors[0].URL, base);
    EXPECT_EQ(r.Metadata.Errors[0].Message, "base URL must be an absolute HTTP(S) URL");
    EXPECT_TRUE(r.Metadata.Partial);
    EXPECT_TRUE(r.Metadata.RobotsURL.empty());
    EXPECT_EQ(r.Metadata.DocumentsRequested, 0);
    EXPECT_TRUE(r.URLs.empty());
  }
  SitemapDiscoveryResult bad =
      discoverSitemapsWithOptions("http://[::1", client, defaultSitemapDiscoveryOptions());
  ASSERT_EQ(bad.Metadata.Errors.size(), 1u);
  EXPECT_EQ(bad.Metadata.Errors[0].Message.rfind("parse base URL: ", 0), 0u);
}

TEST(SitemapDiscoveryTest, URLLimitAcrossSitemaps) {
  SitemapSite site;
  std::string robots;
  // 100,001 distinct URLs over five sitemaps, the last repeating some of the first.
  for (int s = 0; s < 5; s++) {
    robots += "Sitemap: /s" + std::to_string(s) + ".xml\n";
    std::vector<std::string> locs = pages(site, s * 20000, (s + 1) * 20000);
    // Earlier sitemaps hold p0 to p79999 and this one ends the run at p99999, filling 100000
    // places. The repeated p0 takes none, so p100000 is the first URL over the limit, and
    // discovery stops before p100001 could raise Occurrences to 2.
    if (s == 4) {
      locs.insert(locs.begin(), site.url("/p0"));
      locs.push_back(site.url("/p100000"));
      locs.push_back(site.url("/p100001"));
    }
    site.set("/s" + std::to_string(s) + ".xml", s % 2 ? FixtureDoc{200, gzipBytes(urlSetXML(locs)), {}}
                                                      : FixtureDoc{200, urlSetXML(locs), {}});
  }
  robots += "Sitemap: /after.xml\n";
  site.set("/after.xml", urlSetXML(pages(site, 200000, 200001)));
  site.set("/robots.txt", robots);
  SitemapDiscoveryResult r = discover(site);
  const SitemapDiscoveryMetadata& m = r.Metadata;
  EXPECT_EQ(r.URLs.size(), 100000u);
  ASSERT_EQ(m.Limits.size(), 1u);
  EXPECT_EQ(m.Limits[0].Kind, "urls");
  EXPECT_EQ(m.Limits[0].Limit, 100000);
  EXPECT_EQ(m.Limits[0].Observed, 100001);
  EXPECT_EQ(m.Limits[0].URL, site.url("/p100000"));
  EXPECT_EQ(m.Limits[0].Occurrences, 1);
  EXPECT_EQ(site.hits("/after.xml"), 0);  // the limit stops discovery
  EXPECT_EQ(m.DocumentsParsed, 5);
}

TEST(SitemapDiscoveryTest, DocumentLimitAndErrorOverflow) {
  SitemapSite site;
  // One index listing 105 children that all answer 404: 100 are requested, the 101st hits the
  // document limit, and 101 errors are kept as 100 records plus one omitted.
  std::vector<std::string> children;
  for (int i = 0; i < 105; i++) children.push_back(site.url("/c" + std::to_string(i) + ".xml"));
  site.set("/robots.txt", "Sitemap: /index.xml\n");
  site.set("/index.xml", sitemapIndexXML(children));
  SitemapDiscoveryResult r = discover(site);
  const SitemapDiscoveryMetadata& m = r.Metadata;
  // The index takes the first request and c0 to c98 the other 99, so c99 would be the 101st and is
  // the URL recorded.
  EXPECT_EQ(m.DocumentsRequested, 100);
  const SitemapDiscoveryLimit* docs = findLimit(m, "documents");
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(docs->Observed, 101);
  EXPECT_EQ(docs->Limit, 100);
  EXPECT_EQ(docs->URL, site.url("/c99.xml"));
  EXPECT_EQ(m.Errors.size(), 99u);  // 99 children answered 404 before the limit
  EXPECT_EQ(m.ErrorsOmitted, 0);
  EXPECT_FALSE(m.FallbackUsed);  // stopped

  // Error overflow: 102 unusable locs in one index.
  SitemapSite site2;
  std::vector<std::string> junk;
  // mailto is not HTTP, so each of the 102 locations gives an error: 100 are stored and 2 only
  // counted. In an index the stage is sitemap_location, where a URL set gives url_location.
  for (int i = 0; i < 102; i++) junk.push_back("mailto:x" + std::to_string(i) + "@example.com");
  site2.set("/sitemap.xml", sitemapIndexXML(junk));
  SitemapDiscoveryResult r2 = discover(site2);
  EXPECT_EQ(r2.Metadata.Errors.size(), 100u);
  EXPECT_EQ(r2.Metadata.ErrorsOmitted, 2);
  EXPECT_EQ(r2.Metadata.Errors[0].Stage, "sitemap_location");
}

TEST(SitemapDiscoveryTest, OptionDefaults) {
  SitemapDiscoveryOptions zero;
  SitemapDiscoveryOptions d = effectiveSitemapOptions(zero);
  EXPECT_EQ(d.MaxDepth, 8);
  EXPECT_EQ(d.MaxDocuments, 100);
  EXPECT_EQ(d.MaxURLs, 100000);
  EXPECT_EQ(d.MaxBytes, 52428800);
  EXPECT_EQ(d.MaxDocumentBytes, 5242880);
  EXPECT_EQ(d.MaxRobotsBytes, 65536);
  SitemapDiscoveryOptions some;
  // An explicit depth of 0 is kept, while the default-constructed value became 8, so an unset
  // depth must be held as something other than 0. The negative byte limit falls back to its
  // default.
  some.MaxDepth = 0;
  some.MaxURLs = 5;
  some.MaxBytes = -1;
  SitemapDiscoveryOptions e = effectiveSitemapOptions(some);
  EXPECT_EQ(e.MaxDepth, 0);
  EXPECT_EQ(e.MaxURLs, 5);
  EXPECT_EQ(e.MaxBytes, 52428800);
  some.MaxDepth = -3;
  EXPECT_EQ(effectiveSitemapOptions(some).MaxDepth, 8);
}

TEST(SitemapDiscoveryTest, TotalByteLimitStopsDiscovery) {
  SitemapSite site;
  site.set("/robots.txt", "Sitemap: /a.xml\nSitemap: /b.xml\nSitemap: /c.xml\n");
  std::string a = urlSetXML(pages(site, 0, 10));
  site.set("/a.xml", a);
  site.set("/b.xml", urlSetXML(pages(site, 10, 20)));
  site.set("/c.xml", urlSetXML(pages(site, 20, 30)));
  SitemapDiscoveryOptions opts = defaultSitemapDiscoveryOptions();
  // The limit is a sum over documents: a.xml uses all but 100 bytes of it, and b.xml with its ten
  // pages is longer than that. It is cut there, gives no URLs, and c.xml is not requested.
  opts.MaxBytes = static_cast<int64_t>(a.size()) + 100;  // b.xml no longer fits
  SitemapDiscoveryResult r = discover(site, opts);
  const SitemapDiscoveryLimit* bytes = findLimit(r.Metadata, "bytes");
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->Observed, opts.MaxBytes + 1);
  EXPECT_EQ(bytes->URL, site.url("/b.xml"));
  EXPECT_EQ(site.hits("/c.xml"), 0);
  EXPECT_EQ(r.URLs, pages(site, 0, 10));
}

TEST(SitemapDiscoveryTest, ResolveSitemapURL) {
  struct Case {
    std::string raw, parent, want, err;
  };
  // Scheme and host are lowered but path and query keep their case, a bare host gains a slash, and
  // a relative location needs a parent to become absolute.
  const std::vector<Case> cases = {
      {" HTTPS://Example.COM/Path?Q=1#frag ", "", "https://example.com/Path?Q=1", ""},
      {"https://example.com", "", "https://example.com/", ""},
      {"child.xml", "https://example.com/maps/index.xml", "https://example.com/maps/child.xml", ""},
      {"//other.example/x", "https://example.com/", "https://other.example/x", ""},
      {"", "", "", "empty URL"},
      {"   ", "https://example.com/", "", "empty URL"},
      {"ftp://example.com/file", "", "", "URL must be absolute HTTP(S)"},
      {"/relative", "", "", "URL must be absolute HTTP(S)"},
  };
  for (const Case& c : cases) {
    Result<std::string> got = resolveSitemapURL(c.raw, c.parent);
    if (c.err.empty()) {
      EXPECT_FALSE(got.err) << c.raw << ": " << got.err.text();
      EXPECT_EQ(got.value, c.want) << c.raw;
    } else {
      EXPECT_EQ(got.err.text(), c.err) << c.raw;
    }
  }
  EXPECT_EQ(resolveSitemapURL("http://[::1", "").err.text().rfind("parse URL: ", 0), 0u);
  EXPECT_EQ(resolveSitemapURL("x", "http://[::1").err.text().rfind("parse parent URL: ", 0), 0u);
  // The name ends at the first colon, so the second colon of the last line stays in the value. The
  // commented line and the line without a colon give nothing.
  EXPECT_EQ(sitemapDirectives("\xEF\xBB\xBFSitemap: /a\n# Sitemap: /b\nsitemap /c\nSiteMap:: /d"),
            (std::vector<std::string>{"/a", ": /d"}));
}

TEST(SitemapDiscoveryTest, OtherHostsGoThroughTheOutboundGuard) {
  SitemapSite site;
  const std::string port = std::to_string(std::stoi(site.base().substr(17)));
  // The index on the audited host names children on other loopback hosts, and one of its own
  // documents redirects to another host: none of them is requested.
  site.set("/robots.txt", "Sitemap: /index.xml\n");
  // The first two children reach the same machine and port, but neither names the audited host as
  // the base does, so they count as foreign.
  site.set("/index.xml", sitemapIndexXML({"http://localhost:" + port + "/child.xml",
                                          "http://127.0.0.2:" + port + "/child.xml",
                                          site.url("/hop.xml"), site.url("/own.xml")}));
  site.set("/hop.xml", FixtureDoc{302, "", {{"Location", "http://localhost:" + port + "/child.xml"}}});
  site.set("/child.xml", urlSetXML(pages(site, 0, 1)));
  site.set("/own.xml", urlSetXML(pages(site, 1, 2)));
  SitemapDiscoveryResult r = discover(site);
  const SitemapDiscoveryMetadata& m = r.Metadata;
  EXPECT_EQ(stages(m), (std::vector<std::string>{"document_fetch", "document_fetch",
                                                 "document_fetch"}));
  for (const auto& e : m.Errors) {
    EXPECT_NE(e.Message.find("unsafe external URL: "), std::string::npos) << e.Message;
  }
  EXPECT_EQ(m.Errors[0].URL, "http://localhost:" + port + "/child.xml");
  EXPECT_EQ(m.Errors[2].URL, site.url("/hop.xml"));
  EXPECT_EQ(site.hits("/child.xml"), 0);
  EXPECT_EQ(r.URLs, pages(site, 1, 2));

  // The audited host itself is reached whatever its address, here by the name localhost.
  HTTPClient client = buildFollowClient(3);
  SitemapDiscoveryResult own = discoverSitemapsWithOptions(
      "http://localhost:" + port, client, defaultSitemapDiscoveryOptions());
  // With localhost audited the roles swap: the index and its localhost child are parsed, while the
  // children on the two numeric addresses are refused.
  EXPECT_EQ(own.Metadata.DocumentsParsed, 2) << (own.Metadata.Errors.empty() ? "" : own.Metadata.Errors[0].Message);
}

TEST(SitemapDiscoveryTest, StoppedCrawlTurnsRequestsIntoFetchRecords) {
  SitemapSite site;
  site.set("/robots.txt", "Sitemap: /a.xml\n");
  site.set("/a.xml", urlSetXML(pages(site, 0, 1)));
  auto stop = std::make_shared<StopSignal>();
  // Closed before any request is made, so the signal must turn each attempt into an error without
  // reaching the site.
  stop->close();
  HTTPClient client = buildFollowClient(3);
  client.stop = stop;
  SitemapDiscoveryResult r =
      discoverSitemapsWithOptions(site.base(), client, defaultSitemapDiscoveryOptions());
  EXPECT_EQ(stages(r.Metadata),
            (std::vector<std::string>{"robots_fetch", "document_fetch", "document_fetch"}));
  EXPECT_TRUE(r.Metadata.FallbackUsed);
  // a.xml is never learnt, as robots.txt was not read; the two attempts are the fallback
  // locations, counted although the server saw neither.
  EXPECT_EQ(r.Metadata.DocumentsRequested, 2);
  EXPECT_TRUE(r.URLs.empty());
  EXPECT_EQ(site.totalHits(), 0);
}

TEST(SitemapDiscoveryTest, RedirectTargetsCountAsVisited) {
  SitemapSite site;
  // /b.xml is read first; /a.xml redirects to it. /index.xml lists /loop.xml, which redirects
  // back to /index.xml, still on the chain.
  site.set("/robots.txt", "Sitemap: /b.xml\nSitemap: /a.xml\nSitemap: /index.xml\n");
  site.set("/b.xml", urlSetXML(pages(site, 0, 1)));
  site.set("/a.xml", FixtureDoc{301, "", {{"Location", "/b.xml"}}});
  site.set("/index.xml", sitemapIndexXML({site.url("/loop.xml")}));
  site.set("/loop.xml", FixtureDoc{302, "", {{"Location", "/index.xml"}}});
  SitemapDiscoveryResult r = discover(site);
  const SitemapDiscoveryMetadata& m = r.Metadata;
  // a.xml ends at b.xml, already read: a skip. loop.xml ends at index.xml, still open above it: a
  // skip and a cycle. The four requests are b, a, index and loop, and only b and index are parsed.
  EXPECT_EQ(m.SkippedVisited, 2);
  EXPECT_EQ(m.CyclesDetected, 1);
  EXPECT_EQ(m.DocumentsRequested, 4);
  EXPECT_EQ(m.DocumentsParsed, 2);
  EXPECT_EQ(m.VisitedDocuments, 4);
  EXPECT_EQ(site.hits("/b.xml"), 2);  // the redirect was followed, its body not used
  EXPECT_EQ(r.URLs, pages(site, 0, 1));
  EXPECT_FALSE(m.Partial);
}
