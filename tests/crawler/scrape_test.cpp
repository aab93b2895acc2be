/*
 * Runs scrapePage against handlers on a local server and checks the row it fills, plus links and
 * extras. The tests follow a page in stages: retries and stops before an answer, the decision
 * whether to read the body, the size limit, header handling, and decoding before text is
 * extracted. Each test registers its handlers before starting the server, and handlers that count
 * or record do so in variables captured from the test. Retry tests use the real waits, so they
 * take seconds.
 */
#include "crawler/scrape.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "base/strfmt.h"
#include "state/text_utils.h"
#include "support/loopback_server.h"

using namespace std::chrono_literals;
using zv::test::LoopbackServer;

namespace {

zv::CrawlOptions pageOptions() {
  zv::CrawlOptions o;
  o.StoreImages = o.StoreCSS = o.StoreJS = true;
  o.CrawlImages = o.CrawlCSS = o.CrawlJS = true;
  o.IgnoreFragments = true;
  return o;
}

zv::HTTPClient pageClient() {
  auto c = zv::buildClient(4);
  c.settings.timeout = 15s;
  return c;
}

// The default options and the client are built anew for each call, so nothing set on them carries
// over from one scrape to the next. The site root is passed as the second address.
zv::ScrapeResult scrape(LoopbackServer& s, const std::string& path, const zv::CrawlOptions& o = pageOptions()) {
  return zv::scrapePage(s.url(path), s.url("/"), pageClient(), o);
}

// Binary mode keeps the bytes exact, which the hash and size comparisons need. A file that cannot
// be opened gives an empty string and no error, hence the check for empty fixtures in the charset
// test.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string fixture(const std::string& name) { return readFile(std::string(ZV_SOURCE_DIR) + "/tests/fixtures/html/charset/" + name); }

}  // namespace

TEST(ScrapePage, BusyAnswersAreRetriedWithGrowingWaits) {
  LoopbackServer s;
  std::atomic<int> calls{0};
  s.server.Get("/busy3", [&](const httplib::Request&, httplib::Response& res) {
    // The increment yields the old value, so calls 0, 1 and 2 are answered 503 and the fourth
    // request gets the page. The counter is atomic because handlers run on the server's threads.
    if (calls++ < 3) {
      res.status = 503;
      res.set_content("busy", "text/html");
      return;
    }
    res.set_content("<title>Ready</title>", "text/html; charset=utf-8");
  });
  s.start();
  auto r = scrape(s, "/busy3");
  EXPECT_EQ(r.row.Status, 200);
  EXPECT_EQ(r.row.Title, "Ready");
  EXPECT_EQ(r.row.ErrorText, "");
  EXPECT_GE(r.row.LoadTime, 800 + 1600 + 2400) << "the waits are part of the load time";
  EXPECT_EQ(calls.load(), 4);
}

TEST(ScrapePage, FourBusyAnswersGiveTheRetryMessage) {
  LoopbackServer s;
  std::atomic<int> calls{0};
  s.server.Get("/limited", [&](const httplib::Request&, httplib::Response& res) {
    calls++;
    res.status = 429;
  });
  s.start();
  auto r = scrape(s, "/limited");
  EXPECT_EQ(r.row.Status, 429);
  EXPECT_EQ(r.row.ErrorText, "HTTP 429 после повторных попыток");
  // Unlike the run that succeeds on its fourth try, giving up leaves the load time at 0 although
  // the waits took place.
  EXPECT_EQ(r.row.LoadTime, 0);
  EXPECT_EQ(calls.load(), 4);
  EXPECT_EQ(r.extras, nullptr);
}

TEST(ScrapePage, RefusedConnectionsGiveStatusZeroAfterFourTries) {
  // A port nobody listens on.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed structure leaves the port at 0, which makes bind choose a free one; getsockname
  // then reads it back. The socket never listens and is closed, so connecting to that port is
  // refused.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  int port = ntohs(sa.sin_port);
  close(fd);
  std::string u = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto start = std::chrono::steady_clock::now();
  auto r = zv::scrapePage(u, u, pageClient(), pageOptions());
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.row.Status, 0);
  EXPECT_NE(r.row.ErrorText, "");
  EXPECT_EQ(r.row.ErrorText.find('\n'), std::string::npos);
  // Failed connections have their own waits, shorter than those for busy answers: 350 + 800 + 1250
  // = 2400 ms over the three pauses between four tries.
  EXPECT_GE(took, 350ms + 800ms + 1250ms);
  EXPECT_GE(r.row.LoadTime, 2400);
}

