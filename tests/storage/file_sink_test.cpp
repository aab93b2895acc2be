// A file sink that writes past the file cache, or through it with flushes along the way before
// it turns to writing past it, gives the file exactly the bytes it was given, however they are
// cut into pieces and wherever the file ends against its gathering buffer or the turn, and fails
// as a plain sink fails where such writing cannot be had.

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

constexpr size_t MB = 1u << 20;

// How a sink is set to write: direct from the start, or through the cache (flushed along) up to
// a turn (rounded up to a megabyte's edge), then direct.
struct Mode {
  const char* name;
  bool direct;
  uint64_t cachedBytes;  // when not direct
};
const Mode kModes[] = {
    {"direct", true, 0},
    {"turning at 1 MB", false, 1},
    {"turning at 3 MB", false, 2 * MB + 5},
    {"through the cache only", false, 64 * MB},
};

void setMode(FileSink& sink, const Mode& m) {
  if (m.direct) {
    sink.writeDirect();
  } else {
    sink.writeFlushingThenDirect(m.cachedBytes);
  }
}

}  // namespace

TEST(FileSinkDirect, TheFileHoldsExactlyTheBytesGiven) {
  struct Case {
    size_t total;
    size_t piece;
    bool syncFirst;  // sync() before close(), as an atomic write does
  };
  const std::vector<Case> cases = {
      {0, 1, true},           {1, 1, false},          {MB - 1, 4096, true},  {MB, MB, false},
      {MB + 1, 7, true},      {3 * MB + 12345, 65536, false}, {2 * MB, 3 * MB, true},
      {5 * MB / 2, 256 * 1024 + 3, true}, {3 * MB - 1, MB - 3, true},   {3 * MB, 4093, true},
      {4 * MB + 17, 3 * MB, false},
  };
  TestFolder dir;
  for (const Mode& m : kModes) {
    for (const Case& c : cases) {
      const std::string text = randomText(c.total);
      const std::string path = dir.path() + "/out.bin";
      {
        FileSink sink;
        ASSERT_FALSE(sink.open(path, O_CREAT | O_TRUNC, 0644));
        setMode(sink, m);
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
      EXPECT_EQ(back.value.size(), text.size()) << m.name << ": " << c.total << " bytes in pieces of " << c.piece;
      EXPECT_TRUE(back.value == text) << m.name << ": " << c.total << " bytes in pieces of " << c.piece;
    }
  }
}

TEST(FileSinkDirect, FailsAsAPlainSinkWhereTheWritingCannotGoDirect) {
  // A device takes no such writing: the sink writes as a plain one and reports its failure.
  const std::string full = "write /dev/full: no space left on device";
  {
    FileSink plain;
    ASSERT_FALSE(plain.open("/dev/full", 0, 0644));
    plain.write(randomText(3u << 20));
    plain.writeOut();
    EXPECT_EQ(plain.error().text(), full);
    (void)plain.close();
  }
  for (const Mode& m : kModes) {
    FileSink sink;
    ASSERT_FALSE(sink.open("/dev/full", 0, 0644));
    setMode(sink, m);
    sink.write(randomText(3u << 20));
    sink.writeOut();
    EXPECT_EQ(sink.error().text(), full) << m.name;
    EXPECT_EQ(sink.close().text(), full) << m.name;
  }
}
