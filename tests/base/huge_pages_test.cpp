// Room reserved for a large list is there, holds no elements, and takes the elements made in it
// whole, whatever the size of the room against the memory pages (the first touch writes into
// the room only, which the sanitizer builds check).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/huge_pages.h"

using namespace zv;

TEST(ReserveElements, RoomForTheElementsAndNoElementsYet) {
  struct Odd {
    std::string text;
    char filler[7];  // an element size that leaves the room off the pages' edges
  };
  const size_t worthy = kHugePageWorthyBytes / sizeof(Odd) + 1;
  for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, worthy, worthy + 4097, 3 * worthy}) {
    std::vector<Odd> v;
    reserveElements(v, n);
    EXPECT_EQ(v.size(), 0u) << n;
    EXPECT_GE(v.capacity(), n);
    const Odd* room = v.data();
    v.resize(n);
    if (n > 0) {
      EXPECT_EQ(v.data(), room) << "the elements were made in the room reserved, for " << n;
    }
    for (size_t i = 0; i < n; i += 997) {
      EXPECT_TRUE(v[i].text.empty());
      v[i].text = "row " + std::to_string(i) + " with a text too long to stay inside the string";
    }
    for (size_t i = 0; i < n; i += 997) {
      EXPECT_EQ(v[i].text.substr(0, 4 + std::to_string(i).size()), "row " + std::to_string(i));
    }
  }
}
