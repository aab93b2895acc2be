/*
 * Reads and decodes a crawl file in one piece, handing back the first error of either step. Secret
 * settings are cleared and the four page tables redacted before the derived tables are recomputed,
 * so the recomputation works on redacted rows.
 */
#include "support/whole_crawl_read.h"

#include "state/storage_security.h"
#include "storage/file_io.h"

namespace zv::test {

Result<CrawlFile> wholeCrawlFileRead(const std::string& path) {
  Result<std::string> text = readWholeFile(path);
  if (text.err) return text.err;
  Result<CrawlFile> decoded = decodeCrawlFile(text.value);
  if (decoded.err) return decoded.err;
  CrawlFile f = std::move(decoded.value);
  f.Settings.ContentWatchKey.clear();
  f.Settings.PageSpeedKey.clear();
  f.Settings.CustomHeaders.clear();
  redactPagesForStorage(f.Internal);
  redactPagesForStorage(f.External);
  redactPagesForStorage(f.TitleDupes);
  redactPagesForStorage(f.DescDupes);
  // Filled in before the recomputation, which then sees the final base address.
  if (f.BaseURL.empty()) f.BaseURL = f.SiteInfo.BaseURL;
  recomputeDerivedTables(f);
  return f;
}

}  // namespace zv::test
