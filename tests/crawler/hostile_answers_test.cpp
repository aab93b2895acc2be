// Answers of careless and hostile servers: empty pages, compressed pages and compression bombs,
// answers cut inside their header block, oversized header blocks and unsafe request headers.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "crawler/http_client.h"
#include "crawler/scrape.h"
#include "support/loopback_server.h"
#include "support/raw_server.h"
#include "support/sitemap_fixtures.h"

using namespace std::chrono_literals;
using zv::test::LoopbackServer;
using zv::test::RawServer;
using zv::test::gzipBytes;

namespace {

zv::CrawlOptions pageOptions() {
  zv::CrawlOptions o;
  o.IgnoreFragments = true;
  return o;
}

zv::HTTPClient pageClient() {
  auto c = zv::buildClient(4);
  c.settings.timeout = 15s;
  return c;
}

const char* kPage = "<html><head><title>Packed page</title></head><body><a href=\"/next\">n</a></body></html>";

}  // namespace

TEST(HostileAnswers, EmptyHTMLPagesAreOrdinaryRows) {
  LoopbackServer s;
  s.server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/html"); });
  s.server.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("", "text/html; charset=utf-8");
  });
  s.start();
  for (const char* path : {"/empty", "/gone", "/empty"}) {
    auto r = zv::scrapePage(s.url(path), s.url("/"), pageClient(), pageOptions());
    EXPECT_EQ(r.row.Status, std::string(path) == "/gone" ? 404 : 200) << path;
    EXPECT_EQ(r.row.ErrorText, "") << path;
    EXPECT_EQ(r.row.Title, "") << path;
    EXPECT_EQ(r.row.Size, 0) << path;
    EXPECT_TRUE(r.links.empty()) << path;
    EXPECT_NE(r.extras, nullptr) << path;
  }
}

// A gzip answer written by hand (fixture servers compress on their own when asked).
std::string gzipAnswer(const std::string& body) {
  const std::string packed = gzipBytes(body);
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\nContent-Length: " +
         std::to_string(packed.size()) + "\r\n\r\n" + packed;
}

TEST(HostileAnswers, CompressedPagesAreDecoded) {
  RawServer raw(gzipAnswer(kPage));
  auto r = zv::scrapePage(raw.url("/gz"), raw.url("/"), pageClient(), pageOptions());
  EXPECT_NE(raw.lastRequest().find("Accept-Encoding: "), std::string::npos);
  EXPECT_NE(raw.lastRequest().find("gzip"), std::string::npos) << raw.lastRequest();
  EXPECT_EQ(r.row.Status, 200);
  EXPECT_EQ(r.row.Title, "Packed page");
  EXPECT_EQ(r.internalTargets, (std::vector<std::string>{raw.url("/next")}));
  EXPECT_EQ(r.row.Size, static_cast<int64_t>(std::string(kPage).size()));  // the decoded length
  EXPECT_EQ(r.row.HeaderText.find("Content-Encoding"), std::string::npos);
}

TEST(HostileAnswers, CompressionBombCostsNoMoreThanThePageLimit) {
  // 64 MiB of blanks in a small gzip stream: only the page limit's worth may be decoded.
  RawServer raw(gzipAnswer("<title>Bomb</title>" + std::string(64 << 20, ' ')));
  zv::HTTPRequest req;
  req.url = raw.url("/bomb");
  req.decodeContent = true;
  req.bodyLimit = zv::kMaxBodyBytes + 1;
  auto b = pageClient().send(req);
  ASSERT_FALSE(b.err) << b.err.text();
  EXPECT_EQ(b.value.body.size(), static_cast<size_t>(zv::kMaxBodyBytes + 1));
  EXPECT_TRUE(b.value.bodyLimitHit);

  auto r = zv::scrapePage(raw.url("/bomb"), raw.url("/"), pageClient(), pageOptions());
  EXPECT_TRUE(r.row.BodyTruncated);
  EXPECT_EQ(r.row.Title, "Bomb");
  EXPECT_EQ(r.row.Size, zv::kMaxBodyBytes);
}

TEST(HostileAnswers, AnswerCutInsideItsHeadersIsATransportFailure) {
  RawServer raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Len");
  auto c = pageClient();
  zv::HTTPRequest req;
  req.url = raw.url("/cut");
  auto r = c.send(req);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.text(), "Get \"" + raw.url("/cut") + "\": unexpected EOF");

  // The page fetch tries four times and keeps the cleaned error with status 0.
  auto row = zv::scrapePage(raw.url("/cut"), raw.url("/"), c, pageOptions()).row;
  EXPECT_EQ(row.Status, 0);
  EXPECT_EQ(row.ErrorText, "Get \"" + raw.url("/cut") + "\": unexpected EOF");
  EXPECT_EQ(raw.connections(), 5);
}

TEST(HostileAnswers, OversizedHeaderBlockSaysSo) {
  RawServer raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX-Big: " + std::string(1 << 20, 'a') +
                "\r\nContent-Length: 0\r\n\r\n");
  zv::HTTPRequest req;
  req.url = raw.url("/big");
  auto r = pageClient().send(req);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.text(), "Get \"" + raw.url("/big") + "\": server response headers too large; aborted");
}

TEST(HostileAnswers, RequestHeaderNamesMustBeTokens) {
  LoopbackServer s;
  std::atomic<int> hits{0};
  s.server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    hits++;
    res.set_content("ok", "text/plain");
  });
  s.start();
  struct Case {
    std::string name, value, error;
  };
  const Case cases[] = {
      {"X Bad Name", "v", "invalid header field name \"X Bad Name\""},
      {"X-Bad:Name", "v", "invalid header field name \"X-Bad:Name\""},
      {"X-Line", "a\r\nInjected: 1", "invalid header field value for \"X-Line\""},
  };
  for (const auto& c : cases) {
    zv::HTTPRequest req;
    req.url = s.url("/");
    req.setHeader(c.name, c.value);
    auto r = pageClient().send(req);
    ASSERT_TRUE(r.err) << c.name;
    EXPECT_EQ(r.err.text(), "Get \"" + s.url("/") + "\": " + c.error);
  }
  EXPECT_EQ(hits.load(), 0);
}

// A connection closed after the header block, with the body cut short of its announced length:
// the reading ends there and what was read is used, as for any read error (nothing crashes on a
// body of nothing at all).
TEST(HostileAnswers, BodyCutShortOfItsLengthKeepsWhatWasRead) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"<html><head><title>Half", "Half"}, {"<a href=\"/x\">x</a>", ""}};
  for (const auto& [body, title] : cases) {
    RawServer raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n" + body);
    auto r = zv::scrapePage(raw.url("/drop"), raw.url("/"), pageClient(), pageOptions());
    EXPECT_EQ(r.row.Status, 200) << body;
    EXPECT_EQ(r.row.Title, title) << body;
  }
}
