/*
 * Builds synthetic crawl rows purely from an index, so equal arguments give equal data. benchPage
 * fills a row, and benchLink turns such a row plus a target URL into a link record, copying the
 * source side from the row. Redirects and outlinks wrap modulo pages, so they name pages of the
 * same set; pages must not be zero.
 */
#include "support/bench_pages.h"

#include "base/strfmt.h"

namespace zv::bench_support {

std::string pageURL(int i) { return kBenchBase + strf("/catalog/section-%d/item-%d", i / 100, i); }

// Whole words are added until the size is reached, then the surplus is cut by bytes: filler("ab",
// 4) grows to "ab ab " and returns "ab a".
std::string filler(const char* word, size_t bytes) {
  std::string out;
  while (out.size() < bytes) {
    out += word;
    out += ' ';
  }
  out.resize(bytes);
  return out;
}

PageResult benchPage(int i, int pages) {
  PageResult p;
  p.URL = pageURL(i);
  // The 404 test comes first and wins where both match: 40 gives 301, while 50 and 200 give 404.
  p.Status = i % 50 == 0 ? 404 : (i % 40 == 0 ? 301 : 200);
  if (p.Status == 301) p.RedirectTo = pageURL((i + 1) % pages);
  p.Depth = 1 + i % 6;
  p.ParentURL = pageURL(i / 2);
  p.DiscoveredFrom = p.ParentURL;
  // Since i / 4 is half of i / 2, the path runs through the parent's own parent: page 10 has 2,
  // then 5.
  p.CrawlPath = {kBenchBase + "/", pageURL(i / 4), p.ParentURL};
  p.Title = strf("Товар %d — каталог раздела %d | Bench Shop", i, i / 100);
  p.Desc = strf("Купить товар %d в разделе %d с доставкой. ", i, i / 100) + filler("описание", 100);
  p.H1 = strf("Товар %d", i);
  p.H2Count = 4;
  p.H3Count = 6;
  p.ContentType = "text/html; charset=utf-8";
  p.Indexed = "yes";
  p.Links = kBenchOutlinks + 2;
  p.LoadTime = 120 + i % 300;
  p.Size = 48000 + i % 5000;
  p.Canonical = p.URL;
  p.OGTitle = p.Title;
  p.Lang = "ru";
  p.Charset = "UTF-8";
  p.Viewport = "width=device-width, initial-scale=1";
  p.ImgCount = 12;
  p.ImgNoAlt = i % 3;
  p.WordCount = 600 + i % 400;
  p.IsHTTPS = true;
  for (int k = 1; k <= kBenchOutlinks; ++k) p.Outlinks.push_back(pageURL((i + k * 37) % pages));
  p.ExternalOut = {strf("https://partner-%d.example/", i % kBenchExternal), "https://social.example/share"};
  for (int k = 0; k < 5; ++k) p.Resources.push_back(kBenchBase + strf("/static/asset-%d.js", (i + k) % 200));
  p.HeaderText =
      "Content-Type: text/html; charset=utf-8\nServer: nginx\nCache-Control: max-age=600\n"
      "Strict-Transport-Security: max-age=31536000\nX-Content-Type-Options: nosniff\nVary: Accept-Encoding";
  p.SourceHTML = "<html><head><title>" + p.Title + "</title></head><body>" + filler("<div>разметка</div>", 1000);
  p.TextSnippet = filler("текст страницы", 500);
  p.HSTS = "max-age=31536000";
  p.XContent = "nosniff";
  // The unsigned factor makes the product wrap at 32 bits instead of overflowing an int; page 1
  // gives 000000009e3779b1.
  p.ContentHash = strf("%016x", i * 2654435761u);
  p.TextHash = strf("%016x", i * 40503u);
  p.Readability = 40 + i % 30;
  if (i % 7 == 0) p.URLIssues = {"uppercase"};
  return p;
}

LinkRecord benchLink(const PageResult& from, const std::string& to) {
  LinkRecord l;
  l.Source = from.URL;
  l.SourceURL = from.URL;
  l.Target = to;
  l.TargetURL = to;
  l.Anchor = "Подробнее о товаре";
  l.Text = l.Anchor;
  l.Type = "html";
  l.LinkType = "html";
  l.Depth = from.Depth + 1;
  l.SourceDepth = from.Depth;
  l.SourceStatus = from.Status;
  l.IsInternal = true;
  l.SourceTitle = from.Title;
  return l;
}

}  // namespace zv::bench_support
