// The whole post-crawl analysis over one generated crawl that mixes every case the checks, the
// link scores and the issue library tell apart (URL variants of one comparison form, repeated
// page rows, redirect chains and loops, canonicals of every kind, hreflang clusters, sitemap
// repeats, security headers, duplicate texts). The outcome is compared with digests recorded
// from an earlier, known-good build, so that a restructuring of the analysis cannot change a
// single field, row or order unnoticed. On a mismatch the full dump of the failing part is
// written next to the test binary for a diff.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/enrich.h"
#include "analysis/issues_library.h"
#include "analysis/link_scores.h"
#include "base/digest.h"
#include "base/strfmt.h"
#include "state/types_json.h"

namespace zv {
namespace {

// Neighbour links wrap with % kPages, so the last page points on to page 0. Another value gives
// another crawl and so needs new digests.
constexpr size_t kPages = 260;

// What generate() hands to the analysis: crawled pages, outside pages, links and sitemap
// addresses, plus the site facts that only the issue library reads.
struct Crawl {
  std::vector<PageResult> internal, external;
  std::vector<LinkRecord> links;
  std::vector<std::string> sitemap;
  SiteInfo site;
};

// A xorshift generator with a fixed start value, so each call of generate() begins the same
// sequence. The order of the draws is part of the test data: a draw that is added, dropped or
// moved shifts the values of those after it and with them the digests.
class Random {
 public:
  // Each of the three steps can be undone, so a state other than 0 never becomes 0, where the
  // sequence would stay for good. The start value must therefore not be 0.
  uint64_t next() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    return seed_;
  }
  // The result lies between 0 and n - 1; n must be above 0, as the remainder by 0 is undefined.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  // chance(3) holds for the draws 0, 1 and 2 out of 0 to 99; it uses up one draw whatever the
  // outcome.
  bool chance(size_t percent) { return below(100) < percent; }