TEST(ScrapePage, StopBeforeAnAttempt) {
  auto stop = std::make_shared<zv::StopSignal>();
  stop->close();
  auto o = pageOptions();
  o.Stop = stop;
  auto r = zv::scrapePage("http://127.0.0.1:1/", "http://127.0.0.1:1/", pageClient(), o);
  // This text, in place of a connection error, shows that the stop is looked at before the first
  // request goes out.
  EXPECT_EQ(r.row.ErrorText, "audit stopped");
  EXPECT_EQ(r.row.Status, 0);
}

TEST(ScrapePage, RedirectsAndStatusesThatAreNotRead) {
  LoopbackServer s;
  s.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", "/target#top");
    res.set_content("<title>Moved</title>", "text/html");
  });
  s.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<title>Not here</title><a href='/home'>home</a>", "text/html");
  });
  s.server.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("<title>Error</title>", "text/html");
  });
  s.server.Get("/data", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  s.start();

  auto r = scrape(s, "/moved");
  EXPECT_EQ(r.row.Status, 301);
  // The relative Location is resolved against the page's address, and "#top" is dropped, as
  // pageOptions sets IgnoreFragments.
  EXPECT_EQ(r.row.RedirectTo, s.url("/target"));
  EXPECT_EQ(r.row.Title, "");
  EXPECT_EQ(r.row.Size, 0);
  EXPECT_EQ(r.row.ContentHash, "");
  EXPECT_EQ(r.row.Indexed, "");
  EXPECT_EQ(r.extras, nullptr);

  r = scrape(s, "/missing");
  EXPECT_EQ(r.row.Status, 404);
  EXPECT_EQ(r.row.Title, "Not here");
  // A 404 page is read and parsed like a normal one, links included. The 500 page and the JSON
  // answer below are not, which shows as a size of 0 and empty fields.
  EXPECT_EQ(r.internalTargets, (std::vector<std::string>{s.url("/home")}));
  EXPECT_NE(r.extras, nullptr);
  EXPECT_EQ(r.row.Indexed, "yes");

  r = scrape(s, "/broken");
  EXPECT_EQ(r.row.Status, 500);
  EXPECT_EQ(r.row.Title, "");
  EXPECT_EQ(r.row.Size, 0);

  r = scrape(s, "/data");
  EXPECT_EQ(r.row.Status, 200);
  EXPECT_EQ(r.row.ContentType, "application/json");
  EXPECT_EQ(r.row.Size, 0);
  EXPECT_EQ(r.row.Indexed, "");
}

TEST(ScrapePage, BodyLimitAtOneMebibyte) {
  LoopbackServer s;
  auto page = [](size_t n) {
    std::string body = "<html><body><p>text</p>";
    // Pads to exactly n bytes: the opening markup is 23 bytes, so page(1048576) adds 1,048,553
    // letters. The tags stay unclosed, which keeps the sum simple.
    body += std::string(n - body.size(), 'a');
    return body;
  };
  std::string exact = page(1048576), over = page(1048577);
  s.server.Get("/exact", [&](const httplib::Request&, httplib::Response& res) { res.set_content(exact, "text/html"); });
  s.server.Get("/over", [&](const httplib::Request&, httplib::Response& res) { res.set_content(over, "text/html"); });
  s.start();
  auto o = pageOptions();
  o.StoreHTML = true;
  // Uncompressed answers, so that the announced length is the page's own.
  o.Headers = {{"Accept-Encoding", "identity"}};

  auto r = scrape(s, "/exact", o);
  EXPECT_FALSE(r.row.BodyTruncated);
  EXPECT_EQ(r.row.Size, 1048576);
  EXPECT_EQ(r.row.ContentHash, zv::shortSHA256(exact));
  EXPECT_NE(r.row.TextHash, "");
  ASSERT_NE(r.row.RawHTMLPath, "");
  EXPECT_EQ(readFile(r.row.RawHTMLPath), exact);
  EXPECT_LE(r.row.SourceHTML.size(), 8003u);

  r = scrape(s, "/over", o);
  EXPECT_TRUE(r.row.BodyTruncated);
  // The size comes from the Content-Length header and not from the bytes kept, so it exceeds the
  // limit by one. The hashes and the stored file stay empty, since they would describe only part
  // of the page, but the part that was read is still parsed.
  EXPECT_EQ(r.row.Size, 1048577) << "the announced length";
  EXPECT_EQ(r.row.ContentHash, "");
  EXPECT_EQ(r.row.TextHash, "");
  EXPECT_EQ(r.row.RawHTMLPath, "");
  EXPECT_NE(r.extras, nullptr);
}

