// The route table and the frame of the local API, in process: exact statuses, headers and bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "api/api.h"
#include "api/guards.h"
#include "platform/http.h"
#include "platform/http_router.h"

using namespace zv;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Runs HTTP handlers directly on an in-memory request and a buffered writer, with no socket, and
// compares the whole answer. call builds the request, runs one handler and returns status, sorted
// headers and body. callDesktop does the same on the application's full route table. The first
// tests pin down preflight, 404 and 405 answers and the route names; the later ones build small
// routers and guards of their own and parse request targets.
struct Answer {
  int status;
  Fields headers;  // sorted by name
  std::string body;
};

// Works with any handler, so the guards and the router can be tested alone. Headers are sorted
// because tests compare them as a vector, and the order in which a handler sets them should not
// matter.
Answer call(const http::Handler& h, const std::string& method, const std::string& target,
            const std::string& body = "", Fields headers = {}) {
  http::Request r;
  r.method = method;
  // ASSERT_TRUE needs a function returning void, so a bad target is only recorded as a failure
  // here and the handler still runs.
  EXPECT_TRUE(r.setTarget(target)) << target;
  r.body = body;
  for (auto& [k, v] : headers) r.headers.add(k, v);
  http::BufferedWriter w;
  h(w, r);
  Fields got = w.headers().entries();
  std::sort(got.begin(), got.end());
  return {w.status(), got, w.body()};
}

Answer callDesktop(const std::string& method, const std::string& target,
                   const std::string& body = "") {
  // Built on the first call and kept, so all callDesktop calls share one table and whatever state
  // its handlers hold.
  static const http::Handler handler = buildDesktopHandler();
  return call(handler, method, target, body);
}

// Must stay sorted by name, since it is compared directly with the sorted headers from call.
const Fields kCORS = {
    {"Access-Control-Allow-Headers", "Content-Type"},
    {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
    {"Access-Control-Allow-Origin", "*"},
};

// Sorts again after joining, so the result can be compared with an Answer whatever the order of
// the added fields.
Fields with(Fields base, Fields more) {
  base.insert(base.end(), more.begin(), more.end());
  std::sort(base.begin(), base.end());
  return base;
}

// Has to be defined after kCORS: globals in one source file are initialized in order of
// definition, and this one copies kCORS.
const Fields kPlainError = with(kCORS, {{"Content-Type", "text/plain; charset=utf-8"},
                                        {"X-Content-Type-Options", "nosniff"}});

}  // namespace

// OPTIONS is answered before the route and method are looked at, so an unknown route and a
// POST-only one both give 200. The exact header match also shows that no Content-Type is sent.
TEST(APIFrameTest, PreflightOnAnyPathAnswersEmptyWithCORSHeaders) {
  for (const char* path : {"/api/", "/api/progress", "/api/no-such-route", "/api/recrawl-zero",
                           "/api/tovak/state", "/api/Data/?x=1"}) {
    SCOPED_TRACE(path);
    Answer a = callDesktop("OPTIONS", path);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers, kCORS);
    EXPECT_EQ(a.body, "");
  }
}

// Route names match exactly and by case, and the query takes no part. Lowercase "options" is not
// taken as a preflight and ends in 404 like any other method.
TEST(APIFrameTest, UnknownOrMiscasedRoutesAnswerPlainText404) {
  for (const char* path :
       {"/api/", "/api/Progress", "/api/progress/", "/api/progress/x", "/api/save",
        "/api/save/", "/api/tovak", "/api/tovakx", "/api/tovak/", "/api/tovak/state/",
        "/api/nothing?progress=1"}) {
    for (const char* method : {"GET", "POST", "options", "DELETE"}) {
      SCOPED_TRACE(std::string(method) + " " + path);
      Answer a = callDesktop(method, path);
      EXPECT_EQ(a.status, 404);
      EXPECT_EQ(a.headers, kPlainError);
      EXPECT_EQ(a.body, "404 page not found\n");
    }
  }
}

// Method names are case-sensitive too, so "post" is refused. The body is JSON text but is sent as
// text/plain.
TEST(APIFrameTest, PostOnlyRoutesRefuseOtherMethodsWith405) {
  for (const char* path : {"/api/recrawl-zero", "/api/export/start", "/api/templates/save",
                           "/api/pagespeed/test", "/api/update/apply", "/api/telemetry/event"}) {
    for (const char* method : {"GET", "post", "PUT", "HEAD"}) {
      SCOPED_TRACE(std::string(method) + " " + path);
      Answer a = callDesktop(method, path);
      EXPECT_EQ(a.status, 405);
      EXPECT_EQ(a.headers, kPlainError);
      EXPECT_EQ(a.body, "{\"ok\":false,\"message\":\"method not allowed\"}\n");
    }
  }
}

TEST(APIFrameTest, RouteNamesAreTheFortyFour) {
  for (const char* name :
       {"start", "stop", "progress", "logs", "recrawl-zero", "data", "fullreport", "inlinks",
        "page-links", "history", "history/crawl", "compare/latest", "table", "links", "issues",
        "chains", "compare", "save/csv", "save/xlsx", "save/tabcsv", "save/crawl",
        "save/sitemap", "save/image-sitemap", "save/comparexlsx", "save/report", "export/json",
        "export/xlsx", "export/report", "export/start", "export/status", "open/url",
        "open/folder", "open/crawl", "templates/list", "templates/get", "templates/save",
        "templates/duplicate", "templates/delete", "templates/active", "templates/preview",
        "pagespeed/test", "version", "update/apply", "telemetry/event"}) {
    EXPECT_TRUE(isAPIRoute(name)) << name;
  }
  // Names are given without the /api/ prefix. A group such as "save" is not a route by itself, and
  // a trailing slash makes a different name.
  for (const char* name : {"", "Start", "start/", "tovak", "tovak/", "save", "sse"}) {
    EXPECT_FALSE(isAPIRoute(name)) << name;
  }
}

