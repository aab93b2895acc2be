#include "crawler/html_extract.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "crawler/html_parser.h"
#include "state/text_utils.h"
#include "state/types_json.h"

namespace {

struct Extracted {
  zv::PageResult row;
  zv::PageWalk walk;
  zv::PageExtras extras;
};

zv::CrawlOptions defaultOptions() {
  zv::CrawlOptions o;
  o.StoreImages = o.StoreCSS = o.StoreJS = true;
  o.CrawlImages = o.CrawlCSS = o.CrawlJS = true;
  o.IgnoreFragments = true;
  return o;
}

// The walk must come before completePageRow, which takes the filled walk as input. The scope is
// passed apart from the page address, so a test can change either one alone.
Extracted extract(const std::string& html, const std::string& page = "https://site.ru/page",
                  zv::CrawlOptions opts = defaultOptions(), const std::string& scope = "https://site.ru/") {
  Extracted e;
  e.row.URL = page;
  // rfind with position 0 can match only at the start, so this is a prefix test. The row needs the
  // flag before the walk: mixed content and insecure forms are counted for HTTPS pages only.
  e.row.IsHTTPS = page.rfind("https://", 0) == 0;
  myhtml_tree_t* tree = zv::HTMLParser::forThread().parse(html);
  EXPECT_NE(tree, nullptr);
  zv::walkPageTree(tree, scope, opts, e.row, e.walk);
  zv::completePageRow(e.row, e.walk, html, false, opts, e.extras);
  return e;
}

}  // namespace

TEST(HTMLExtract, RepeatedLinksGiveOneTargetAndEveryRecord) {
  auto e = extract(R"(<a href="/x">One</a><a href="/x">Two</a><a href="https://site.ru/x#frag">Three</a>
                      <a href="https://other.ru/">Out</a><a href="mailto:a@b.c">Mail</a><a href="#top">Top</a>)");
  // Six anchors give four records: the mailto link and the bare "#top" leave none.
  ASSERT_EQ(e.walk.linkRecords.size(), 4u);
  // Links counts distinct targets, not anchors: the three forms of /x are one, other.ru is the
  // second.
  EXPECT_EQ(e.row.Links, 2);
  EXPECT_EQ(e.row.Outlinks, (std::vector<std::string>{"https://site.ru/x"}));
  EXPECT_EQ(e.row.ExternalOut, (std::vector<std::string>{"https://other.ru/"}));
  EXPECT_EQ(e.walk.linkRecords[2].Anchor, "Three");
  EXPECT_TRUE(e.walk.linkRecords[0].IsInternal);
  EXPECT_FALSE(e.walk.linkRecords[3].IsInternal);
  EXPECT_EQ(e.walk.linkRecords[0].Source, "https://site.ru/page");
  EXPECT_EQ(e.walk.linkRecords[0].Target, "https://site.ru/x");
}

TEST(HTMLExtract, ImageLinksAndRelTokens) {
  auto e = extract(R"(<a href="/a"><img src="/l.png" alt=" Logo "></a>
                      <a href="/b"><img src="/n.png"></a>
                      <a href="/c">  Text
                        <img src="/t.png" alt="Alt"></a>
                      <a href="/d" rel="NoFollow UGC">n</a>
                      <a rel="nofollow">no href</a>
                      <a href="/e" rel="nofollowing sponsored">s</a>)");
  // The anchor without href gets no record, so /d is at index 3 and /e at index 4.
  ASSERT_EQ(e.walk.linkRecords.size(), 5u);
  auto& logo = e.walk.linkRecords[0];
  EXPECT_EQ(logo.Type, "image");
  // With no text in the link, the trimmed alt of its image serves as both anchor and text.
  EXPECT_EQ(logo.Anchor, "Logo");
  EXPECT_EQ(logo.Text, "Logo");
  EXPECT_EQ(logo.ImageAlt, "Logo");
  EXPECT_EQ(e.walk.linkRecords[1].Type, "image");
  // An image without alt still makes the link an image link, with an empty anchor.
  EXPECT_EQ(e.walk.linkRecords[1].Anchor, "");
  // Text in the link wins over the alt for the anchor; the alt is kept beside it in ImageAlt.
  EXPECT_EQ(e.walk.linkRecords[2].Anchor, "Text");
  EXPECT_EQ(e.walk.linkRecords[2].ImageAlt, "Alt");
  auto& nf = e.walk.linkRecords[3];
  EXPECT_EQ(nf.Type, "html");
  EXPECT_EQ(nf.Rel, "nofollow ugc");
  EXPECT_TRUE(nf.Nofollow);
  EXPECT_TRUE(nf.UGC);
  EXPECT_FALSE(nf.Sponsored);
  auto& sp = e.walk.linkRecords[4];
  // Rel values are compared as whole tokens, so "nofollowing" does not count as nofollow.
  EXPECT_FALSE(sp.Nofollow);
  EXPECT_TRUE(sp.Sponsored);
  EXPECT_EQ(e.extras.NofollowLinks, 2) << "the link without href counts too";
  EXPECT_EQ(e.row.ImgCount, 3);
  EXPECT_EQ(e.row.ImgNoAlt, 1);
}

