#include <gtest/gtest.h>

#include "crawler/key_redaction.h"

using namespace zv;

TEST(KeyRedactionTest, EveryFormOfTheKeyGoes) {
  struct Case {
    std::string text, key, want;
  };
  const Case cases[] = {
      {R"(Get "https://x/run?url=a&key=SECRET-k3y%2F%2B": EOF)", " SECRET-k3y/+ ", R"(Get "https://x/run?url=a&key=": EOF)"},
      {"bad key SECRET-k3y/+!", "SECRET-k3y/+", "bad key !"},
      {"typed:  K1 , trimmed: K1", "  K1 ", "typed:, trimmed: "},
      {"quoted \"a\\\"b\" here", "a\"b", "quoted \"\" here"},
      {"space a+b and a%20b", "a b", "space  and "},
      // Halves around a removed key that form the key again go too.
      {"xKEKEYYx", "KEY", "xx"},
      {"nothing to hide", "   ", "nothing to hide"},
  };
  for (const Case& c : cases) EXPECT_EQ(removeKey(c.text, c.key), c.want) << c.text;

  const Error plain = Error::New("no key here");
  EXPECT_TRUE(removeKey(plain, "KEY") == plain);
  EXPECT_EQ(removeKey(Error::New("KEY leaked"), "KEY").text(), " leaked");
}
