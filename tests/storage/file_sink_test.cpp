// A file sink that writes past the file cache gives the file exactly the bytes it was given,
// however they are cut into pieces and wherever the file ends against its gathering buffer, and
// fails as a plain sink fails where such writing cannot be had.

#include <gtest/gtest.h>
#include <fcntl.h>

#include <random>
#include <string>
#include <vector>

#include "storage/file_io.h"
#include "storage/test_folder.h"

using namespace zv;
using zv::testing_support::TestFolder;

namespace {

std::string randomText(size_t n) {
  std::mt19937 random(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>('a' + random() % 26);
  return s;
}

}  // namespace

TEST(FileSinkDirect, TheFileHoldsExactlyTheBytesGiven) {
  constexpr size_t MB = 1u << 20;
  struct Case {
    size_t total;
    size_t piece;
    bool syncFirst;  // sync() before close(), as an atomic write does
  };
  const std::vector<Case> cases = {
      {0, 1, true},           {1, 1, false},          {MB - 1, 4096, true},  {MB, MB, false},
      {MB + 1, 7, true},      {3 * MB + 12345, 65536, false}, {2 * MB, 3 * MB, true},
      {5 * MB / 2, 256 * 1024 + 3, true},
  };
  TestFolder dir;
  for (const Case& c : cases) {
    const std::string text = randomText(c.total);
    const std::string path = dir.path() + "/out.bin";
    {
      FileSink sink;
      ASSERT_FALSE(sink.open(path, O_CREAT | O_TRUNC, 0644));
      sink.writeDirect();
      for (size_t at = 0; at < text.size(); at += c.piece) sink.write(std::string_view(text).substr(at, c.piece));
      if (c.syncFirst) {
        sink.writeOut();
        EXPECT_FALSE(sink.error());
        EXPECT_FALSE(sink.sync());
      }
      EXPECT_FALSE(sink.close());
    }
    Result<std::string> back = readWholeFile(path);
    ASSERT_FALSE(back.err);
    EXPECT_EQ(back.value.size(), text.size()) << c.total << " bytes in pieces of " << c.piece;
    EXPECT_TRUE(back.value == text) << c.total << " bytes in pieces of " << c.piece;
  }
}

TEST(FileSinkDirect, FailsAsAPlainSinkWhereTheWritingCannotGoDirect) {
  // A device takes no such writing: the sink writes as a plain one and reports its failure.
  std::vector<std::string> failures;
  for (bool direct : {false, true}) {
    FileSink sink;
    ASSERT_FALSE(sink.open("/dev/full", 0, 0644));
    if (direct) sink.writeDirect();
    sink.write(randomText(3u << 20));
    sink.writeOut();
    failures.push_back(sink.error().text());
    (void)sink.close();
  }
  EXPECT_EQ(failures[0], "write /dev/full: no space left on device");
  EXPECT_EQ(failures[1], failures[0]);
}
