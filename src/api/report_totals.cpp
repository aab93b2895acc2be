// The whole-crawl figures of the report screens, over every page row of a view: the light
// report carries only the first rows of each list, so these are counted here once per payload.

#include <cmath>

#include "analysis/checks.h"
#include "api/crawl_view.h"
#include "base/utf8.h"

namespace zv {

namespace {

int64_t roundedAverage(int64_t sum, int64_t n) {
  return n > 0 ? std::llround(static_cast<double>(sum) / static_cast<double>(n)) : 0;
}

}  // namespace

std::map<std::string, int64_t> reportTotalsForView(const CrawlDataView& v) {
  int64_t answered = 0, redirects = 0, noTitle = 0, noDesc = 0, noindex = 0, slow = 0, withSchema = 0;
  int64_t loadSum = 0, wordSum = 0, images = 0, imgNoAlt = 0, pagesWithImages = 0;
  int64_t titles = 0, titleLenSum = 0, titleShort = 0, titleLong = 0;
  int64_t descs = 0, descLenSum = 0, descShort = 0, descLong = 0;
  const int64_t pages = static_cast<int64_t>(v.Internal.size());
  for (size_t i = 0; i < v.Internal.size(); ++i) {
    const PageResult& p = v.Internal.page(i);
    if (p.Status > 0) ++answered;
    if (p.Status >= 300 && p.Status <= 399) ++redirects;
    if (p.Indexed == "no") ++noindex;
    if (p.LoadTime > 2000) ++slow;
    if (p.HasSchema) ++withSchema;
    loadSum += p.LoadTime;
    wordSum += p.WordCount;
    images += p.ImgCount;
    imgNoAlt += p.ImgNoAlt;
    if (p.ImgCount > 0) ++pagesWithImages;
    // A file that is no HTML page (a .ly score, a .txt.gz archive) lacks no title or description.
    const bool html = looksLikeHTML(p);
    if (!utf8::isBlank(p.Title)) {
      const auto n = static_cast<int64_t>(utf8::runeCount(p.Title));
      ++titles;
      titleLenSum += n;
      if (n < 10) ++titleShort;
      if (n > 70) ++titleLong;
    } else if (html) {
      ++noTitle;
    }
    if (!utf8::isBlank(p.Desc)) {
      const auto n = static_cast<int64_t>(utf8::runeCount(p.Desc));
      ++descs;
      descLenSum += n;
      if (n < 50) ++descShort;
      if (n > 170) ++descLong;
    } else if (html) {
      ++noDesc;
    }
  }
  return {
      {"answered", answered},
      {"avgDescLen", roundedAverage(descLenSum, descs)},
      {"avgLoadMs", roundedAverage(loadSum, pages)},
      {"avgTitleLen", roundedAverage(titleLenSum, titles)},
      {"avgWords", roundedAverage(wordSum, pages)},
      {"descLong", descLong},
      {"descShort", descShort},
      {"images", images},
      {"imagesNoAlt", imgNoAlt},
      {"noDescription", noDesc},
      {"noTitle", noTitle},
      {"noindex", noindex},
      {"pagesWithImages", pagesWithImages},
      {"redirects", redirects},
      {"slow", slow},
      {"titleLong", titleLong},
      {"titleShort", titleShort},
      {"withSchema", withSchema},
  };
}

}  // namespace zv
