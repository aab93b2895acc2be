/*
 * Chooses the crawl pages worth listing and writes them as a plain or an image sitemap. Both
 * exports take pointers from selectedPages into the caller's list, so that list must stay
 * unchanged during the call, build the document in one string and hand it to writeWholeFile. The
 * image export also filters each page's resources through looksImageURL and leaves out pages
 * without images.
 */
#include "storage/sitemap_export.h"

#include <string_view>
#include <unordered_set>

#include "base/utf8.h"
#include "storage/file_io.h"
#include "storage/xml_escape.h"

namespace zv {

namespace {

constexpr size_t kMaxImagesPerPage = 100;

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view kSitemapNamespace = "http://www.sitemaps.org/schemas/sitemap/0.9";
constexpr std::string_view kImageNamespace = "http://www.google.com/schemas/sitemap-image/1.1";

// Status 0 is refused along with 400 and above, so redirects stay in. The type test looks for a
// part of the lower-cased text, so "Application/XHTML+XML; charset=utf-8" passes.
bool selectable(const PageResult& p) {
  if (p.Status == 0 || p.Status >= 400) return false;
  if (p.Indexed == "no") return false;
  const std::string type = utf8::toLower(p.ContentType);
  if (!type.empty() && type.find("html") == std::string::npos && type.find("xml") == std::string::npos) return false;
  return true;
}

// The page's image URLs: trimmed, distinct, accepted by looksImageURL, at most 100. The views
// point into the row's resource list or into scratch.
std::vector<std::string_view> pageImages(const PageResult& p, std::string& scratch) {
  std::vector<std::string_view> images;
  std::unordered_set<std::string_view> seen;
  p.Resources.forEach(scratch, [&](std::string_view entry) {
    // Only skips the entry; forEach still runs through the rest of the list.
    if (images.size() == kMaxImagesPerPage) return;
    std::string_view url = utf8::trimSpace(entry);
    if (url.empty() || seen.count(url) || !looksImageURL(url)) return;
    seen.insert(url);
    images.push_back(url);
  });
  return images;
}

// The selected pages, in input order, without copying them.
std::vector<const PageResult*> selectedPages(const std::vector<PageResult>& pages) {
  std::vector<const PageResult*> out;
  std::unordered_set<std::string_view> taken;
  for (const PageResult& p : pages) {
    const std::string_view key = utf8::trimSpace(p.URL);
    if (key.empty() || taken.count(key)) continue;
    if (!selectable(p)) continue;
    // Marked only after the page qualified, so a failed row does not keep out a later good row
    // with the same URL.
    taken.insert(key);
    out.push_back(&p);
  }
  return out;
}

// Leaves the url element open, so the image export can put its entries inside before closing it.
void appendLocLine(std::string& out, const std::string& url) {
  out += "  <url>\n    <loc>";
  out += xmlText(url);
  out += "</loc>\n";
}

}  // namespace

std::vector<PageResult> sitemapExportRows(const std::vector<PageResult>& pages) {
  std::vector<PageResult> out;
  for (const PageResult* p : selectedPages(pages)) out.push_back(*p);
  return out;
}

bool looksImageURL(std::string_view url) {
  std::string lower = utf8::toLower(url);
  // Cut before the ending is compared: "/a.PNG?w=2#x" becomes "/a.png" and matches, while
  // "/view?f=a.png" becomes "/view" and does not.
  const size_t cut = lower.find_first_of("?#");
  if (cut != std::string::npos) lower.resize(cut);
  for (std::string_view ext : {".jpg", ".jpeg", ".png", ".webp", ".gif", ".svg"}) {
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return true;
  }
  return false;
}

Error exportSitemapXML(const std::string& path, const std::vector<PageResult>& pages) {
  const std::vector<const PageResult*> rows = selectedPages(pages);
  std::string out;
  out.reserve(128 + rows.size() * 96);
  out += kDeclaration;
  out += "<urlset xmlns=\"";
  out += kSitemapNamespace;
  out += "\">\n";
  for (const PageResult* p : rows) {
    appendLocLine(out, p->URL);
    out += "  </url>\n";
  }
  out += "</urlset>\n";
  return writeWholeFile(path, out, 0644);
}

Error exportImageSitemapXML(const std::string& path, const std::vector<PageResult>& pages) {
  const std::vector<const PageResult*> rows = selectedPages(pages);
  std::string out;
  out += kDeclaration;
  out += "<urlset xmlns=\"";
  out += kSitemapNamespace;
  out += "\" xmlns:image=\"";
  out += kImageNamespace;
  out += "\">\n";
  // Declared outside pageImages because the views it returns may point in here; each page's images
  // are written out before the next call reuses it.
  std::string scratch;
  for (const PageResult* p : rows) {
    const std::vector<std::string_view> images = pageImages(*p, scratch);
    if (images.empty()) continue;
    appendLocLine(out, p->URL);
    for (std::string_view image : images) {
      out += "    <image:image><image:loc>";
      out += xmlText(image);
      out += "</image:loc></image:image>\n";
    }
    out += "  </url>\n";
  }
  out += "</urlset>\n";
  return writeWholeFile(path, out, 0644);
}

}  // namespace zv
