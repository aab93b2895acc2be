#pragma once
// The XML sitemap (Sitemaps protocol 0.9) and the image sitemap (image extension 1.1) of the
// internal pages of a crawl: the pages a search engine should be offered, each URL once, all in
// one file.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "state/types.h"

namespace zv {

// The pages the sitemaps list, in input order: answered with a status below 400, not marked "no"
// for indexing, HTML, XML or of no stated type, and each trimmed URL only once.
std::vector<PageResult> sitemapExportRows(const std::vector<PageResult>& pages);

// Whether the URL names an image file by its extension (query and fragment ignored).
bool looksImageURL(std::string_view url);

// Both write the whole document at path in one operation (permission bits 0644).
Error exportSitemapXML(const std::string& path, const std::vector<PageResult>& pages);
Error exportImageSitemapXML(const std::string& path, const std::vector<PageResult>& pages);

}  // namespace zv