TEST(HTMLExtract, HeadingsFirstNonBlankValuesAndCaps) {
  // Each repeated element starts with a blank one, so a value taken simply from the first element
  // would come out empty.
  std::string html = "<html lang=' ru '><head><title>  </title><title>Second</title>"
                     "<meta name=description content='  '><meta name=description content=' Desc '>"
                     "<meta property='og:title' content=' OG '><meta name=viewport content=' width=device-width '>"
                     "</head><body><h1> </h1><h1> Main <b>title</b> </h1><h1>Later</h1><h2> </h2>";
  for (int i = 0; i < 25; ++i) html += "<h2>H2 " + std::to_string(i) + "</h2>";
  html += "<h3>Only</h3></body></html>";
  auto e = extract(html);
  EXPECT_EQ(e.row.Lang, "ru");
  EXPECT_EQ(e.row.Title, "Second");
  EXPECT_EQ(e.row.Desc, "Desc");
  EXPECT_EQ(e.row.OGTitle, "OG");
  // Unlike the language, title and description, the viewport content keeps its outer spaces.
  EXPECT_EQ(e.row.Viewport, " width=device-width ");
  EXPECT_EQ(e.row.H1, "Main title");
  // The count takes in the blank h2 as well: 1 + 25 = 26.
  EXPECT_EQ(e.row.H2Count, 26);
  // The list skips the blank heading and stops at 20 entries, so it runs from "H2 0" to "H2 19"
  // while the count above goes on to 26.
  ASSERT_EQ(e.extras.H2s.size(), 20u);
  EXPECT_EQ(e.extras.H2s[0], "H2 0");
  EXPECT_EQ(e.extras.H2s[19], "H2 19");
  EXPECT_EQ(e.row.H3Count, 1);
  EXPECT_EQ(e.extras.H3s, (std::vector<std::string>{"Only"}));
}

TEST(HTMLExtract, RobotsMetaAndIndexed) {
  struct Case {
    const char* html;
    // The value Indexed holds before the walk, as a response header would have left it. A "no"
    // here must survive a page that says "index".
    const char* before;
    const char* want;
  } cases[] = {
      {"<meta name=robots content='index, follow'><meta name=robots content='NOINDEX'>", "", "no"},
      {"<meta name=robots content='noindex,nofollow'>", "", "no"},
      {"<meta name=robots content='googlebot: noindex'>", "", "no"},
      {"<meta name=robots content='none'>", "", "no"},
      {"<meta name=robots content='max-snippet:-1'>", "", "yes"},
      {"<meta name=robots content='index'>", "no", "no"},  // X-Robots-Tag noindex stays
      {"<p>nothing</p>", "", "yes"},
  };
  for (auto& c : cases) {
    zv::PageResult row;
    row.URL = "https://site.ru/";
    row.Indexed = c.before;
    zv::PageWalk walk;
    zv::PageExtras extras;
    auto opts = defaultOptions();
    zv::walkPageTree(zv::HTMLParser::forThread().parse(c.html), "https://site.ru/", opts, row, walk);
    // An empty Indexed has become "yes" or "no" by the end of this call. One noindex among several
    // robots tags is enough for "no", as the first case shows.
    zv::completePageRow(row, walk, c.html, false, opts, extras);
    EXPECT_EQ(row.Indexed, c.want) << c.html;
  }
  // Both the list entries and the name looked for are compared without regard to case or outer
  // spaces.
  EXPECT_TRUE(zv::hasRobotsDirective("noindex,nofollow", "NoIndex "));
  EXPECT_FALSE(zv::hasRobotsDirective("noindexing", "noindex"));
  // The part after a colon is matched by itself too. That is how "googlebot: noindex" above gives
  // "no".
  EXPECT_TRUE(zv::hasRobotsDirective("max-snippet:-1", "-1"));
}