// A pattern ending in a slash takes everything below it; one without takes only that exact path.
// So /api and /sse/ fall through to "/", while /assets/fonts/a.ttf goes to the longer of its two
// matching patterns.
TEST(RouteTableTest, PatternsTakeExactPathsOrSubtreesAndTheLongestWins) {
  http::Router router;
  // The text is captured by value because the handler outlives the parameter t.
  auto tag = [](std::string t) {
    return [t](http::ResponseWriter& w, http::Request&) { w.write(t); };
  };
  router.handle("/sse", tag("sse"))
      .handle("/api/", tag("api"))
      .handle("/assets/fonts/", tag("fonts"))
      .handle("/report", tag("report"))
      .handle("/", tag("index"));
  http::Handler h = [&](http::ResponseWriter& w, http::Request& r) { router.serve(w, r); };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/sse", "sse"},           {"/sse/", "index"},        {"/sse?x=1", "sse"},
      {"/api/", "api"},          {"/api/x/y", "api"},       {"/api", "index"},
      {"/assets/fonts/a.ttf", "fonts"}, {"/assets/fonts", "index"}, {"/report", "report"},
      {"/report/", "index"},     {"/reports", "index"},     {"/", "index"},
      {"/anything/else", "index"},
  };
  for (const auto& [target, want] : cases) {
    EXPECT_EQ(call(h, "GET", target).body, want) << target;
  }
  // With no pattern at all, not even "/", the router itself answers 404.
  http::Router empty;
  Answer a = call([&](http::ResponseWriter& w, http::Request& r) { empty.serve(w, r); }, "GET",
                  "/x");
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.body, "404 page not found\n");
}

// An unmatched page path gets the index with status 200. A missing font gets a 404 instead,
// because the fonts subtree claims the path before "/" can.
TEST(RouteTableTest, PagesAndAssetsOfTheDesktopTable) {
  Answer index = callDesktop("GET", "/some/page");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.headers, (Fields{{"Content-Type", "text/html; charset=utf-8"}}));
  EXPECT_NE(index.body.find("ZerurIVU 5.1.2"), std::string::npos);
  EXPECT_EQ(callDesktop("GET", "/report").status, 200);
  Answer font = callDesktop("GET", "/assets/fonts/missing.ttf");
  EXPECT_EQ(font.status, 404);
  EXPECT_EQ(font.body, "404 page not found\n");
}

// The handler has set a header and written part of a body before it throws, and neither may show
// in the 500 answer. Throwing 42 checks that values not derived from std::exception are caught as
// well.
TEST(GuardsTest, AFailingHandlerAnswers500AndTheNextRequestIsServed) {
  int calls = 0;
  http::Handler h = recoverFailures([&](http::ResponseWriter& w, http::Request& r) {
    ++calls;
    w.header().set("Content-Type", "application/json");
    w.write("{\"partial\":");
    if (r.path == "/boom") throw std::runtime_error("boom");
    if (r.path == "/int") throw 42;
    w.write("1}\n");
  });
  for (const char* path : {"/boom", "/int"}) {
    Answer a = call(h, "GET", path);
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.headers, (Fields{{"Content-Type", "text/plain; charset=utf-8"},
                                 {"X-Content-Type-Options", "nosniff"}}));
    EXPECT_EQ(a.body, "internal server error\n");
  }
  EXPECT_EQ(call(h, "GET", "/fine").body, "{\"partial\":1}\n");
  // Three requests, three calls: a failed request is not run again.
  EXPECT_EQ(calls, 3);
}

TEST(GuardsTest, AnotherOriginIsRefused) {
  http::Handler h = requireOwnOrigin(
      [](http::ResponseWriter& w, http::Request&) { w.write("served"); }, "zerurivu://app");
  EXPECT_EQ(call(h, "POST", "/api/start").body, "served");
  EXPECT_EQ(call(h, "POST", "/api/start", "", {{"Origin", "zerurivu://app"}}).body, "served");
  // A missing Origin header passes, but an empty one is refused. The last part of the third value
  // shows that the whole string is compared, not a prefix. The lowercase header name must still be
  // found, or these requests would be served.
  for (const char* origin : {"https://example.com", "null", "zerurivu://app.evil", ""}) {
    Answer a = call(h, "POST", "/api/start", "", {{"origin", origin}});
    EXPECT_EQ(a.status, 403) << origin;
    EXPECT_EQ(a.body, "403 forbidden\n");
  }
}

TEST(RequestTest, QueryAndTarget) {
  http::Request r;
  // The path is percent-decoded, so %2F becomes a slash. In the query "+" becomes a space, the
  // first of two "tab" values wins, and a pair with a malformed escape is dropped without failing
  // the target. A malformed escape in the path does fail it, as the last check shows.
  ASSERT_TRUE(r.setTarget("/api/data%2Fx?tab=pages&q=a+b%21&tab=links&light=1&flag&bad=%zz"));
  EXPECT_EQ(r.path, "/api/data/x");
  EXPECT_EQ(r.query("tab"), "pages");
  EXPECT_EQ(r.query("q"), "a b!");
  EXPECT_EQ(r.query("light"), "1");
  EXPECT_EQ(r.query("flag"), "");
  // query gives "" both for a key without a value and for a missing key; only has tells them
  // apart.
  EXPECT_TRUE(r.queryValues().has("flag"));
  EXPECT_FALSE(r.queryValues().has("bad"));
  EXPECT_EQ(r.query("missing"), "");
  EXPECT_FALSE(r.setTarget("no-slash"));
  EXPECT_FALSE(r.setTarget("/bad%2"));
}
