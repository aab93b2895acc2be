// Elements of an array written on several threads come out byte for byte as when written one
// after another, whatever the count, the piece size, the layout and the streaming.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/json.h"

using namespace zv;

namespace {

// An element whose form varies with its index: texts that need escaping, nested containers,
// empty ones, numbers.
void element(json::Writer& w, size_t i) {
  // The form follows i % 4, and the objects' list length follows i % 3: element 5 is an object
  // with n 5 and the list 0, 0.25, while element 9 has an empty list.
  switch (i % 4) {
    case 0:
      w.value("row <" + std::to_string(i) + "> «текст»\n");
      break;
    case 1:
      w.beginObject();
      w.field("n", static_cast<int64_t>(i));
      w.key("list");
      w.beginArray();
      for (size_t k = 0; k < i % 3; ++k) w.value(static_cast<double>(k) / 4);
      w.endArray();
      w.endObject();
      break;
    case 2:
      w.beginObject();
      w.endObject();
      break;
    default:
      w.null();
  }
}

// The document {"before": 1, "rows": [...], "after": true}, its rows written by `rows`.
template <class Rows>
std::string document(bool indent, size_t chunk, Rows&& rows) {
  std::string streamed;
  // The callback gathers what the writer streams out, so the flush below has to come before the
  // return, for text the writer may still hold.
  json::Writer w([&](std::string_view piece) { streamed += piece; }, indent, chunk);
  w.beginObject();
  w.field("before", 1);
  w.key("rows");
  w.beginArray();
  rows(w);
  w.endArray();
  w.field("after", true);
  w.endObject();
  w.flush();
  return streamed;
}

}  // namespace

TEST(JsonParallelElements, SameBytesAsOneAfterAnother) {
  for (bool indent : {false, true}) {
    // The counts 7, 8, 9 and 63, 64, 65 fall just below, on and just above multiples of the grains
    // 8 and 64; 0 leaves the array empty.
    for (size_t n : {0u, 1u, 2u, 7u, 8u, 9u, 63u, 64u, 65u, 1000u}) {
      for (size_t grain : {1u, 3u, 8u, 64u}) {
        // A chunk of 5 is shorter than any text row, while 1 << 20 is more than the largest
        // document here takes.
        for (size_t chunk : {5u, 1u << 20}) {
          const std::string expected = document(indent, chunk, [&](json::Writer& w) {
            for (size_t i = 0; i < n; ++i) element(w, i);
          });
          const std::string parallel = document(indent, chunk, [&](json::Writer& w) {
            w.elementsInParallel(n, grain, [&](json::Writer& sub, size_t begin, size_t end) {
              for (size_t i = begin; i < end; ++i) element(sub, i);
            });
          });
          ASSERT_EQ(parallel, expected) << "indent " << indent << ", " << n << " elements, pieces of " << grain;
        }
      }
    }
  }
}

TEST(JsonParallelElements, ElementsAfterOnesWrittenHere) {
  for (bool indent : {false, true}) {
    const std::string expected = document(indent, 1 << 20, [&](json::Writer& w) {
      for (size_t i = 0; i < 300; ++i) element(w, i);
    });
    const std::string mixed = document(indent, 1 << 20, [&](json::Writer& w) {
      for (size_t i = 0; i < 5; ++i) element(w, i);
      // The parallel call counts from 0, so i + 5 carries on after the five elements already
      // written: it covers 5 to 294, and the loop below finishes with 295 to 299. The separators
      // where the two ways of writing meet must match too.
      w.elementsInParallel(290, 7, [&](json::Writer& sub, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) element(sub, i + 5);
      });
      for (size_t i = 295; i < 300; ++i) element(w, i);
    });
    EXPECT_EQ(mixed, expected);
  }
}

TEST(JsonParallelElements, AFailingPieceIsThrownHere) {
  json::Writer w(true);
  w.beginArray();
  // Any range that begins at 200 or later throws, so several may fail in one call; the caller must
  // still see a single std::runtime_error, raised on its own thread where EXPECT_THROW can catch
  // it.
  EXPECT_THROW(w.elementsInParallel(500, 4,
                                    [&](json::Writer& sub, size_t begin, size_t end) {
                                      if (begin >= 200) throw std::runtime_error("piece failed");
                                      for (size_t i = begin; i < end; ++i) element(sub, i);
                                    }),
               std::runtime_error);
}