TEST(ScrapePage, RequestHeadersAndHeaderText) {
  LoopbackServer s;
  std::string accept, ua, custom;
  s.server.Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    accept = req.get_header_value("Accept");
    ua = req.get_header_value("User-Agent");
    custom = req.get_header_value("X-Audit");
    res.set_header("Set-Cookie", "sid=1");
    res.set_header("X-Api-Key", "k");
    res.set_header("X-CSRF-TOKEN", "t");
    res.set_header("X-Session-Id", "s");
    res.set_header("WWW-Authenticate", "Basic");
    res.set_header("X-Robots-Tag", "googlebot: noindex");
    res.set_header("Strict-Transport-Security", "max-age=1");
    res.set_header("X-Frame-Options", "DENY");
    // The meta tag allows indexing while the X-Robots-Tag header forbids it, so the Indexed check
    // shows which one decides.
    res.set_content("<meta name=robots content='index,follow'><title>x</title>", "text/html");
  });
  s.start();

  auto o = pageOptions();
  // Three kinds of custom header: a User-Agent is ignored in favour of the fixed one, Accept
  // replaces the default, and an unknown name is simply added. Only the UserAgent option, used
  // further down, changes the agent.
  o.Headers = {{"user-agent", "Ignored/1.0"}, {"Accept", "text/plain"}, {"x-audit", "yes"}};
  auto r = scrape(s, "/", o);
  EXPECT_EQ(accept, "text/plain") << "a custom Accept replaces the fixed one";
  EXPECT_EQ(ua, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/124.0.0.0 Safari/537.36");
  EXPECT_EQ(custom, "yes");
  for (const char* secret : {"Cookie", "Api-Key", "TOKEN", "Session", "Authenticate"})
    EXPECT_EQ(r.row.HeaderText.find(secret), std::string::npos) << secret << " in " << r.row.HeaderText;
  EXPECT_NE(r.row.HeaderText.find("Content-Type: text/html"), std::string::npos) << r.row.HeaderText;
  EXPECT_NE(r.row.HeaderText.find("X-Frame-Options: DENY"), std::string::npos);
  EXPECT_NE(r.row.HeaderText.back(), '\n') << "no trailing line feed";
  EXPECT_EQ(r.row.RobotsTag, "googlebot: noindex");
  EXPECT_EQ(r.row.HSTS, "max-age=1");
  EXPECT_EQ(r.row.XFrame, "DENY");
  EXPECT_EQ(r.row.Indexed, "no") << "X-Robots-Tag noindex wins over a robots meta without it";
  // Set-Cookie was sent, but it is left out here as well as from the header text.
  EXPECT_EQ(r.row.CookiesText, "");

  // Blanks around the agent are trimmed. Clearing the custom headers brings the fixed Accept value
  // back.
  o.UserAgent = "  MyBot/2.0 ";
  o.Headers.clear();
  scrape(s, "/", o);
  EXPECT_EQ(ua, "MyBot/2.0");
  EXPECT_EQ(accept, "text/html,application/xhtml+xml,*/*;q=0.8");
}

