#include "crawler/app_shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "crawler/html_extract.h"
#include "crawler/html_parser.h"
#include "crawler/render_step.h"
#include "crawler/scrape.h"
#include "support/loopback_server.h"

using namespace zv;
using zv::test::LoopbackServer;

namespace {

std::string words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " w" : "w") + std::to_string(i);
  return s;
}

bool decide(const std::string& html, const std::vector<std::string>& internalTargets,
            const std::string& page = "http://site.test/") {
  HTMLParser parser;
  myhtml_tree_t* tree = parser.parse(html);
  return shouldAutoRenderHTMLAppShell(tree, page, internalTargets);
}

// Stands in for the browser: hands back the test's DOM and counts the runs and their kinds.
class FixedRenderer : public pageRenderer {
 public:
  explicit FixedRenderer(std::string dom, Error err = Error()) : dom_(std::move(dom)), err_(std::move(err)) {}
  RenderedPage Render(RenderContext&, const std::string&, bool) override {
    calls++;
    return RenderedPage{dom_, "", err_};
  }
  std::atomic<int> calls{0};

 private:
  std::string dom_;
  Error err_;
};

struct FakeBrowser {
  std::shared_ptr<FixedRenderer> renderer;
  FakeBrowser(std::string dom, Error err = Error()) : renderer(std::make_shared<FixedRenderer>(std::move(dom), err)) {
    setPageRendererSetting(renderer);
    resetRenderController();
  }
  ~FakeBrowser() {
    setPageRendererSetting(nullptr);
    resetRenderController();
  }
};

ScrapeResult fetch(LoopbackServer& s, const std::string& path, const CrawlOptions& o) {
  auto client = buildClient(2);
  client.settings.timeout = std::chrono::seconds(10);
  return scrapePage(s.url(path), s.url("/"), client, o, renderPageStep);
}

const char* kShell = "<html><body><a href=\"/\">home</a><div id=\"root\"></div><script src=\"/app.js\"></script>"
                     "</body></html>";

}  // namespace

