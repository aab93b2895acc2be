/*
 * Checks how pages are grouped into a table of duplicates by a key function, and how a string list
 * is trimmed, sorted and freed of repeats. The table is built from plain pages and from shared
 * rows, and both must list the same URLs in the same order.
 */
#include "analysis/dupes.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

PageResult page(const std::string& url, const std::string& title, int64_t status = 200, const std::string& desc = "") {
  PageResult p;
  p.URL = url;
  p.Title = title;
  p.Desc = desc;
  p.Status = status;
  return p;
}

std::vector<std::string> urls(const std::vector<PageResult>& pages) {
  std::vector<std::string> out;
  for (const auto& p : pages) out.push_back(p.URL);
  return out;
}

// Titles match after trimming, joining runs of spaces or tabs, and lowering case, Cyrillic
// included. The 301 and 404 rows don't count, so the Beta group has two pages and not three, and
// blank titles form no group.
TEST(DupeTable, GroupsByFoldedKeyLargestFirst) {
  std::vector<PageResult> pages = {
      page("b1", "Beta"),
      page("a1", "Alpha  Page"),
      page("r301", "alpha page", 301),
      page("b2", "beta "),
      page("a2", "  ALPHA PAGE"),
      page("e1", ""),
      page("e2", "   "),
      page("a3", "alpha\t page"),
      page("n404", "Beta", 404),
      page("solo", "Gamma"),
      page("c1", "Привет Мир"),
      page("c2", "привет мир"),
  };
  // Three alpha pages first, then the two-page groups in the order of their first page.
  EXPECT_EQ(urls(buildDupeTable(pages, titleKey)),
            (std::vector<std::string>{"a1", "a2", "a3", "b1", "b2", "c1", "c2"}));
  // No page here has a description, and empty keys must not make twelve pages duplicates of each
  // other.
  EXPECT_TRUE(buildDupeTable(pages, descKey).empty());

  std::vector<PageResult> described = {page("x", "", 200, "Same"), page("y", "", 200, "same")};
  EXPECT_EQ(urls(buildDupeTable(described, descKey)), (std::vector<std::string>{"x", "y"}));
}

TEST(DupeTable, SharedRowsGiveTheSameTable) {
  std::vector<PageResult> pages = {page("a", "T"), page("b", "U"), page("c", "t"), page("d", "u"), page("e", "u")};
  std::vector<SharedPage> shared = sharePages(pages);
  std::vector<SharedPage> table = buildDupeTable(shared, titleKey);
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[0], shared[1]);  // the same row, not a copy
  std::vector<std::string> got;
  for (const auto& p : table) got.push_back(p->URL);
  EXPECT_EQ(got, urls(buildDupeTable(pages, titleKey)));
  // Three "u" pages (b, d, e) come before two "t" pages (a, c), although a is first in the input.
  EXPECT_EQ(got, (std::vector<std::string>{"b", "d", "e", "a", "c"}));
}

TEST(UniqueStrings, TrimsDropsRepeatsAndSorts) {
  EXPECT_EQ(uniqueStrings({" b", "a", "b", ""}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(uniqueStrings({"https://b/", "\thttps://a/\n", "B", "  ", "https://a/"}),
            (std::vector<std::string>{"B", "https://a/", "https://b/"}));
  EXPECT_TRUE(uniqueStrings({}).empty());
}

}  // namespace
}  // namespace zv
