// Whole-page extraction over the benchmark corpus and a page of awkward input (invalid bytes,
// Unicode white space, mixed-case attributes, odd links), compared with stored results. Any
// change to what extraction produces shows up here byte for byte: the stored list holds the
// SHA-256 of every page's result, and the awkward page's results are stored whole for review.
// After an intended change, run the test with ZV_UPDATE_GOLDEN=1 to write the new results; the
// results of a failing run are left in the build folder for comparison.

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/strfmt.h"
#include "crawler/charset.h"
#include "crawler/html_extract.h"
#include "crawler/html_parser.h"
#include "state/text_utils.h"
#include "state/types_json.h"

namespace {

const std::string kFixtures = std::string(ZV_SOURCE_DIR) + "/tests/fixtures/html";

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> htmlFiles(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 5 && n.substr(n.size() - 5) == ".html") names.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Setup {
  const char* name;
  std::string page, scope;
  zv::CrawlOptions opts;
  bool bodyCut = false;
};

std::vector<Setup> setups() {
  std::vector<Setup> out;
  {
    Setup s{"default", "https://example.ru/section/page/", "https://example.ru/", {}};
    s.opts.StoreImages = s.opts.StoreCSS = s.opts.StoreJS = true;
    s.opts.CrawlImages = s.opts.CrawlCSS = s.opts.CrawlJS = true;
    s.opts.IgnoreFragments = true;
    out.push_back(s);
  }
  {
    Setup s{"search", "http://example.ru/section/page/", "https://example.ru/section/", {}};
    s.opts.CustomSearch = "цена|Price|\\d+ ₽";
    s.opts.CustomExtract = "<h2[^>]*>([^<]*)</h2>";
    s.opts.IgnoreURLParams = true;
    s.opts.CrawlOutsideStartFolder = true;
    s.opts.CrawlPDF = true;
    out.push_back(s);
  }
  {
    Setup s{"fallback", "https://www.example.ru/", "https://example.ru/", {}};
    s.opts.CustomSearch = "(ЗАГОЛОВОК";
    s.opts.CustomExtract = "  [Купить ";
    s.opts.CrawlAllSubdomains = true;
    s.opts.RemoveURLParams = {"utm_source", "b"};
    s.opts.StoreJS = true;
    s.opts.IgnoreFragments = true;
    s.bodyCut = true;
    out.push_back(s);
  }
  return out;
}

// Everything extraction produces for one page, as scrapePage produces it from the body on.
std::string extractAll(const std::string& html, const Setup& s) {
  zv::PageResult row;
  row.URL = s.page;
  row.IsHTTPS = s.page.rfind("https://", 0) == 0;
  std::string text = zv::decodeHTMLBody(html, "text/html");
  row.SourceHTML = zv::clipText(text, 8000);
  zv::PageWalk walk;
  zv::PageExtras extras;
  zv::walkPageTree(zv::HTMLParser::forThread().parse(text), s.scope, s.opts, row, walk);
  zv::completePageRow(row, walk, text, s.bodyCut, s.opts, extras);
  // The records as they are stored: the walk leaves the URL forms and the link type, which
  // repeat the addresses and the type, to the storing.
  for (zv::LinkRecord& l : walk.linkRecords) {
    if (l.SourceURL.empty()) l.SourceURL = l.Source;
    if (l.TargetURL.empty()) l.TargetURL = l.Target;
    if (l.LinkType.empty()) l.LinkType = l.Type;
  }

  zv::json::Writer w(true);
  w.beginObject();
  w.key("row");
  write(w, row);
  w.key("links");
  write(w, walk.linkRecords);
  w.key("internal");
  w.value(walk.internalTargets);
  w.key("outside");
  w.value(walk.outsideTargets);
  w.key("visible_text");
  w.value(walk.visibleText);
  w.key("collapsed_text");
  w.value(walk.collapsedText);
  w.key("h2s");
  w.value(extras.H2s);
  w.key("h3s");
  w.value(extras.H3s);
  w.key("meta");
  write(w, extras.AllMeta);
  w.key("counts");
  w.value(nlohmann::json{{"ext_scripts", extras.ExtScripts},
                         {"int_scripts", extras.IntScripts},
                         {"ext_styles", extras.ExtStyles},
                         {"int_styles", extras.IntStyles},
                         {"nofollow", extras.NofollowLinks}});
  w.endObject();
  std::string out = w.take();
  // The writer shows every invalid byte as U+FFFD; the texts again with their exact bytes.
  auto exact = [&out](std::string_view t) {
    out += '\n';
    out += zv::quote(t);
  };
  std::string snippet = row.TextSnippet.str(), source = row.SourceHTML.str();
  for (const std::string* t : {&row.Title, &row.Desc, &row.H1, &row.Lang, &row.Charset, &row.OGTitle, &row.MetaRefresh,
                               &row.SchemaTypes, &row.Hreflang, &snippet, &source, &row.TextHash,
                               &walk.visibleText, &walk.collapsedText})
    exact(*t);
  for (const auto& l : walk.linkRecords) exact(l.Anchor + "|" + l.ImageAlt + "|" + l.Rel + "|" + l.Target);
  for (const auto& t : extras.H2s) exact(t);
  for (const auto& t : extras.H3s) exact(t);
  for (const auto& m : extras.AllMeta) exact(m.Name + "=" + m.Content);
  for (const auto& t : row.CustomHits) exact(t);
  for (const auto& t : row.CustomData) exact(t);
  out += '\n';
  return out;
}

TEST(ExtractGolden, EveryPageGivesTheStoredResult) {
  std::vector<std::string> pages = htmlFiles(kFixtures + "/corpus");
  for (const auto& p : htmlFiles(kFixtures + "/extract")) pages.push_back(p);
  ASSERT_GE(pages.size(), 9u);
  const std::string expectedDir = kFixtures + "/extract_expected";
  const bool update = std::getenv("ZV_UPDATE_GOLDEN") != nullptr;
  const std::string storedList = readFile(expectedDir + "/results.sha256");
  std::string list;
  for (const auto& path : pages) {
    std::string html = readFile(path);
    std::string base = path.substr(path.rfind('/') + 1);
    base = base.substr(0, base.size() - 5);
    const bool whole = path.find("/extract/") != std::string::npos;
    for (const auto& s : setups()) {
      std::string name = base + "." + s.name;
      std::string got = extractAll(html, s);
      std::string line = zv::sha256Hex(got) + "  " + name + "\n";
      list += line;
      if (update) {
        if (whole) std::ofstream(expectedDir + "/" + name + ".txt", std::ios::binary) << got;
        continue;
      }
      if (storedList.find(line) == std::string::npos) {
        std::string keep = std::string(ZV_BINARY_DIR) + "/extract_golden." + name + ".txt";
        std::ofstream(keep, std::ios::binary) << got;
        ADD_FAILURE() << "extraction of " << name << " changed; the result is in " << keep;
      }
      if (whole) {
        EXPECT_TRUE(got == readFile(expectedDir + "/" + name + ".txt")) << name;
      }
    }
  }
  if (update) {
    std::ofstream(expectedDir + "/results.sha256", std::ios::binary) << list;
  } else {
    EXPECT_EQ(list, storedList);
  }
}

}  // namespace
