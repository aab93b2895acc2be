/*
 * Builds a synthetic site crawl of any size and hands it on, either into the application state or
 * as a crawl file. Values come from the page index and from a generator with a fixed seed, so
 * equal arguments give equal data. generateCrawl() makes the page rows first because links,
 * sitemap and site information are derived from them. Both consumers move the rows out, so a crawl
 * serves one of them unless it is copied.
 */
#include "support/generated_crawl.h"

#include <cstdint>

#include "base/strfmt.h"
#include "state/state.h"

namespace zv::test {

// Index 98 gives section-1/item-98. The address depends on the index alone, so links and
// canonicals can name a page without looking up its row.
std::string generatedPageURL(size_t i) { return strf("https://bench.test/catalog/section-%zu/item-%zu", i % 97, i); }

GeneratedCrawl generateCrawl(size_t pages, size_t linksPerPage) {
  GeneratedCrawl c;
  uint64_t seed = 88172645463325252ULL;
  // An xorshift generator: its state must never be zero, or it would give zero for ever. Adding,
  // removing or reordering calls changes every value drawn later, and so the benchmark's data.
  auto rnd = [&]() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  std::string words;
  for (int w = 0; w < 120; w++) words += strf("слово%d ", w);

  c.internal.reserve(pages);
  for (size_t i = 0; i < pages; i++) {
    PageResult p;
    p.URL = generatedPageURL(i);
    p.Depth = static_cast<int64_t>(i % 7);
    p.ContentType = "text/html; charset=utf-8";
    p.Indexed = "yes";
    const uint64_t r = rnd() % 100;
    // Of the 100 values of r, 90 give 200, five give 301, three give 404 and two give 500.
    p.Status = r < 90 ? 200 : r < 95 ? 301 : r < 98 ? 404 : 500;
    // The modulo wraps the last page round to page 0, so the target is a generated page.
    if (p.Status == 301) p.RedirectTo = generatedPageURL((i + 1) % pages);
    p.Title = strf("Товар %zu — каталог", i % 80000);  // some titles repeat
    if (i % 100 == 7) p.Title += " Распродажа";         // a word in 1 % of the titles
    p.Desc = strf("Описание товара %zu", i % 90000);
    p.H1 = strf("Товар %zu", i % 80000);
    p.WordCount = static_cast<int64_t>(rnd() % 900);
    p.Size = static_cast<int64_t>(20000 + rnd() % 90000);
    p.ImgNoAlt = static_cast<int64_t>(rnd() % 3);
    // Hashes repeat every 95000 pages, titles every 80000 and descriptions every 90000, so
    // duplicates appear only in crawls larger than those periods.
    p.TextHash = strf("%016zx", i % 95000);
    p.TextSnippet = words + strf("товар %zu", i % 93000);
    // Every twentieth page names the page three further on as canonical; the others name
    // themselves.
    p.Canonical = (i % 20 == 0) ? generatedPageURL((i + 3) % pages) : p.URL;
    p.CanonicalLinks = {p.Canonical};
    if (i % 25 == 0) {
      // Pages 0, 25 and 50 all get base 0 and so carry the same group, naming items 0 and 25; page
      // 75 starts the next one.
      const size_t base = i - i % 75;
      p.Hreflang = strf("ru %s | en %s | x-default %s", generatedPageURL(base).c_str(), generatedPageURL(base + 25).c_str(),
                        generatedPageURL(base).c_str());
    }
    p.HSTS = (i % 3 == 0) ? "" : "max-age=31536000";
    p.CSP = "default-src 'self'";
    p.XFrame = "DENY";
    p.XContent = "nosniff";
    p.Referrer = (i % 5 == 0) ? "" : "no-referrer";
    p.IsHTTPS = true;
    p.Links = static_cast<int64_t>(linksPerPage);
    // Gives Depth + 1 addresses, from the page itself towards the root by dividing by 3: page 10
    // has depth 3 and the path 10, 3, 1, 0.
    for (size_t d = 0, at = i; d <= static_cast<size_t>(p.Depth); ++d, at /= 3) p.CrawlPath.push_back(generatedPageURL(at));
    p.SourceHTML = "<html><body>" + words + "</body></html>";
    // Packed as the crawler packs a stored page.
    p.SourceHTML.pack();
    p.TextSnippet.pack();
    p.CrawlPath.pack();
    c.internal.push_back(std::move(p));
  }
  for (size_t i = 0; i < 2000; i++) {
    PageResult e;
    e.URL = strf("https://outside-%zu.test/", i);
    e.Status = (i % 10 == 0) ? 404 : 200;
    e.IsExternal = true;
    c.external.push_back(std::move(e));
  }
  c.links.reserve(pages * linksPerPage);
  for (size_t i = 0; i < pages; i++) {
    const std::string& source = c.internal[i].URL;
    for (size_t k = 0; k < linksPerPage; k++) {
      LinkRecord l;
      l.Source = source;
      l.SourceURL = source;
      // Drawn for the canonical link too, though unused there.
      const uint64_t r = rnd();
      if (k == 0) {
        // The first link record of each page repeats its canonical, so the two must stay in step.
        l.Target = c.internal[i].Canonical;
        l.Type = "canonical";
        l.IsInternal = true;
      } else if (r % 30 == 0) {
        // The remainder stays below 2000, within the outside rows made above.
        l.Target = strf("https://outside-%llu.test/", static_cast<unsigned long long>(r % 2000));
        l.Type = "html";
      } else {
        // The low bits already decided the kind of link, so the target is taken from the higher
        // ones. Indexes from pages to pages + 499 have no row.
        l.Target = generatedPageURL((r >> 8) % (pages + 500));  // a few targets were never crawled
        l.Type = (r % 11 == 0) ? "image" : "html";
        l.IsInternal = true;
        l.Nofollow = (r % 50 == 0);
      }
      l.TargetURL = l.Target;
      l.LinkType = l.Type;
      l.Anchor = "ссылка";
      l.Text = l.Anchor;
      l.Depth = c.internal[i].Depth + 1;
      c.links.push_back(std::move(l));
    }
  }
  for (size_t i = 0; i < pages; i++) {
    // Every tenth page is left out of the sitemap and 1000 addresses without a row are added: 100
    // pages give 90 + 1000 entries.
    if (i % 10 != 0) c.sitemap.push_back(c.internal[i].URL);
  }
  for (size_t i = 0; i < 1000; i++) c.sitemap.push_back(strf("https://bench.test/old/%zu", i));
  c.site.BaseURL = "https://bench.test";
  c.site.RobotsExists = true;
  c.site.SitemapExists = true;
  c.site.SitemapCount = static_cast<int64_t>(c.sitemap.size());
  c.site.PSMobilePerformance = 64;
  return c;
}

void storeInAppState(GeneratedCrawl& c) {
  AppState& st = appState();
  st.reset();
  InlinkRegistry& registry = st.inlinks();
  // The inlinks are registered while the link records still hold their text; replaceLinks() below
  // takes them away.
  for (const LinkRecord& l : c.links) registry.Add(l.Source, l.Target);
  for (PageResult& p : c.internal) {
    // The row has been moved from, so the status is read through the stored page, which the error
    // list is given as well.
    SharedPage stored = st.addInternal(std::move(p));
    if (stored->Status >= 400) st.addError(stored);
  }
  for (PageResult& p : c.external) st.addExternal(std::move(p));
  st.replaceLinks(std::move(c.links));
}

CrawlFile crawlFileOf(GeneratedCrawl c) {
  CrawlFile f;
  f.Version = "5.1.2";
  f.BaseURL = "https://bench.test";
  f.SiteInfo = std::move(c.site);
  f.Internal = std::move(c.internal);
  f.External = std::move(c.external);
  f.Links = std::move(c.links);
  f.SitemapURLs = std::move(c.sitemap);
  return f;
}

}  // namespace zv::test