TEST(HTMLExtract, MetaTagsAndCharset) {
  auto e = extract(R"(<meta charset="windows-1251"><meta http-equiv="Content-Type" content="text/html; charset=utf-8">
                      <meta http-equiv="refresh" content=" 5; url=/x "><meta name="Keywords" content="A, B">
                      <meta property="og:type" content="website"><meta name="empty" content="">)");
  // The charset attribute wins over the later Content-Type tag, and the name is stored in
  // capitals.
  EXPECT_EQ(e.row.Charset, "WINDOWS-1251");
  EXPECT_EQ(e.row.MetaRefresh, "5; url=/x");
  EXPECT_EQ(e.row.OGType, "website");
  // Keys come from name, property or http-equiv, in lower case and in document order. Contents
  // stay untrimmed, so refresh keeps the spaces that MetaRefresh loses. The charset tag and the
  // tag with empty content add no entry.
  std::vector<zv::MetaTag> want{{"content-type", "text/html; charset=utf-8"},
                                {"refresh", " 5; url=/x "},
                                {"keywords", "A, B"},
                                {"og:type", "website"}};
  EXPECT_EQ(e.extras.AllMeta, want);
  // With no charset attribute the name is read out of the content value: the "Charset=" key
  // matches in any case and the spaces around koi8-r are dropped.
  auto h = extract(R"(<meta http-equiv="content-type" content="text/html; Charset= koi8-r ">)");
  EXPECT_EQ(h.row.Charset, "KOI8-R");
}

TEST(HTMLExtract, SchemaScriptsAndStyles) {
  auto e = extract(R"(<script type="application/ld+json">{"@context":"https://schema.org","@type": ["Organization", "Thing"]}</script>
                      <script type="application/ld+json">{ "@type" : "Product", "name": "x" }</script>
                      <script type="application/ld+json">{"name": "no type"}</script>
                      <script type="APPLICATION/LD+JSON">{"@type":"Hidden"}</script>
                      <script src="https://cdn.other.ru/a.js"></script><script src="/b.js"></script>
                      <script src="https://www.site.ru/c.js"></script><script src>x</script><script>var a;</script>
                      <link rel="stylesheet" href="https://fonts.other.ru/f.css"><link rel="Stylesheet" href="/s.css">
                      <link rel="stylesheet"><link rel="shortcut icon" href="/f.ico">)");
  EXPECT_TRUE(e.row.HasSchema);
  // Of an array of types only the first is taken, so "Thing" is absent. The block without @type
  // adds nothing, and the script type is matched case-sensitively, which leaves "Hidden" out.
  EXPECT_EQ(e.row.SchemaTypes, "Organization, Product");
  // The lower-case JSON-LD blocks are in neither script count; cdn.other.ru is the one outside
  // host.
  EXPECT_EQ(e.extras.ExtScripts, 1);
  EXPECT_EQ(e.extras.IntScripts, 5) << "capitals type, same host, www host, empty src, inline";
  EXPECT_EQ(e.extras.ExtStyles, 1);
  // The stylesheet link without href counts as internal, next to /s.css.
  EXPECT_EQ(e.extras.IntStyles, 2);
  // "icon" is found as one token of "shortcut icon".
  EXPECT_TRUE(e.row.HasFavicon);
  // Resources are absolute addresses in document order. Inline scripts, empty addresses and the
  // favicon are not among them.
  EXPECT_EQ(e.row.Resources,
            (std::vector<std::string>{"https://cdn.other.ru/a.js", "https://site.ru/b.js", "https://www.site.ru/c.js",
                                      "https://fonts.other.ru/f.css", "https://site.ru/s.css"}));
}

