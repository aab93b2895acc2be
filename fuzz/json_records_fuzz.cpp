// The JSON readers into the records: a whole crawl file through the streaming reader, and the
// document-model readers of single records. Nothing a file holds may crash the program.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "state/types.h"
#include "state/types_json.h"
#include "storage/crawl_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)zv::decodeCrawlFile(text);

  zv::json::Reader r(text);
  zv::PageResult page;
  read(r, page);
  (void)r.finish();

  nlohmann::json doc;
  if (!zv::json::parseJSON(text, doc)) {
    zv::IssueRecord issue;
    zv::json::fromJSON(doc, issue);
    zv::PageResult row;
    zv::json::fromJSON(doc, row);
    zv::CrawlParams params;
    zv::json::fromJSON(doc, params);
    (void)zv::json::toJSON(row);
  }
  return 0;
}