TEST(ScrapePage, HeaderDumpAndErrorCleaning) {
  zv::HTTPHeaderMap h{{"B", {"2"}}, {"A", {"1", "x"}}, {"Set-Cookie", {"s"}}, {"X-Apikey", {"k"}}};
  // Names come out in sorted order, several values are joined with a comma, and the cookie and key
  // headers are left out.
  EXPECT_EQ(zv::headerDump(h), "A: 1, x\nB: 2");
  zv::HTTPHeaderMap big;
  // Each line takes 109 bytes with its line feed, so all hundred would need about 10,900. The dump
  // has to stop shortly after 6,000.
  for (int i = 0; i < 100; ++i) big[zv::strf("X-H%03d", i)] = {std::string(100, 'v')};
  std::string dump = zv::headerDump(big);
  EXPECT_GT(dump.size(), 6000u);
  EXPECT_LT(dump.size(), 6200u);

  std::string err = "first line\r\nsecond\tline   " + std::string(300, 'z');
  std::string clean = zv::cleanNetError(err);
  // The limit is 260 bytes plus three dots. Each run of white space becomes one space, so the two
  // lines shrink to 23 bytes, followed by 237 letters z and the dots.
  EXPECT_EQ(clean.size(), 263u);
  EXPECT_EQ(clean.substr(0, 23), "first line second line ");
  EXPECT_EQ(clean.substr(260), "...");
  EXPECT_EQ(zv::cleanNetError(zv::Error()), "");
}

TEST(ScrapePage, LegacyCharsetsAreDecodedBeforeExtraction) {
  LoopbackServer s;
  struct Page {
    const char* path;
    std::string file;
    const char* contentType;
    // Empty for the first page although its header names a set: the header guides decoding but is
    // not copied to the row.
    const char* charset;  // the row's Charset (from the page's meta)
  } pages[] = {
      {"/cp1251-header", "cp1251_header.html", "text/html; charset=windows-1251", ""},
      {"/cp1251-meta", "cp1251_meta.html", "text/html", "WINDOWS-1251"},
      {"/koi8", "koi8r.html", "text/html; charset=KOI8-R", "KOI8-R"},
      {"/bom", "utf8_bom.html", "text/html", ""},
  };
  std::map<std::string, std::string> bodies;
  for (auto& p : pages) {
    bodies[p.path] = fixture(p.file);
    ASSERT_FALSE(bodies[p.path].empty()) << p.file;
    std::string path = p.path, ct = p.contentType;
    // Path and type are copied because they end with the loop pass, while bodies is shared by
    // reference. It is filled completely before the server starts, so the handlers only look up
    // keys that exist.
    s.server.Get(p.path, [&bodies, path, ct](const httplib::Request&, httplib::Response& res) {
      res.set_content(bodies[path], ct);
    });
  }
  s.server.Get("/unknown", [](const httplib::Request&, httplib::Response& res) {
    // The byte E9 is followed by "<" and is not valid UTF-8 on its own, so any attempt at decoding
    // or repair would change the title.
    res.set_content("<meta charset='x-no-such-set'><title>Caf\xe9</title>", "text/html");
  });
  s.start();
  for (auto& p : pages) {
    auto r = scrape(s, p.path);
    // KOI8-R has no em dash, so that page's title uses a hyphen; the other three keep the dash.
    EXPECT_EQ(r.row.Title, std::string(p.path) == "/koi8" ? "Главная страница - Магазин" : "Главная страница — Магазин")
        << p.path;
    EXPECT_EQ(r.row.Desc, "Описание магазина ёлочных игрушек") << p.path;
    EXPECT_EQ(r.row.H1, "Ёлочные игрушки") << p.path;
    EXPECT_EQ(r.row.Charset, p.charset) << p.path;
    EXPECT_EQ(r.row.ContentHash, zv::shortSHA256(bodies[p.path])) << "the hash is over the raw bytes";
    EXPECT_EQ(r.row.Size, static_cast<int64_t>(bodies[p.path].size()));
    EXPECT_NE(r.row.TextSnippet.str().find("Подарки"), std::string::npos) << p.path;
    ASSERT_FALSE(r.links.empty());
    EXPECT_EQ(r.links[0].Anchor, "Каталог") << p.path;
  }
  auto r = scrape(s, "/unknown");
  EXPECT_EQ(r.row.Title, "Caf\xe9") << "an unknown set leaves the bytes as they came";
  // The declared name is recorded in upper case even when no decoder exists for it.
  EXPECT_EQ(r.row.Charset, "X-NO-SUCH-SET");
}
