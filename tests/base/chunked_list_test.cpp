// Chunked lists made from a view of another list and made on several threads.

#include "base/chunked_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

using Strings = ChunkedList<std::string, 4>;

std::vector<std::string> items(const Strings::View& v) { return v.toVector(); }

// A list continuing a view holds the view's items; it and the list viewed then append each on
// their own, and neither changes the other or the view, whether the view ends inside a chunk or
// on its border.
TEST(ChunkedListTest, AListContinuingAViewAppendsApartFromTheListViewed) {
  for (size_t count : {0u, 3u, 4u, 9u}) {
    Strings first;
    std::vector<std::string> want;
    for (size_t i = 0; i < count; ++i) {
      first.push_back("item " + std::to_string(i));
      want.push_back("item " + std::to_string(i));
    }
    const Strings::View view = first.view();
    Strings second = Strings::continuing(view);
    EXPECT_EQ(items(second.view()), want) << count;
    for (int i = 0; i < 6; ++i) {
      first.push_back("first " + std::to_string(i));
      second.push_back("second " + std::to_string(i));
    }
    EXPECT_EQ(items(view), want) << count;
    std::vector<std::string> firstWant = want, secondWant = want;
    for (int i = 0; i < 6; ++i) {
      firstWant.push_back("first " + std::to_string(i));
      secondWant.push_back("second " + std::to_string(i));
    }
    EXPECT_EQ(items(first.view()), firstWant) << count;
    EXPECT_EQ(items(second.view()), secondWant) << count;
    EXPECT_NE(first.version(), second.version());
  }
}

// A generated list holds make(i) at i for sizes around the chunk size and across many chunks,
// and appends after them.
TEST(ChunkedListTest, AGeneratedListHoldsEachMadeItemInPlace) {
  for (size_t n : {0u, 1u, 4u, 5u, 1000u}) {
    Strings list = Strings::generated(n, [](size_t i) { return std::to_string(i * 7); });
    ASSERT_EQ(list.size(), n);
    const Strings::View v = list.view();
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(v[i], std::to_string(i * 7)) << n << " " << i;
    list.push_back("after");
    EXPECT_EQ(list.back(), "after");
    EXPECT_EQ(list.size(), n + 1);
  }
}

// Updating a list where it is: every item takes its new value; a view taken earlier keeps the
// items it saw, its chunks (the one it shares partly filled included) being copied, while the
// chunks that no view holds are changed where they are; appends go on as before.
TEST(ChunkedListTest, AnUpdateInPlaceChangesOnlyTheChunksNoViewHolds) {
  for (size_t viewedAt : {0u, 5u, 10u}) {
    Strings list;
    Strings::View viewed;
    for (size_t i = 0; i < 10; ++i) {
      if (i == viewedAt) viewed = list.view();
      list.push_back("item " + std::to_string(i));
    }
    if (viewedAt == 10) viewed = list.view();
    std::vector<const std::string*> before;
    for (size_t i = 0; i < list.size(); ++i) before.push_back(&list.at(i));
    const uint64_t version = list.version();

    list.updateInPlace([](std::string& item) { item += " updated"; });

    EXPECT_NE(list.version(), version);
    std::vector<std::string> viewWant;
    for (size_t i = 0; i < viewedAt; ++i) viewWant.push_back("item " + std::to_string(i));
    EXPECT_EQ(items(viewed), viewWant) << viewedAt;
    // A view ending inside a chunk holds that chunk whole: a chunk is changed where it is only
    // when it starts at or after the view's end.
    const size_t firstFree = (viewedAt + 3) / 4 * 4;
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list.at(i), "item " + std::to_string(i) + " updated") << viewedAt << " " << i;
      EXPECT_EQ(&list.at(i) == before[i], i >= firstFree) << viewedAt << " " << i;
    }
    const Strings::View after = list.view();
    list.push_back("more 0");
    list.push_back("more 1");
    list.push_back("more 2");
    EXPECT_EQ(after.size(), 10u);
    EXPECT_EQ(after[9], "item 9 updated");
    EXPECT_EQ(list.size(), 13u);
    EXPECT_EQ(list.at(10), "more 0");
    EXPECT_EQ(list.at(12), "more 2");
    EXPECT_EQ(items(viewed), viewWant) << viewedAt;
  }
}

}  // namespace
}  // namespace zv
