// JSON forms of the shared records: exact bytes, round trips and tolerant reading.

#include <gtest/gtest.h>

#include "state/json.h"

using namespace zv;

TEST(RecordsJsonTest, EmptyPageResultWritesItsAlwaysKeys) {
  EXPECT_EQ(json::toJSON(PageResult{}),
            R"({"url":"","status":0,"redirect_to":"","crawl_depth":0,"title":"",)"
            R"("description":"","h1":"","h2_count":0,"h3_count":0,"content_type":"",)"
            R"("indexed":"","links_count":0,"is_external":false,"in_sitemap":false,)"
            R"("load_time_ms":0,"size_bytes":0,"canonical":"","og_title":"","og_desc":"",)"
            R"("og_image":"","og_type":"","lang":"","charset":"","viewport":"",)"
            R"("has_schema":false,"schema_types":"","has_favicon":false,"img_count":0,)"
            R"("img_no_alt":0,"word_count":0,"is_https":false,"inlinks_count":0})");
}

TEST(RecordsJsonTest, DeepDocumentIsRefused) {
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  nlohmann::json doc;
  Error err = json::parseJSON(deep, doc);
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("nested deeper"), std::string::npos) << err.text();
  PageResult p;
  EXPECT_TRUE(json::readJSON(deep, p));
}