TEST(AppShellDetection, CasesOverStaticHTML) {
  const std::string page = "http://site.test/";
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> targets;
    bool render;
  };
  const std::vector<Case> cases = {
      {"empty root mount, script with src, link only to itself", kShell, {page}, true},
      {"the same with a link to another page", kShell, {page, page + "about"}, false},
      {"a link that differs only in fragment, slash or host case", kShell,
       {"http://SITE.test/#top", "http://site.test"}, true},
      {"mount with 40 words", "<div id=app>" + words(40) + "</div><script>boot()</script>", {}, true},
      {"mount with 41 words", "<div id=app>" + words(41) + "</div><script>boot()</script>", {}, false},
      {"mounts of 60 and 10 words", "<div id=app>" + words(60) + "</div><app-root>" + words(10) +
                                         "</app-root><script src=a.js></script>",
       {}, true},
      {"only a JSON-LD script", "<div id=root></div><script type=\"application/ld+json\">{}</script>", {}, false},
      {"only an import map", "<div id=root></div><script type=\" ImportMap \">{}</script>", {}, false},
      {"only a template script", "<div id=root></div><script type=text/x-template><p>x</p></script>", {}, false},
      {"an empty inline script", "<div id=root></div><script>   </script>", {}, false},
      {"module script", "<div id=root></div><script type=module src=/m.js></script>", {}, true},
      {"no mount", "<div id=main></div><script src=/a.js></script>", {}, false},
      {"id with blanks and capitals", "<div id=\" __NEXT \"></div><script src=/a.js></script>", {}, true},
      {"each mount form", "<router-outlet></router-outlet><script src=/a.js></script>", {}, true},
      {"data-reactroot", "<section data-reactroot=\"\"></section><script src=/a.js></script>", {}, true},
      {"data-v-app", "<main DATA-V-APP></main><script src=/a.js></script>", {}, true},
      {"gatsby", "<div id=___gatsby></div><script src=/a.js></script>", {}, true},
      {"nuxt", "<div id=__nuxt></div><script src=/a.js></script>", {}, true},
      {"script text hidden from the mount's words", "<div id=root><script>" + words(80) + "</script></div>", {}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(decide(c.html, c.targets, page), c.render) << c.name;
  EXPECT_FALSE(shouldAutoRenderHTMLAppShell(nullptr, page, {}));
}

TEST(AppShellDetection, ComparablePageURL) {
  const std::pair<const char*, const char*> cases[] = {
      {" HTTP://Example.COM ", "http://example.com/"},
      {"http://example.com/a/b///#frag", "http://example.com/a/b"},
      {"http://example.com:8080/?q=1", "http://example.com:8080/?q=1"},
      {"https://example.com/A/?Q=x#y", "https://example.com/A?Q=x"},
      {"http://exa mple.com/x//", "http://exa mple.com/x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(comparablePageURL(in), want) << in;
  EXPECT_FALSE(hasStaticInternalNavigation("http://a.test/", {}));
  EXPECT_FALSE(hasStaticInternalNavigation("http://a.test/", {"http://a.test/#x", "http://A.test"}));
  EXPECT_TRUE(hasStaticInternalNavigation("http://a.test/", {"http://a.test/", "http://a.test:81/"}));
}

TEST(AppShellDetection, RenderedLinksByThePlainRules) {
  std::string html =
      "<a href='/x#frag'>x</a><a href='/x'>again</a><a href='#top'>top</a><a href=''>none</a>"
      "<a href='mailto:a@b'>m</a><a href='tel:1'>t</a><a href='javascript:void(0)'>j</a><a href='data:,x'>d</a>"
      "<a href='/file.pdf'>pdf</a><a href='http://other.test/y'>other</a><a href='http://sub.site.test/z'>sub</a>"
      "<a>no href</a><a href='page2' href='ignored'>p</a>";
  auto links = extractHTMLLinks(html, "http://site.test/dir/", "http://site.test/");
  const std::vector<std::string> want = {"http://site.test/x", "http://other.test/y", "http://sub.site.test/z",
                                         "http://site.test/dir/page2"};
  EXPECT_EQ(links, want);
}

TEST(RenderedMerge, ShellHomePageGetsItsRenderedOnlyLinks) {
  LoopbackServer s;
  s.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body><a href=\"/\">home</a><a href=\"http://out.test/\">out</a><div id=root></div>"
                    "<script src=/app.js></script></body></html>",
                    "text/html");
  });
  s.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content(kShell, "text/html");
  });
  s.start();
  std::string dom = "<html><body><div id=root><a href=\"/\">home</a><a href=\"http://out.test/\">out</a>"
                    "<a href=\"/js-a\">a</a><a href=\"/js-a#again\">a</a><a href=\"http://sub.127.0.0.1/\">sub</a>"
                    "<a href=\"http://elsewhere.test/p\">p</a></div></body></html>";
  FakeBrowser browser(dom);
  CrawlOptions o;
  o.CrawlAllSubdomains = true;
  auto r = fetch(s, "/", o);
  ASSERT_EQ(browser.renderer->calls.load(), 1);
  auto outcomes = renderOutcomeSnapshot();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].Automatic);
  EXPECT_EQ(r.row.RenderedHTML, dom);
  EXPECT_EQ(r.row.RenderedPath, "");  // StoreHTML off
  const std::string jsA = s.url("/js-a");
  const std::vector<std::string> jsOnly = {jsA, "http://sub.127.0.0.1/", "http://elsewhere.test/p"};
  EXPECT_EQ(r.row.JSOnlyLinks, jsOnly);
  EXPECT_EQ(r.row.Links, 2 + 3);
  EXPECT_EQ(r.row.Outlinks, (std::vector<std::string>{s.url("/"), jsA}));
  EXPECT_EQ(r.row.ExternalOut,
            (std::vector<std::string>{"http://out.test/", "http://sub.127.0.0.1/", "http://elsewhere.test/p"}));
  int rendered = 0;
  for (const auto& l : r.links) {
    if (l.Type != "rendered-js") continue;
    ++rendered;
    EXPECT_TRUE(l.FromJS);
    EXPECT_EQ(l.Anchor, "rendered-js");
    EXPECT_EQ(l.Source, s.url("/"));
    EXPECT_EQ(l.IsInternal, l.Target == jsA) << l.Target;
  }
  EXPECT_EQ(rendered, 3);

  // A 404 shell: no automatic render; with RenderJS it is rendered as a manual request.
  auto miss = fetch(s, "/missing", CrawlOptions{});
  EXPECT_EQ(browser.renderer->calls.load(), 1);
  EXPECT_TRUE(miss.row.RenderedHTML.empty());
  CrawlOptions manual;
  manual.RenderJS = true;
  manual.StoreHTML = true;
  miss = fetch(s, "/missing", manual);
  EXPECT_EQ(browser.renderer->calls.load(), 2);
  outcomes = renderOutcomeSnapshot();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_FALSE(outcomes[1].Automatic);
  EXPECT_EQ(outcomes[1].Reason, "success");
  EXPECT_FALSE(miss.row.RenderedPath.empty());
}

TEST(RenderedMerge, AFailedRenderChangesNothingAndOnlyTwoHundredNewTargetsAreTaken) {
  LoopbackServer s;
  s.server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content(kShell, "text/html"); });
  s.start();
  CrawlOptions o;
  ScrapeResult plain = scrapePage(s.url("/"), s.url("/"), buildClient(2), o);
  {
    FakeBrowser browser("<a href=/new>n</a>", Error::New("Chromium render failed: exit status 1"));
    auto r = fetch(s, "/", o);
    EXPECT_EQ(browser.renderer->calls.load(), 1);
    EXPECT_EQ(renderOutcomeSnapshot().at(0).Reason, "error");
    EXPECT_TRUE(r.row.RenderedHTML.empty());
    EXPECT_TRUE(r.row.Screenshot.empty());
    EXPECT_TRUE(r.row.RenderedPath.empty());
    EXPECT_TRUE(r.row.JSOnlyLinks.empty());
    EXPECT_EQ(r.row.Links, plain.row.Links);
    EXPECT_EQ(r.links.size(), plain.links.size());
  }
  std::string many = "<a href=/>home</a>";
  for (int i = 0; i < 250; ++i) many += "<a href=/p" + std::to_string(i) + ">p</a>";
  FakeBrowser browser(many);
  auto r = fetch(s, "/", o);
  EXPECT_EQ(r.row.JSOnlyLinks.size(), 200u);
  EXPECT_EQ(r.row.JSOnlyLinks.front(), s.url("/p0"));
  EXPECT_EQ(r.row.JSOnlyLinks.back(), s.url("/p199"));
  EXPECT_EQ(r.row.Links, plain.row.Links + 200);
  EXPECT_EQ(r.row.Outlinks.size(), plain.row.Outlinks.size() + 200);
}