 private:
  uint64_t seed_ = 0x9E3779B97F4A7C15ULL;
};

std::string plainURL(size_t i) { return strf("https://g.test/p/%zu", i); }

// Spellings of one page URL that share its comparison form, and some that do not.
std::string variantURL(size_t i, size_t kind) {
  // Kind 8 falls to the default and gives the plain address, so callers that draw below(9) also
  // get the unchanged spelling now and then.
  switch (kind % 9) {
    case 0: return strf("https://g.test/p/%zu/", i);
    case 1: return strf("https://G.TEST/p/%zu", i);
    case 2: return strf("https://g.test:443/p/%zu#part", i);
    case 3: return strf("http://g.test/p/%zu", i);
    case 4: return strf("https://www.g.test/p/%zu", i);
    case 5: return strf("/p/%zu", i);
    case 6: return strf("  https://g.test/p/%zu  ", i);
    case 7: return strf("https://g.test/P/%zu", i);
    default: return plainURL(i);
  }
}

// Builds the crawl in a fixed order: pages, repeated rows, outside pages, links, sitemap, site
// facts. The links take their sources from the finished page list and so must come after it.
// Remainders of i put some cases at known rows, while random draws mix the others over them.
Crawl generate() {
  Crawl c;
  Random rnd;
  // The first two titles differ only in letter case and blanks, and an empty and a blank title
  // stand beside them, so duplicate and missing titles both turn up in several spellings.
  const char* titles[] = {"Главная страница", "главная   СТРАНИЦА", "Каталог товаров", "О компании и услугах",
                          "Contact us", "", "  ", "The best of the shop", "Доставка по России"};
  const char* headings[] = {"Главная страница", "Каталог", "Совсем другое", "Contact", "", "Услуги компании",
                            "best shop", "доставка"};
  std::string longText;
  for (int w = 0; w < 90; w++) longText += strf("Слово%d ", w);

  for (size_t i = 0; i < kPages; i++) {
    PageResult p;
    p.URL = plainURL(i);
    // Rows 5, 42, 79 and so on get a trailing slash, and rows 7, 48, 89 and so on get http. Rows
    // 9, 62, 115, 168 and 221 all get the home address, which gives five rows of one URL.
    if (i % 37 == 5) p.URL = strf("https://g.test/p/%zu/", i);
    if (i % 41 == 7) p.URL = strf("http://g.test/p/%zu", i);
    if (i % 53 == 9) p.URL = "https://g.test/";
    p.Depth = static_cast<int64_t>(i % 6);
    p.ContentType = (i % 23 == 0) ? "image/png" : "text/html; charset=utf-8";
    p.Indexed = (i % 17 == 0) ? "no" : "yes";
    const size_t r = rnd.below(100);
    // One draw picks the status by running upper bounds: r = 79 is not below 78 but below 81 and
    // gives 302. The draws 97 to 99 fall through to 200 again, so 73 of the 100 values mean 200.
    p.Status = r < 70 ? 200 : r < 78 ? 301 : r < 81 ? 302 : r < 85 ? 404 : r < 87 ? 410 : r < 89 ? 403
             : r < 90 ? 401 : r < 93 ? 500 : r < 95 ? 0 : r < 97 ? 429 : 200;
    if (p.Status >= 300 && p.Status <= 399) {
      const size_t kind = rnd.below(6);
      if (kind == 0) p.RedirectTo = plainURL((i + 1) % kPages);
      // Row 0 has no row before it and points at itself, the shortest loop there is.
      if (kind == 1) p.RedirectTo = plainURL(i >= 1 ? i - 1 : 0);  // loops with a neighbour that points back
      if (kind == 2) p.RedirectTo = "https://outside-3.test/";
      // An address on the site's own host that no row carries, so the target has no status to look
      // up.
      if (kind == 3) p.RedirectTo = "https://g.test/never-crawled";
      if (kind == 4) p.RedirectTo = variantURL(rnd.below(kPages), rnd.below(9));
      // kind 5: a 3xx without a target
    } else if (rnd.chance(3)) {
      p.RedirectTo = plainURL(rnd.below(kPages));  // a target on a non-3xx answer
    }
    p.Title = titles[rnd.below(std::size(titles))];
    // The remainder lets rows 4, 34 and 64 share one title when each of them draws this branch,
    // which yields duplicates among otherwise different pages.
    if (rnd.chance(40)) p.Title = strf("Товар %zu — каталог", i % 30);
    p.H1 = headings[rnd.below(std::size(headings))];
    if (rnd.chance(40)) p.H1 = strf("Товар %zu", i % 30);
    p.Desc = rnd.chance(15) ? "" : strf("Описание %zu", i % 45);
    p.WordCount = static_cast<int64_t>(rnd.below(400));
    // About one row in five has 81920, 81921 or 81922 bytes, a tight group at 80 KiB; the rest
    // spread over 10000 to 99999.
    p.Size = static_cast<int64_t>(rnd.chance(20) ? 81920 + rnd.below(3) : 10000 + rnd.below(90000));
    p.ImgNoAlt = static_cast<int64_t>(rnd.below(3));
    // Rows 200 to 259 repeat the hashes of rows 0 to 59, so there are pairs of pages with one text
    // hash.
    p.TextHash = strf("%08zx", i % 200);
    // The long form differs between pages only at its very end, and the short form has just five
    // different texts.
    p.TextSnippet = rnd.chance(50) ? longText + strf(" хвост %zu", i) : strf("коротко %zu", i % 5);
    // substr counts bytes. In UTF-8 each of the first words takes 12 (five letters of two bytes, a
    // digit and a blank), so 60 bytes are exactly five words; a length such as 61 would cut a
    // letter in half.
    if (rnd.chance(10)) p.TextSnippet = strf("%s%zu ", longText.substr(0, 60).c_str(), i % 3) + longText;

    const size_t canonicalKind = rnd.below(14);
    // Canonical and CanonicalLinks are filled separately: kinds 1, 8, 9 and 12 set only the first,
    // kind 10 only the second, and kind 0 neither. The default stands for kind 13.
    switch (canonicalKind) {
      case 0: break;  // none
      case 1: p.Canonical = p.URL; break;
      case 2: p.Canonical = p.URL; p.CanonicalLinks = {p.URL}; break;
      case 3: p.Canonical = plainURL((i + 1) % kPages); p.CanonicalLinks = {p.Canonical}; break;
      case 4: p.Canonical = strf("/p/%zu", i); p.CanonicalLinks = {p.Canonical}; break;
      case 5: p.Canonical = "https://elsewhere.test/x"; p.CanonicalLinks = {p.Canonical}; break;
      case 6:
        p.Canonical = p.URL;
        // Four declarations at once: the page itself, another page, another host and, for a row
        // with the plain address, the page itself again with a trailing slash.
        p.CanonicalLinks = {p.URL, plainURL((i + 7) % kPages), "https://elsewhere.test/y", variantURL(i, 0)};
        break;
      case 7: p.Canonical = variantURL(i, rnd.below(9)); p.CanonicalLinks = {p.Canonical}; break;
      case 8: p.Canonical = plainURL((i + 2) % kPages); break;  // chains through the next pages
      // If row i - 1 drew kind 3 and so points forward to this row, the two form a canonical loop.
      case 9: p.Canonical = plainURL(i >= 1 ? i - 1 : 0); break;
      case 10: p.CanonicalLinks = {plainURL((i + 3) % kPages), "  "}; break;
      case 11: p.Canonical = "https://g.test/never-crawled"; p.CanonicalLinks = {p.Canonical}; break;
      case 12: p.Canonical = "not a url at all"; break;
      default: p.Canonical = "https://outside-1.test/"; p.CanonicalLinks = {p.Canonical, "https://outside-2.test/"}; break;
    }

    if (i % 9 == 0) {
      // Rows 27, 36 and 45 all get base 27, so three rows form a cluster that names common pages.
      const size_t base = i - i % 27;
      const size_t kind = rnd.below(5);
      if (kind == 0) {
        p.Hreflang = strf("ru %s | en %s | x-default %s", plainURL(base).c_str(), plainURL(base + 9).c_str(),
                          plainURL(base).c_str());
      } else if (kind == 1) {
        // Base 243 plus 18 is 261, past the last page, and wraps to page 1. The base + 9 above
        // needs no wrap, as it is 252 at most.
        p.Hreflang = strf("ru-RU %s | english %s", plainURL(base).c_str(), plainURL((base + 18) % kPages).c_str());
      } else if (kind == 2) {
        p.Hreflang = strf("de %s | fr https://g.test/never-crawled | x-default %s", variantURL(i, rnd.below(9)).c_str(),
                          plainURL(base).c_str());
      } else if (kind == 3) {
        // Blank pieces and a language without an address surround one complete entry, to try the
        // splitting of the text.
        p.Hreflang = strf("  |  en | ru %s |", plainURL((i + 9) % kPages).c_str());
      } else {
        p.Hreflang = strf("zh-Hant-TW %s | en-GB https://outside-2.test/", p.URL.c_str());
      }
    }

    p.IsHTTPS = !rnd.chance(10);
    p.HSTS = rnd.chance(30) ? "" : "max-age=31536000";
    p.CSP = rnd.chance(20) ? "" : rnd.chance(50) ? "default-src 'self'; frame-ancestors 'none'" : "default-src 'self'";
    // A blank value instead of an empty one: the field is filled but says nothing.
    p.XFrame = rnd.chance(40) ? " " : "DENY";
    p.XContent = rnd.chance(15) ? "" : "nosniff";
    p.Referrer = rnd.chance(25) ? "" : "no-referrer";
    p.MixedContent = rnd.chance(5) ? 2 : 0;
    p.InsecureForms = rnd.chance(5) ? 1 : 0;
    // Rows left over from an earlier enrichment are replaced.
    if (i % 31 == 0) {
      // If the analysis added to these values instead of replacing them, the word would show up in
      // the page dump and change its digest.
      p.InSitemap = true;
      p.CanonicalIssues = {"stale"};
      p.RedirectChain = {"stale"};
      p.LinkScore = 3;
    }
    c.internal.push_back(std::move(p));
  }
  // Repeated rows: one exact repeat and one in another spelling of the same form.
  c.internal.push_back(c.internal[12]);
  PageResult variant = c.internal[20];
  // The repeat has status 404 whatever row 20 drew, so the outcome can depend on which row of one
  // form is used.
  variant.URL = variantURL(20, 0);
  variant.Status = 404;
  c.internal.push_back(variant);

  for (size_t i = 0; i < 8; i++) {
    PageResult e;
    e.URL = strf("https://outside-%zu.test/", i);
    // Outside rows 0, 3 and 6 answer 404, rows 1, 4 and 7 answer 200, and rows 2 and 5 have no
    // answer.
    e.Status = (i % 3 == 0) ? 404 : (i % 3 == 1) ? 200 : 0;
    e.IsExternal = true;
    c.external.push_back(std::move(e));
  }
  PageResult shadow;  // an outside row under a crawled page's exact URL
  shadow.URL = plainURL(33);
  shadow.Status = 503;
  shadow.IsExternal = true;
  c.external.push_back(shadow);

  // html stands here three times to be drawn more often. Other letter cases, an empty and a blank
  // kind are mixed in.
  const char* kinds[] = {"html", "html", "html", "image", "canonical", "hreflang", "", "HTML", " ", "Image",
                         "redirect", "rendered-js", "sitemap"};
  for (size_t i = 0; i < c.internal.size(); i++) {
    // Each row gets 4 to 15 links, the repeated rows too.
    const size_t count = 4 + rnd.below(12);
    for (size_t k = 0; k < count; k++) {
      LinkRecord l;
      l.Source = c.internal[i].URL;
      if (rnd.chance(3)) l.Source = "https://g.test/not-a-page";
      const size_t r = rnd.below(100);
      if (r < 55) {
        // The numbers 260 to 269 lie past the last page and give internal targets that were never
        // crawled.
        l.Target = plainURL(rnd.below(kPages + 10));
      } else if (r < 70) {
        l.Target = variantURL(rnd.below(kPages), rnd.below(9));
      } else if (r < 80) {
        // Ten numbers for eight outside rows: outside-8 and outside-9 are targets without a row.
        l.Target = strf("https://outside-%zu.test/", rnd.below(10));
      } else if (r < 85) {
        l.Target = "";
      } else if (r < 90) {
        l.Target = c.internal[rnd.below(c.internal.size())].URL;
      } else {
        // The two repeated rows have the indexes 260 and 261, so the wrap sends their link to page
        // 0 or 1.
        l.Target = plainURL(i % kPages);  // self link
      }
      const size_t kindChoice = rnd.below(std::size(kinds));
      if (rnd.chance(70)) {
        l.Type = kinds[kindChoice];
      } else {
        // Here the kind is in LinkType, and at times Type holds canonical as well, so the two
        // fields can contradict each other.
        l.LinkType = kinds[kindChoice];
        if (rnd.chance(30)) l.Type = "canonical";
      }
      l.IsInternal = !rnd.chance(15);
      l.Nofollow = rnd.chance(8);
      if (rnd.chance(10)) {
        l.SourceURL = l.Source;
        l.TargetURL = l.Target;
      }
      if (rnd.chance(5)) l.NormalizedTarget = "stale";
      l.Anchor = "ссылка";
      l.Depth = c.internal[i].Depth + 1;
      c.links.push_back(std::move(l));
    }
  }
  // Links of one source that do not come together.
  for (size_t k = 0; k < 30; k++) {
    LinkRecord l;
    // This reads as (k % 3) * 50: the sources go round through pages 0, 50 and 100, and no two
    // neighbouring records share one.
    l.Source = plainURL(k % 3 * 50);
    l.Target = plainURL((k * 7) % kPages);
    l.Type = "html";
    l.IsInternal = true;
    c.links.push_back(std::move(l));
  }

  // Steps of 1 to 3 can leave gaps, so that crawled pages are missing from the sitemap. The step
  // is drawn after the draws of the loop's body.
  for (size_t i = 0; i < kPages; i += 1 + rnd.below(3)) c.sitemap.push_back(rnd.chance(15) ? variantURL(i, rnd.below(9)) : plainURL(i));
  // Twelve entries over eight addresses, so old/0 to old/3 come twice.
  for (size_t i = 0; i < 12; i++) c.sitemap.push_back(strf("https://g.test/old/%zu", i % 8));
  c.sitemap.push_back("");
  c.sitemap.push_back("   ");
  c.sitemap.push_back("https://outside-0.test/");
  c.sitemap.push_back(plainURL(4));
  c.sitemap.push_back(plainURL(4) + "/");

  c.site.BaseURL = "https://g.test";
  c.site.RobotsExists = true;
  c.site.SitemapExists = true;
  // Set after the last entry has been added; blanks and repeats count as well.
  c.site.SitemapCount = static_cast<int64_t>(c.sitemap.size());
  c.site.PSMobilePerformance = 64;
  c.site.PSPerformance = 95;
  c.site.UniqueChecked = true;
  c.site.UniquePercent = 72.5;
  return c;
}

// The fields the analysis derives, one page per line.
std::string pageDump(const std::vector<PageResult>& pages) {
  std::string out;
  for (const PageResult& p : pages) {
    // Seventeen significant digits tell any two different doubles apart, so even a change in a
    // score's last bit alters the digest.
    out += strf("%s score=%.17g sitemap=%d redirect=%s loop=%d canonical=%s loop=%d c=%s h=%s s=%s\n", p.URL.c_str(),
                p.LinkScore, p.InSitemap ? 1 : 0, json::toJSON(p.RedirectChain).c_str(), p.RedirectLoop ? 1 : 0,
                json::toJSON(p.CanonicalChain).c_str(), p.CanonicalLoop ? 1 : 0, json::toJSON(p.CanonicalIssues).c_str(),
                json::toJSON(p.HreflangIssues).c_str(), json::toJSON(p.SitemapIssues).c_str());
  }
  return out;
}

std::string linkDump(const std::vector<LinkRecord>& links) {
  std::string out;
  for (const LinkRecord& l : links) {
    // The casts make the arguments fit %lld, whatever integer type the fields have. The order and
    // the separators are part of the recorded digest.
    out += strf("%s|%s|%s|%s|%s|%s|%lld|%lld|%lld|%lld|%lld\n", l.SourceURL.c_str(), l.TargetURL.c_str(),
                l.NormalizedTarget.c_str(), l.Type.c_str(), l.LinkType.c_str(), l.Source.c_str(),
                static_cast<long long>(l.Status), static_cast<long long>(l.SourceStatus),
                static_cast<long long>(l.TargetStatus), static_cast<long long>(l.SourceDepth),
                static_cast<long long>(l.TargetDepth));
  }
  return out;
}

// Compares with EXPECT, not ASSERT, so a mismatch in one part does not keep the later parts from
// being checked. The name becomes part of a file name, so each part needs its own, or one dump
// would overwrite another.
void expectDigest(const std::string& name, const std::string& dump, const std::string& expected) {
  const std::string actual = sha256Hex(dump);
  EXPECT_EQ(actual, expected) << name;
  if (actual != expected) {
    const std::string path = std::string(ZV_BINARY_DIR) + "/analysis_golden_" + name + ".txt";
    // Binary mode writes exactly the bytes that were hashed, so the file's own SHA-256 is the
    // actual digest.
    std::ofstream(path, std::ios::binary) << dump;
    ADD_FAILURE() << "dump written to " << path;
  }
}

TEST(AnalysisGolden, WholeAnalysisOfAMixedCrawlIsUnchanged) {
  Crawl c = generate();
  // Both copies must be taken before the call below moves the vectors out of c; the stand-alone
  // scores need the rows as they were generated.
  const std::vector<PageResult> before = c.internal;
  const std::vector<LinkRecord> linksBefore = c.links;
  EnrichedCrawl e = enrichCrawlData(std::move(c.internal), c.external, std::move(c.links), c.sitemap);
  const std::vector<IssueRecord> lib =
      buildIssuesLibrary(c.site, e.Internal, e.RedirectIssues, e.CanonicalIssues, e.HreflangIssues, e.SitemapIssues);

  // Each part has a digest of its own, so a failure tells which result moved. A wanted change of
  // the analysis, the generator or a dump's format needs new digests here.
  expectDigest("pages", pageDump(e.Internal),
               "8359df050a2fafc31f60825cc4706781cf7b2c2a47b205164ccf8b1e37cf61bc");
  expectDigest("links", linkDump(e.Links),
               "5f625374c1414e8aaff439a6de36ead6f3f3df8922d947889a70a829484c91ab");
  expectDigest("redirects", json::toJSON(e.RedirectIssues, true),
               "9a2df735d1e9c081c54266a74e5e25e04aea7875a9608051b598d79b4e407019");
  expectDigest("canonicals", json::toJSON(e.CanonicalIssues, true),
               "9fd7ec0e39c37609260b9e7dad6679c683d6ebcb984f312bc317b0e15b0ae257");
  expectDigest("hreflangs", json::toJSON(e.HreflangIssues, true),
               "b99126b1c10cb47df5ddfd01adff008e65bf6bc944c5243d3a48777aa97c7f78");
  expectDigest("sitemaps", json::toJSON(e.SitemapIssues, true),
               "5f144044e09c1649524721b5fc47ea0901e0eb3cc004b9ffb201a3d1c1527b55");
  expectDigest("library", json::toJSON(lib, true),
               "2ec33f4ae37175bbd2ba8946f083f33cb3849aecb59651129bf4f7afdf79cfce");

  // The stand-alone link scores agree with the enrichment's, before and after enrichment.
  const std::vector<double> standalone = pageLinkScores(before, linksBefore);
  // This run gets rows and links whose derived fields are already filled, which must not influence
  // the scores.
  const std::vector<double> again = pageLinkScores(e.Internal, e.Links);
  ASSERT_EQ(standalone.size(), e.Internal.size());
  for (size_t i = 0; i < standalone.size(); i++) {
    // Compared without a tolerance: adding the same shares in another order could already fail
    // here.
    EXPECT_EQ(standalone[i], e.Internal[i].LinkScore) << i;
    EXPECT_EQ(again[i], e.Internal[i].LinkScore) << i;
  }
}

// The end-of-crawl form reads the links from a frozen view of a link list and builds a new list:
// every page, link and table row equals the vector form's, and the view read is left as it was.
TEST(AnalysisGolden, EnrichingALinkListGivesWhatEnrichingTheVectorGives) {
  // Being const, c cannot be moved from, so both forms of the enrichment start from the same
  // input.
  const Crawl c = generate();
  const LinkList stored(c.links);
  const LinkList::View view = stored.view();
  // Kept as text before either run, to compare with what the view gives afterwards.
  const std::string storedBefore = json::toJSON(view.toVector(), true);

  EnrichedCrawl fromVector = enrichCrawlData(c.internal, c.external, c.links, c.sitemap);
  EnrichedCrawlList fromList = enrichCrawlDataFromList(c.internal, c.external, view, c.sitemap);

  EXPECT_EQ(json::toJSON(fromList.Internal, true), json::toJSON(fromVector.Internal, true));
  EXPECT_EQ(pageDump(fromList.Internal), pageDump(fromVector.Internal));
  ASSERT_EQ(fromList.Links.size(), fromVector.Links.size());
  const std::vector<LinkRecord> listLinks = fromList.Links.toVector();
  EXPECT_EQ(json::toJSON(listLinks, true), json::toJSON(fromVector.Links, true));
  EXPECT_EQ(linkDump(listLinks), linkDump(fromVector.Links));
  EXPECT_EQ(json::toJSON(fromList.RedirectIssues, true), json::toJSON(fromVector.RedirectIssues, true));
  EXPECT_EQ(json::toJSON(fromList.CanonicalIssues, true), json::toJSON(fromVector.CanonicalIssues, true));
  EXPECT_EQ(json::toJSON(fromList.HreflangIssues, true), json::toJSON(fromVector.HreflangIssues, true));
  EXPECT_EQ(json::toJSON(fromList.SitemapIssues, true), json::toJSON(fromVector.SitemapIssues, true));
  EXPECT_EQ(json::toJSON(view.toVector(), true), storedBefore);

  // Enriching the enriched list again changes nothing, as with the vector.
  EnrichedCrawlList again = enrichCrawlDataFromList(fromList.Internal, c.external, fromList.Links.view(), c.sitemap);
  EXPECT_EQ(json::toJSON(again.Links.toVector(), true), json::toJSON(listLinks, true));
  EXPECT_EQ(json::toJSON(again.Internal, true), json::toJSON(fromList.Internal, true));
}

}  // namespace
}  // namespace zv