TEST(HTMLExtract, MixedContentAndInsecureForms) {
  auto e = extract(R"(<img src="http://cdn.ru/a.png" alt="a"><img src="//cdn.ru/b.png" alt="b"><img src="/c.png" alt="">
                      <script src="http://cdn.ru/x.js"></script><link rel=stylesheet href="http://cdn.ru/s.css">
                      <form action="http://site.ru/send"></form><form action="/ok"></form><form></form>)");
  // The image, the script and the stylesheet with http: addresses make three. "//cdn.ru/b.png"
  // takes the scheme of the page, https, and is not counted.
  EXPECT_EQ(e.row.MixedContent, 3);
  EXPECT_EQ(e.row.InsecureForms, 1);
  // An empty alt counts as missing, the same as no alt attribute at all.
  EXPECT_EQ(e.row.ImgNoAlt, 1);
  // On a plain http page the same markup is neither mixed nor insecure, so both counts stay at
  // zero.
  auto plain = extract(R"(<img src="http://cdn.ru/a.png"><form action="http://site.ru/send"></form>)", "http://site.ru/");
  EXPECT_EQ(plain.row.MixedContent, 0);
  EXPECT_EQ(plain.row.InsecureForms, 0);
}

TEST(HTMLExtract, LinkElements) {
  auto e = extract(R"(<link rel="canonical" href="/canon#x"><link rel="canonical" href="https://other.ru/c">
                      <link rel="alternate" hreflang=" de " ><link rel="alternate" hreflang="en" href="/en">
                      <link rel="prev next" href="/p2"><link rel="amphtml" href="/amp">)");
  // The first canonical fills the single field, resolved and without its fragment; the list keeps
  // both.
  EXPECT_EQ(e.row.Canonical, "https://site.ru/canon");
  EXPECT_EQ(e.row.CanonicalLinks, (std::vector<std::string>{"https://site.ru/canon", "https://other.ru/c"}));
  // Entries are joined with " | ", each the trimmed language and then its address. An entry
  // without href is the language alone.
  EXPECT_EQ(e.row.Hreflang, "de | en https://site.ru/en");
  // One element with two rel tokens fills both fields.
  EXPECT_EQ(e.row.RelPrev, "https://site.ru/p2");
  EXPECT_EQ(e.row.RelNext, "https://site.ru/p2");
  EXPECT_EQ(e.row.AMPHTML, "https://site.ru/amp");
  // The hreflang without an address gives no record, nor do prev, next and amphtml.
  ASSERT_EQ(e.walk.linkRecords.size(), 3u) << "two canonical records and one hreflang record";
  EXPECT_EQ(e.walk.linkRecords[0].Type, "canonical");
  EXPECT_EQ(e.walk.linkRecords[0].Anchor, "canonical");
  EXPECT_TRUE(e.walk.linkRecords[0].IsInternal);
  EXPECT_FALSE(e.walk.linkRecords[1].IsInternal);
  EXPECT_EQ(e.walk.linkRecords[2].Type, "hreflang");
  EXPECT_EQ(e.walk.linkRecords[2].Anchor, "en");
  EXPECT_EQ(e.walk.linkRecords[2].Text, "en");
  EXPECT_EQ(e.row.Links, 0) << "link elements are not counted as links";
}

TEST(HTMLExtract, VisibleTextSnippetAndHash) {
  auto e = extract(R"(<html><head><title>T</title></head><body><p>Hello <b>big</b> world.</p>
                      <script>var hidden=1;</script><style>.x{}</style><noscript>ns</noscript>
                      <template><p>tpl</p></template><svg><text>svg</text></svg><!-- comment -->
                      <p>Второй абзац!</p></body></html>)");
  // Inline tags do not split the text, while separate paragraphs are joined by one space. The
  // title, script, style, noscript, template, svg and comment add nothing.
  EXPECT_EQ(e.row.TextSnippet, "Hello big world. Второй абзац!");
  EXPECT_EQ(e.row.WordCount, 5);
  // The hash is taken over lower-cased text, Cyrillic included, so pages that differ only in
  // capitals share it.
  EXPECT_EQ(e.row.TextHash, zv::shortSHA256("hello big world. второй абзац!"));
  EXPECT_GT(e.row.Readability, 0);
  EXPECT_EQ(zv::visibleText(nullptr), "");
}

TEST(HTMLExtract, CustomSearchAndExtraction) {
  auto o = defaultOptions();
  // "[" does not compile as a regular expression, so it is searched for as plain text.
  o.CustomSearch = "[";
  o.CustomExtract = R"((\w+)@(\w+)\.ru)";
  auto e = extract("<html><body><p>Write to anna@site.ru or [bob] bob@mail.ru, anna@site.ru again</p></body></html>",
                   "https://site.ru/", o);
  ASSERT_FALSE(e.row.CustomHits.empty());
  EXPECT_NE(e.row.CustomHits[0].find("[bob]"), std::string::npos);
  EXPECT_EQ(e.row.CustomData, (std::vector<std::string>{"anna | site", "bob | mail"}));

  // Whole matches without the capture switch; repeats dropped; limit counts matches taken.
  auto hits = zv::collectPatternMatches("a.", "abacadab", 3, false);
  // The text holds ab, ac, ad and ab again; the limit of 3 ends the search before the last one.
  EXPECT_EQ(hits, (std::vector<std::string>{"ab", "ac", "ad"}));
  hits = zv::collectPatternMatches("x*", "axb", 5, false);
  EXPECT_EQ(hits, (std::vector<std::string>{"x"})) << "empty matches are blank and not kept";
  // A blank pattern matches nothing rather than every space, and empty text gives no hits.
  EXPECT_TRUE(zv::collectPatternMatches("  ", "text", 20, false).empty());
  EXPECT_TRUE(zv::collectPatternMatches("a", "", 20, false).empty());
  // Text search excerpts: 80 bytes before, 120 after, case-insensitive.
  std::string long_text = std::string(100, 'x') + "NEEDLE(" + std::string(200, 'y');
  hits = zv::collectPatternMatches("needle(", long_text, 20, false);
  ASSERT_EQ(hits.size(), 1u);
  // Of the 100 bytes before the match the nearest 80 stay, of the 200 after it the first 120. The
  // match keeps the capitals of the page, not those of the pattern.
  EXPECT_EQ(hits[0], std::string(80, 'x') + "NEEDLE(" + std::string(120, 'y'));
}

TEST(HTMLExtract, BadBytesAndDeepTreesAreSafe) {
  // Invalid UTF-8 is kept as it came and never breaks the JSON form of the row.
  auto e = extract("<title>Bad \xff\xfe bytes</title><a href='/x'>\xc3</a><body>\xe2\x82</body>");
  std::string json = zv::json::toJSON(e.row);
  EXPECT_TRUE(zv::utf8::valid(json));

  // Deep nesting: the walk is iterative and the parse is bounded.
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<div>";
  deep += "<a href='/deep'>deep</a>";
  auto d = extract(deep);
  // Whether the link at the bottom is reached is left open, as the bounded parse may stop above
  // it. The point is that the call returns.
  EXPECT_GE(d.row.Links, 0);
}

TEST(HTMLExtract, APageAfterAVeryLargeOneGivesItsOwnResult) {
  // The walk reuses per-thread room from page to page; a very large page must leave nothing
  // behind for the next one.
  const std::string small = R"(<title>Small</title><body><p>One  two</p><a href="/a">A</a><a href="/b">B</a></body>)";
  // Extracted before and after the large page; the two results must be equal in records, text and
  // row.
  auto alone = extract(small);
  std::string large = "<title>Large</title><body><h1>" + std::string(300000, 'w') + "</h1><p>";
  for (int i = 0; i < 6000; ++i) large += "<a href=\"/l" + std::to_string(i) + "\">link " + std::string(200, 'x') + "</a> ";
  large += "</p></body>";
  auto big = extract(large);
  // Shows that the large page was really walked to its end, without which the comparison below
  // would prove little.
  EXPECT_EQ(big.walk.linkRecords.size(), 6000u);
  auto after = extract(small);
  EXPECT_EQ(after.walk.linkRecords, alone.walk.linkRecords);
  EXPECT_EQ(after.walk.visibleText, alone.walk.visibleText);
  EXPECT_EQ(after.row, alone.row);
}
