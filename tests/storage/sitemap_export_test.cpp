/*
 * These tests pin down which crawl pages go into a sitemap and what the written XML looks like.
 * Selection is checked first on rows in memory. The exporters then write into a temporary folder,
 * and the result is judged twice: as raw bytes for escaping and layout, and through pugixml for
 * what a reader gets. The image tests at the end cover how an image address is recognised and how
 * a page's resources become image entries.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "storage/sitemap_export.h"
#include "storage/test_folder.h"

using namespace zv;
using zv::testing_support::permissionBits;
using zv::testing_support::readFile;
using zv::testing_support::TestFolder;

namespace {

// The defaults describe a page that is listed, so a test spells out only the property it is about.
PageResult page(std::string url, int64_t status = 200, std::string type = "text/html", std::string indexed = "yes") {
  PageResult p;
  p.URL = std::move(url);
  p.Status = status;
  p.ContentType = std::move(type);
  p.Indexed = std::move(indexed);
  return p;
}

// URLs come back as stored, spaces included, which lets a test see that selection returns rows
// unchanged.
std::vector<std::string> urlsOf(const std::vector<PageResult>& rows) {
  std::vector<std::string> out;
  for (const auto& p : rows) out.push_back(p.URL);
  return out;
}

// Keeps the text beside the parsed tree because parsing undoes the escaping that some checks look
// for. It is filled through a reference, since an xml_document cannot be copied.
struct ReadBack {
  std::string bytes;
  pugi::xml_document doc;
  bool ok = false;
};

void readBack(const std::string& path, ReadBack& rb) {
  rb.bytes = readFile(path);
  // UTF-8 is forced rather than detected. The default parse flags drop the declaration and
  // whitespace-only text, so child counts further down see elements and not the indentation. A
  // file without a root element leaves ok false.
  rb.ok = static_cast<bool>(rb.doc.load_buffer(rb.bytes.data(), rb.bytes.size(), pugi::parse_default, pugi::encoding_utf8));
}

}  // namespace

TEST(SitemapSelection, PagesOfferedToSearchEngines) {
  struct Case {
    const char* what;
    PageResult p;
    bool listed;
  };
  // Statuses 200, 301 and 399 pass, while 0 and anything from 404 up do not. Only the exact
  // lower-case "no" keeps a page out: "NO" and an empty value are listed. A missing content type
  // counts as a page, and HTML or XML types match in upper case and with a charset behind them.
  const std::vector<Case> cases = {
      {"200 html", page("https://s/ok"), true},
      {"status 0", page("https://s/0", 0), false},
      {"status 404", page("https://s/404", 404), false},
      {"status 500", page("https://s/500", 500), false},
      {"status 399", page("https://s/399", 399), true},
      {"status 301", page("https://s/301", 301), true},
      {"noindex", page("https://s/no", 200, "text/html", "no"), false},
      {"NO upper case", page("https://s/NO", 200, "text/html", "NO"), true},
      {"empty indexed", page("https://s/e", 200, "text/html", ""), true},
      {"charset", page("https://s/cs", 200, "text/html; charset=utf-8"), true},
      {"xhtml", page("https://s/x", 200, "application/xhtml+xml"), true},
      {"xml", page("https://s/xml", 200, "text/xml"), true},
      {"upper case type", page("https://s/U", 200, "TEXT/HTML"), true},
      {"no type", page("https://s/nt", 200, ""), true},
      {"pdf", page("https://s/pdf", 200, "application/pdf"), false},
      {"png", page("https://s/png", 200, "image/png"), false},
      {"blank url", page("  \t "), false},
  };
  for (const auto& c : cases) {
    // Each page is selected in a call of its own, so no case can be dropped as a duplicate of
    // another.
    const auto rows = sitemapExportRows({c.p});
    EXPECT_EQ(rows.size(), c.listed ? 1u : 0u) << c.what;
  }
}

TEST(SitemapSelection, EachTrimmedUrlOnceAndASkippedRowDoesNotTakeItsKey) {
  // The no-break space in the third row shows that trimming goes beyond ASCII blanks.
  std::vector<PageResult> pages = {
      page("https://s/b", 404),      // skipped: does not take the key
      page("https://s/a"),
      page("  https://s/a \u00a0"),  // the same key once trimmed
      page(" https://s/b "),
      page("https://s/c"),
  };
  EXPECT_EQ(urlsOf(sitemapExportRows(pages)),
            (std::vector<std::string>{"https://s/a", " https://s/b ", "https://s/c"}));
}

TEST(SitemapExport, ReadsBackWithTheNamespaceOneLocPerPageAndLineFeeds) {
  TestFolder dir;
  const std::string path = dir.file("s_sitemap.xml");
  // Six pages go in and the one with status 410 drops out, which leaves the five entries counted
  // below.
  std::vector<PageResult> pages = {page("https://s/?a=1&b=2"), page(" https://s/it's "), page("https://s/<x>"),
                                   page("https://s/страница"), page("https://s/gone", 410), page("https://s/z")};
  // The exporter returns an error that tests true on failure, so false means the file was written.
  ASSERT_FALSE(exportSitemapXML(path, pages));
  ReadBack rb;
  readBack(path, rb);
  ASSERT_TRUE(rb.ok);
  EXPECT_EQ(permissionBits(path), 0644u);
  // Searching backwards from position 0 can match only at the very start, so a byte-order mark
  // would make this fail.
  EXPECT_EQ(rb.bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset", 0), 0u) << "no byte-order mark";
  EXPECT_EQ(rb.bytes.back(), '\n');
  EXPECT_EQ(rb.bytes.find('\r'), std::string::npos);
  // Escapes are looked for in the raw bytes, as the parsed text no longer shows them. The
  // apostrophe becomes a numeric reference, and the spaces around that URL are gone from the file.
  EXPECT_NE(rb.bytes.find("    <loc>https://s/?a=1&amp;b=2</loc>\n"), std::string::npos);
  EXPECT_NE(rb.bytes.find("    <loc>https://s/it&#39;s</loc>\n"), std::string::npos);

  pugi::xml_node urlset = rb.doc.child("urlset");
  EXPECT_STREQ(urlset.attribute("xmlns").value(), "http://www.sitemaps.org/schemas/sitemap/0.9");
  std::vector<std::string> locs;
  for (pugi::xml_node url : urlset.children("url")) {
    // A url element holds its loc and nothing else, such as a date or a priority.
    EXPECT_EQ(std::distance(url.children().begin(), url.children().end()), 1);
    locs.push_back(url.child_value("loc"));
  }
  EXPECT_EQ(locs, (std::vector<std::string>{"https://s/?a=1&b=2", "https://s/it's", "https://s/<x>",
                                            "https://s/страница", "https://s/z"}));
  // Every line: declaration, urlset, three per page, end tag.
  EXPECT_EQ(std::count(rb.bytes.begin(), rb.bytes.end(), '\n'), 2 + 3 * 5 + 1);
}

TEST(SitemapExport, EmptySelectionWritesThreeLines) {
  TestFolder dir;
  const std::string path = dir.file("empty.xml");
  // The only page has status 500, so nothing is selected. This still succeeds and writes a
  // complete document.
  ASSERT_FALSE(exportSitemapXML(path, {page("https://s/x", 500)}));
  EXPECT_EQ(readFile(path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
            "</urlset>\n");
  // Writing to the same path replaces the earlier file, and the image namespace is declared even
  // when there are no images.
  ASSERT_FALSE(exportImageSitemapXML(path, {}));
  EXPECT_EQ(readFile(path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\" "
            "xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\">\n"
            "</urlset>\n");
}

TEST(SitemapExport, WriteFailureIsReturned) {
  // The parent folder does not exist and is not created for the caller, so the error has to come
  // back.
  EXPECT_TRUE(exportSitemapXML("/nonexistent-folder-zv/x.xml", {page("https://s/")}));
  EXPECT_TRUE(exportImageSitemapXML("/nonexistent-folder-zv/x.xml", {page("https://s/")}));
}

TEST(ImageSitemap, ImageUrlsByExtension) {
  struct Case {
    const char* url;
    bool image;
  };
  // The extension is taken from the path after the query and fragment are cut off. "a.png?x#y.txt"
  // is therefore an image, while "x?f=a.jpg" and "x#a.png" are not. Case does not matter, and avif
  // is not among the accepted extensions.
  const std::vector<Case> cases = {
      {"https://s/a.jpg", true},        {"https://s/A.JPG?w=100", true}, {"https://s/a.jpeg", true},
      {"https://s/a.png#frag", true},   {"https://s/a.webp", true},      {"https://s/a.GIF", true},
      {"https://s/a.svg", true},        {"https://s/a.avif", false},     {"https://s/photo", false},
      {"https://s/a.jpg/x", false},     {"https://s/x?f=a.jpg", false},  {"https://s/x#a.png", false},
      {"https://s/a.png?x#y.txt", true}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looksImageURL(c.url), c.image) << c.url;
}

TEST(ImageSitemap, ImagesPerPageSelectedAndReadBack) {
  TestFolder dir;
  const std::string path = dir.file("img.xml");
  PageResult many = page("https://s/many");
  // 150 images exceed the limit of 100 per page. The first hundred are kept, so the last one
  // written is 99.png.
  for (int i = 0; i < 150; ++i) many.Resources.push_back("https://s/i/" + std::to_string(i) + ".png");
  PageResult dup = page("https://s/dup?x=1&y=2");
  // Three spellings of one address become one after trimming, and the stylesheet and the empty
  // entry are no images.
  dup.Resources = {"https://s/one.jpg", " https://s/one.jpg ", "https://s/one.jpg", "https://s/style.css", ""};
  PageResult none = page("https://s/none");
  // No resource here counts as an image, so the page gets no url element at all.
  none.Resources = {"https://s/app.js", "https://s/a.avif"};
  PageResult excluded = page("https://s/err", 404);
  // This page has a proper image, but its 404 status rules it out as in the plain sitemap.
  excluded.Resources = {"https://s/err.png"};
  PageResult quoted = page("https://s/q");
  quoted.Resources = {"https://s/it's <b>&.svg"};
  ASSERT_FALSE(exportImageSitemapXML(path, {many, dup, none, excluded, quoted}));

  ReadBack rb;
  readBack(path, rb);
  ASSERT_TRUE(rb.ok);
  pugi::xml_node urlset = rb.doc.child("urlset");
  EXPECT_STREQ(urlset.attribute("xmlns").value(), "http://www.sitemaps.org/schemas/sitemap/0.9");
  EXPECT_STREQ(urlset.attribute("xmlns:image").value(), "http://www.google.com/schemas/sitemap-image/1.1");
  std::vector<std::string> locs;
  std::vector<std::vector<std::string>> images;
  for (pugi::xml_node url : urlset.children("url")) {
    locs.push_back(url.child_value("loc"));
    // The list is added before its images are read, so images[i] belongs to locs[i] even if a page
    // had none.
    images.emplace_back();
    // pugixml does not resolve namespaces, so the prefix is matched as part of the element name.
    for (pugi::xml_node img : url.children("image:image")) images.back().push_back(img.child_value("image:loc"));
  }
  // This must stop the test on a mismatch, because the lines below index three image lists.
  ASSERT_EQ(locs, (std::vector<std::string>{"https://s/many", "https://s/dup?x=1&y=2", "https://s/q"}));
  ASSERT_EQ(images[0].size(), 100u);
  EXPECT_EQ(images[0].front(), "https://s/i/0.png");
  EXPECT_EQ(images[0].back(), "https://s/i/99.png");
  EXPECT_EQ(images[1], std::vector<std::string>{"https://s/one.jpg"});
  EXPECT_EQ(images[2], std::vector<std::string>{"https://s/it's <b>&.svg"});
  EXPECT_NE(rb.bytes.find("    <loc>https://s/dup?x=1&amp;y=2</loc>\n"
                          "    <image:image><image:loc>https://s/one.jpg</image:loc></image:image>\n"
                          "  </url>\n"),
            std::string::npos);
}
