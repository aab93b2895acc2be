// The enrichment pass: derived link fields, link scores and repeatability.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "analysis/crawl_builders.h"
#include "analysis/enrich.h"
#include "analysis/link_scores.h"
#include "state/state.h"
#include "state/types_json.h"
#include "support/generated_crawl.h"

namespace zv {
namespace {

using testing::link;
using testing::page;
using testing::withDepth;

TEST(LinkScores, LonePageAndPair) {
  EXPECT_TRUE(computeLinkScores({}, {}).empty());

  auto lone = computeLinkScores({page("https://s.test/")}, {});
  ASSERT_EQ(lone.size(), 1u);
  EXPECT_NEAR(lone["https://s.test/"], 0.15, 1e-12);

  auto pair = computeLinkScores({page("https://s.test/a"), page("https://s.test/b")},
                                {link("https://s.test/a", "https://s.test/b"), link("https://s.test/b", "https://s.test/a")});
  EXPECT_NEAR(pair["https://s.test/a"], 0.5, 1e-12);
  EXPECT_NEAR(pair["https://s.test/b"], 0.5, 1e-12);
}

TEST(LinkScores, OnlyFollowedInternalLinksBetweenCrawledPagesAreEdges) {
  const std::vector<PageResult> pages = {page("https://s.test/a"), page("https://s.test/b")};
  struct Case {
    const char* name;
    LinkRecord l;
  };
  LinkRecord nofollow = link("https://s.test/a", "https://s.test/b");
  nofollow.Nofollow = true;
  LinkRecord external = link("https://s.test/a", "https://s.test/b", "html", false);
  const std::vector<Case> none = {
      {"nofollow", nofollow},
      {"not internal", external},
      {"canonical", link("https://s.test/a", "https://s.test/b", "canonical")},
      {"hreflang", link("https://s.test/a", "https://s.test/b", "hreflang")},
      {"redirect", link("https://s.test/a", "https://s.test/b", "redirect")},
      {"sitemap", link("https://s.test/a", "https://s.test/b", "sitemap")},
      {"rendered-js", link("https://s.test/a", "https://s.test/b", "rendered-js")},
      {"uncrawled target", link("https://s.test/a", "https://s.test/c")},
      {"uncrawled source", link("https://s.test/c", "https://s.test/b")},
      {"target in another comparison form", link("https://s.test/a", "https://S.TEST/b/")},
  };
  for (const Case& c : none) {
    SCOPED_TRACE(c.name);
    auto s = computeLinkScores(pages, {c.l});
    EXPECT_NEAR(s["https://s.test/a"], 0.075, 1e-12);
    EXPECT_NEAR(s["https://s.test/b"], 0.075, 1e-12);
  }
  // Followed kinds: empty, "html", "image", in any letter case; LinkType wins over Type.
  LinkRecord typed = link("https://s.test/a", "https://s.test/b", "canonical");
  typed.LinkType = "IMAGE";
  for (const LinkRecord& l : {link("https://s.test/a", "https://s.test/b", ""), link("https://s.test/a", "https://s.test/b", "Html"), typed}) {
    auto s = computeLinkScores(pages, {l});
    EXPECT_GT(s["https://s.test/b"], 0.075 + 1e-6) << l.Type;
  }
}

TEST(LinkScores, RepeatedEdgesAndSelfLinks) {
  const std::vector<PageResult> pages = {page("https://s.test/a"), page("https://s.test/b"), page("https://s.test/c")};
  // a links b twice and c once: b gets two thirds of a's share.
  auto s = computeLinkScores(pages, {link("https://s.test/a", "https://s.test/b"), link("https://s.test/a", "https://s.test/b"),
                                     link("https://s.test/a", "https://s.test/c")});
  const double base = 0.15 / 3;
  EXPECT_NEAR(s["https://s.test/a"], base, 1e-12);
  EXPECT_NEAR(s["https://s.test/b"], base + base * 0.85 * 2 / 3, 1e-12);
  EXPECT_NEAR(s["https://s.test/c"], base + base * 0.85 / 3, 1e-12);
  // A page linking only itself keeps its score flowing to itself.
  auto self = computeLinkScores({page("https://s.test/a")}, {link("https://s.test/a", "https://s.test/a")});
  EXPECT_NEAR(self["https://s.test/a"], 1.0, 1e-9);
}

TEST(Enrich, LinkFields) {
  std::vector<PageResult> internal = {withDepth(page("https://s.test/", 200), 0), withDepth(page("https://s.test/b", 404), 1)};
  std::vector<PageResult> external = {page("https://out.test/x", 503)};
  LinkRecord toExternal = link("https://s.test/", "https://out.test/x", "html", false);
  toExternal.TargetDepth = 7;
  LinkRecord typed = link("https://s.test/", "HTTPS://S.TEST/b/", "");
  typed.LinkType = "image";
  LinkRecord unknownSource = link("https://gone.test/", "https://s.test/nowhere");
  unknownSource.SourceStatus = 42;
  unknownSource.SourceDepth = 3;
  unknownSource.TargetStatus = 99;
  LinkRecord kept = link("https://s.test/", "https://s.test/b");
  kept.SourceURL = "as written";
  kept.TargetURL = "as written too";
  kept.LinkType = "html";
  kept.Type = "";

  EnrichedCrawl e = enrichCrawlData(internal, external, {toExternal, typed, unknownSource, kept}, {});
  ASSERT_EQ(e.Links.size(), 4u);
  const LinkRecord& a = e.Links[0];
  EXPECT_EQ(a.SourceURL, "https://s.test/");
  EXPECT_EQ(a.TargetURL, "https://out.test/x");
  EXPECT_EQ(a.LinkType, "html");
  EXPECT_EQ(a.NormalizedTarget, "https://out.test/x");
  EXPECT_EQ(a.SourceStatus, 200);
  EXPECT_EQ(a.TargetStatus, 503);
  EXPECT_EQ(a.Status, 503);
  EXPECT_EQ(a.TargetDepth, 7);

  const LinkRecord& b = e.Links[1];
  EXPECT_EQ(b.Type, "image");
  EXPECT_EQ(b.NormalizedTarget, "https://s.test/b");
  EXPECT_EQ(b.TargetStatus, 404);
  EXPECT_EQ(b.Status, 404);
  EXPECT_EQ(b.TargetDepth, 1);

  const LinkRecord& c = e.Links[2];
  EXPECT_EQ(c.SourceStatus, 42);
  EXPECT_EQ(c.SourceDepth, 3);
  EXPECT_EQ(c.TargetStatus, 0);
  EXPECT_EQ(c.Status, 0);

  const LinkRecord& d = e.Links[3];
  EXPECT_EQ(d.SourceURL, "as written");
  EXPECT_EQ(d.TargetURL, "as written too");
  EXPECT_EQ(d.Type, "html");
}

TEST(Enrich, ExternalStatusOverridesInternal) {
  EnrichedCrawl e = enrichCrawlData({page("https://s.test/a", 301, "https://s.test/b"), page("https://s.test/b", 200)},
                                    {page("https://s.test/b", 500)}, {}, {});
  // The target is a crawled page, but its status look-up takes the outside row.
  ASSERT_EQ(e.RedirectIssues.size(), 1u);
  EXPECT_EQ(e.RedirectIssues[0].Issue, "redirect_to_4xx_5xx");
  EXPECT_EQ(e.RedirectIssues[0].FinalStatus, 500);
}

TEST(Enrich, EmptyInputAndScores) {
  EnrichedCrawl e = enrichCrawlData({}, {}, {}, {"https://s.test/"});
  EXPECT_TRUE(e.Internal.empty());
  EXPECT_TRUE(e.SitemapIssues.size() == 1 && e.SitemapIssues[0].Issue == "sitemap_url_not_crawled");

  e = enrichCrawlData({page("https://s.test/")}, {}, {}, {});
  EXPECT_NEAR(e.Internal[0].LinkScore, 0.15, 1e-12);
}

// A crawl that touches every check, for the repeatability test.
struct MixedCrawl {
  std::vector<PageResult> internal, external;
  std::vector<LinkRecord> links;
  std::vector<std::string> sitemap;
};

MixedCrawl mixedCrawl() {
  MixedCrawl m;
  m.internal = {
      testing::withHreflang(page("https://s.test/"), "en https://s.test/ | de https://s.test/de"),
      testing::withCanonical(page("https://s.test/de"), "https://s.test/"),
      page("http://s.test/old", 301, "https://s.test/"),
      page("https://s.test/loop1", 302, "https://s.test/loop2"),
      page("https://s.test/loop2", 302, "https://s.test/loop1"),
      testing::noindex(page("https://s.test/hidden")),
  };
  m.external = {page("https://out.test/", 404)};
  m.links = {link("https://s.test/", "https://s.test/de"), link("https://s.test/de", "https://s.test/"),
             link("https://s.test/", "https://out.test/", "html", false), link("http://s.test/old", "https://s.test/", "redirect")};
  m.sitemap = {"https://s.test/", "https://s.test/hidden", "https://s.test/hidden/", "https://s.test/missing"};
  return m;
}

std::string dump(const EnrichedCrawl& e) {
  return json::toJSON(e.Internal) + json::toJSON(e.Links) + json::toJSON(e.RedirectIssues) +
         json::toJSON(e.CanonicalIssues) + json::toJSON(e.HreflangIssues) + json::toJSON(e.SitemapIssues);
}

TEST(Enrich, RunningTwiceGivesTheSameResult) {
  MixedCrawl m = mixedCrawl();
  EnrichedCrawl first = enrichCrawlData(m.internal, m.external, m.links, m.sitemap);
  EnrichedCrawl second = enrichCrawlData(first.Internal, m.external, first.Links, m.sitemap);
  EXPECT_FALSE(first.RedirectIssues.empty());
  EXPECT_FALSE(first.CanonicalIssues.empty());
  EXPECT_FALSE(first.HreflangIssues.empty());
  EXPECT_FALSE(first.SitemapIssues.empty());
  EXPECT_EQ(dump(first), dump(second));
}

// A crawl large enough that the records and the link graph of the list form are made in many
// pieces on several threads: pages (their link scores), links and tables equal the vector
// form's; the enriched list takes further records as any list, and the view read stays as it was.
TEST(Enrich, ALargeLinkListIsEnrichedInPiecesAsTheVectorIs) {
  test::GeneratedCrawl c = test::generateCrawl(2500);
  ASSERT_GT(c.links.size(), 70000u);
  LinkRecord last;
  last.Source = c.internal[3].URL;
  last.Target = "HTTPS://Bench.test/New-Form/";  // a target whose form is no text of the list yet
  last.Type = "html";
  last.IsInternal = true;
  // The same target in records of other pieces, the first as a page's source before it is a
  // target: its form is added to the texts once, and every record takes it.
  LinkRecord early = last;
  early.Source = last.Target;
  early.Target = c.internal[5].URL;
  c.links.insert(c.links.begin() + 10, early);
  c.links.insert(c.links.begin() + 40000, last);
  c.links.push_back(last);
  const LinkList stored(c.links);
  const LinkList::View view = stored.view();
  const std::string storedBefore = json::toJSON(view.toVector());

  EnrichedCrawl fromVector = enrichCrawlData(c.internal, c.external, c.links, c.sitemap);
  EnrichedCrawlList fromList = enrichCrawlDataFromList(c.internal, c.external, view, c.sitemap);
  EXPECT_EQ(json::toJSON(fromList.Internal), json::toJSON(fromVector.Internal));
  EXPECT_EQ(json::toJSON(fromList.Links.toVector()), json::toJSON(fromVector.Links));
  EXPECT_EQ(json::toJSON(fromList.CanonicalIssues), json::toJSON(fromVector.CanonicalIssues));
  EXPECT_EQ(json::toJSON(fromList.SitemapIssues), json::toJSON(fromVector.SitemapIssues));
  EXPECT_EQ(fromList.Links.view().textCount(), view.textCount() + 1);

  std::vector<LinkRecord> more = {fromVector.Links[5], last, LinkRecord{}};
  more[1].Anchor = "новый текст";
  for (const LinkRecord& l : more) fromList.Links.push_back(l);
  std::vector<LinkRecord> want = fromVector.Links;
  want.insert(want.end(), more.begin(), more.end());
  EXPECT_EQ(json::toJSON(fromList.Links.toVector()), json::toJSON(want));
  EXPECT_EQ(json::toJSON(view.toVector()), storedBefore);
}

// The link records enriched where the state keeps them equal the vector form's, and so do the
// pages and tables, whether the stored list is changed where it is (its records stay at their
// addresses), a reader still holds a view of it (that view keeps the records it saw), or the
// list changed after it was viewed (the enriched viewed records then replace it, as a stored
// list of enriched records would).
TEST(Enrich, LinksEnrichedWhereTheStateKeepsThemEqualTheVectorForm) {
  test::GeneratedCrawl c = test::generateCrawl(2500);
  LinkRecord fresh;
  fresh.Source = c.internal[3].URL;
  fresh.Target = "HTTPS://Bench.test/New-Form/";  // a target whose form is no text of the list yet
  fresh.Type = "html";
  fresh.IsInternal = true;
  fresh.Depth = int64_t{1} << 33;  // numbers beyond 32 bits, of a link and of the pages it takes
  c.links.push_back(fresh);
  c.internal[3].Depth = int64_t{1} << 40;
  c.internal[7].Status = std::numeric_limits<int64_t>::min();
  const EnrichedCrawl want = enrichCrawlData(c.internal, c.external, c.links, c.sitemap);
  ASSERT_TRUE(std::any_of(want.Links.begin(), want.Links.end(),
                          [](const LinkRecord& l) { return l.TargetStatus == std::numeric_limits<int64_t>::min(); }));
  const std::string wantLinks = json::toJSON(want.Links, true);
  const std::string storedBefore = json::toJSON(c.links, true);

  enum class Case { Alone, ReaderHoldsAView, ChangedAfterViewed };
  for (Case k : {Case::Alone, Case::ReaderHoldsAView, Case::ChangedAfterViewed}) {
    SCOPED_TRACE(static_cast<int>(k));
    InlinkRegistry registry;
    AppState st(registry);
    st.replaceLinks(LinkList(c.links));
    const LinkList::Stored* record = &st.linksView().stored(70000);
    LinkList::View reader;
    if (k == Case::ReaderHoldsAView) reader = st.linksView();

    EnrichedCrawlPages got = enrichCrawlDataUpdatingList(
        c.internal, c.external, st.linksView(), c.sitemap,
        [&](LinkList::View viewed, LinkList texts, const LinkRecordUpdate& update) {
          if (k == Case::ChangedAfterViewed) st.addLinks({fresh});
          st.updateLinks(std::move(viewed), std::move(texts), update);
        });

    EXPECT_EQ(json::toJSON(st.snapLinks(), true), wantLinks);
    EXPECT_EQ(&st.linksView().stored(70000) == record, k == Case::Alone);
    if (k == Case::ReaderHoldsAView) {
      EXPECT_EQ(json::toJSON(reader.toVector(), true), storedBefore);
    }
    EXPECT_EQ(json::toJSON(got.Internal, true), json::toJSON(want.Internal, true));
    EXPECT_EQ(json::toJSON(got.RedirectIssues), json::toJSON(want.RedirectIssues));
    EXPECT_EQ(json::toJSON(got.CanonicalIssues), json::toJSON(want.CanonicalIssues));
    EXPECT_EQ(json::toJSON(got.HreflangIssues), json::toJSON(want.HreflangIssues));
    EXPECT_EQ(json::toJSON(got.SitemapIssues), json::toJSON(want.SitemapIssues));

    // The texts are looked up again for the records added later: a known text is not stored twice.
    const size_t texts = st.linksView().textCount();
    st.addLinks({want.Links[5]});
    EXPECT_EQ(st.linksView().textCount(), texts);
    EXPECT_EQ(json::toJSON(st.linksView()[st.linksView().size() - 1]), json::toJSON(want.Links[5]));
  }
}

}  // namespace
}  // namespace zv
