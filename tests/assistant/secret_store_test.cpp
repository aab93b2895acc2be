#include "assistant/secret_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/config_home.h"
#include "assistant/tovak_store.h"
#include "base/base64.h"
#include "platform/data_protection.h"

namespace zv {
namespace {

using testing_support::ConfigHomeTest;
namespace fs = std::filesystem;

class SealedFileTest : public ConfigHomeTest {
 protected:
  std::string keyPath() { return configDir() + "/local_data.key"; }
};

TEST(Base64Test, RoundTripAndStrictDecoding) {
  for (std::string s : {std::string(), std::string("f"), std::string("fo"), std::string("foo"), std::string("\0\xff\x10", 3)}) {
    Result<std::string> back = base64Decode(base64Encode(s));
    ASSERT_TRUE(back.ok()) << back.err.text();
    EXPECT_EQ(back.value, s);
  }
  EXPECT_EQ(base64Encode("fo"), "Zm8=");
  struct Case {
    const char* text;
    size_t offset;
  };
  for (Case c : {Case{"Zm8", 0}, Case{"Zm8*", 3}, Case{"Zm=8", 2}, Case{"Zg==Zg==", 2}, Case{"Z m8=", 1},
                 Case{"Zm8=\n", 4}, Case{"Z===", 1}}) {
    Result<std::string> r = base64Decode(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.err.text().rfind("illegal base64 data at input byte ", 0), 0u) << r.err.text();
  }
}

TEST_F(SealedFileTest, BlankAndLegacyForms) {
  Result<std::string> sealed = sealLocalPayload("  \n");
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(sealed.value, "");
  EXPECT_FALSE(fs::exists(keyPath())) << "a blank document needs no key";

  Result<OpenedPayload> empty = openLocalPayload("");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value.plain, "");
  EXPECT_FALSE(empty.value.legacy);

  Result<OpenedPayload> legacy = openLocalPayload("  {\"a\":1}\n");
  ASSERT_TRUE(legacy.ok());
  EXPECT_EQ(legacy.value.plain, "{\"a\":1}");
  EXPECT_TRUE(legacy.value.legacy);

  // Up to 17 bytes are never sealed content, even as the start of the tag.
  Result<OpenedPayload> shortTag = openLocalPayload("zerurivu-dpapi-v1");
  ASSERT_TRUE(shortTag.ok());
  EXPECT_TRUE(shortTag.value.legacy);
  EXPECT_EQ(shortTag.value.plain, "zerurivu-dpapi-v1");
  EXPECT_FALSE(fs::exists(keyPath())) << "an open never makes a key";
}

TEST_F(SealedFileTest, SealThenOpenGivesTheExactBytes) {
  const std::string doc = "  {\n  \"secret\": \"s3cr3t-XYZ\"\n}\n\t";
  Result<std::string> sealed = sealLocalPayload(doc);
  ASSERT_TRUE(sealed.ok()) << sealed.err.text();
  EXPECT_EQ(sealed.value.rfind("zerurivu-dpapi-v1:", 0), 0u);
  EXPECT_EQ(sealed.value.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(sealed.value.find('\n'), std::string::npos);
  EXPECT_NE(sealLocalPayload(doc).value, sealed.value) << "a fresh nonce for every seal";

  Result<OpenedPayload> opened = openLocalPayload("   " + sealed.value + "\n");
  ASSERT_TRUE(opened.ok()) << opened.err.text();
  EXPECT_EQ(opened.value.plain, doc);
  EXPECT_FALSE(opened.value.legacy);

  EXPECT_EQ(permBits(keyPath()), 0600u);
  EXPECT_EQ(permBits(configDir()), 0700u);
  EXPECT_EQ(fs::file_size(keyPath()), 32u);
}

TEST_F(SealedFileTest, SavedSecretIsNotInTheStoreFile) {
  TovakAccessState st;
  TovakAccessProfile p;
  p.SiteURL = "https://example.com";
  p.Secret = "s3cr3t-XYZ";
  st.Profiles.push_back(p);
  ASSERT_FALSE(saveTovakAccessState(st));
  const std::string file = readFile(tovakAccessStorePath());
  EXPECT_EQ(file.rfind("zerurivu-dpapi-v1:", 0), 0u);
  EXPECT_EQ(file.find("s3cr3t-XYZ"), std::string::npos);
  EXPECT_EQ(permBits(tovakAccessStorePath()), 0600u);
  Result<TovakAccessState> back = loadTovakAccessState();
  ASSERT_TRUE(back.ok()) << back.err.text();
  ASSERT_EQ(back.value.Profiles.size(), 1u);
  EXPECT_EQ(back.value.Profiles[0].Secret, "s3cr3t-XYZ");
}

// Every damaged form is an error, leaves the file as it was and fails the store load.
TEST_F(SealedFileTest, DamagedSealedStoreFailsToLoadAndStaysUntouched) {
  TovakState st;
  TovakTask t;
  t.ID = "ft_1";
  t.Title = "Нет title";
  st.Tasks.push_back(t);
  ASSERT_FALSE(saveTovakState(st));
  const std::string good = readFile(tovakStorePath());
  const std::string tag = "zerurivu-dpapi-v1:";
  const std::string block = base64Decode(good.substr(tag.size())).value;
  const std::string goodKey = readFile(keyPath());
  // Block layout: 5-byte version prefix, 12-byte nonce, ciphertext, 16-byte tag.
  auto flipped = [&](size_t at) {
    std::string b = block;
    b[at] = static_cast<char>(b[at] ^ 0x01);
    return tag + base64Encode(b);
  };
  struct Case {
    const char* name;
    std::string content;
    const char* error;  // beginning of the error text
    bool otherKey = false;
    bool noKey = false;
  };
  std::vector<Case> cases = {
      {"nonce byte", flipped(5 + 3), "unprotect local data: "},
      {"ciphertext byte", flipped(5 + 12 + 2), "unprotect local data: "},
      {"tag byte", flipped(block.size() - 1), "unprotect local data: "},
      {"stray base64 character", good.substr(0, 30) + "*" + good.substr(31), "decode local data: "},
      {"cut by 1", tag + base64Encode(block.substr(0, block.size() - 1)), "unprotect local data: "},
      {"cut by 16", tag + base64Encode(block.substr(0, block.size() - 16)), "unprotect local data: "},
      {"all but 10 bytes cut", tag + base64Encode(block.substr(0, 10)), "unprotect local data: "},
      {"another key", good, "unprotect local data: ", true},
      {"no key file", good, "unprotect local data: ", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(tovakStorePath(), c.content);
    writeFile(keyPath(), goodKey);
    if (c.otherKey) writeFile(keyPath(), std::string(32, 'k'));
    if (c.noKey) fs::remove(keyPath());
    Result<OpenedPayload> opened = openLocalPayload(c.content);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.err.text().rfind(c.error, 0), 0u) << opened.err.text();
    Result<TovakState> loaded = loadTovakState();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.err.text(), opened.err.text());
    EXPECT_TRUE(loaded.value.Tasks.empty());
    EXPECT_EQ(readFile(tovakStorePath()), c.content);
    EXPECT_EQ(c.noKey, !fs::exists(keyPath())) << "an open never makes a key";
  }
  writeFile(keyPath(), goodKey);
  writeFile(tovakStorePath(), good);
  Result<TovakState> loaded = loadTovakState();
  ASSERT_TRUE(loaded.ok()) << loaded.err.text();
  ASSERT_EQ(loaded.value.Tasks.size(), 1u);
  EXPECT_EQ(loaded.value.Tasks[0].Title, "Нет title");
}

TEST_F(SealedFileTest, LegacyPlainStoreIsReadThenSealed) {
  writeFile(tovakStorePath(), "\n   {\"tasks\":[{\"id\":\"ft_7\",\"title\":\"Старая\"}],\"messages\":null}  \n");
  Result<TovakState> loaded = loadTovakState();
  ASSERT_TRUE(loaded.ok()) << loaded.err.text();
  ASSERT_EQ(loaded.value.Tasks.size(), 1u);
  EXPECT_EQ(loaded.value.Tasks[0].Title, "Старая");
  const std::string now = readFile(tovakStorePath());
  EXPECT_EQ(now.rfind("zerurivu-dpapi-v1:", 0), 0u);
  EXPECT_EQ(now.find("Старая"), std::string::npos);
  Result<TovakState> again = loadTovakState();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value.Tasks[0].ID, "ft_7");
}

TEST_F(SealedFileTest, PrivateWriteReplacesAtomicallyAndCleansUpOnFailure) {
  const std::string dir = root_ + "/deep/er";
  const std::string target = dir + "/store.json";
  ASSERT_FALSE(writeLocalPrivateFile(target, "one"));
  EXPECT_EQ(readFile(target), "one");
  EXPECT_EQ(permBits(target), 0600u);
  EXPECT_EQ(permBits(dir), 0700u);
  EXPECT_EQ(permBits(root_ + "/deep"), 0700u);
  ASSERT_FALSE(writeLocalPrivateFile(target, "two"));
  EXPECT_EQ(readFile(target), "two");

  // A target the rename cannot replace (a non-empty folder): the error, no temporary file left.
  const std::string blocked = dir + "/blocked";
  fs::create_directories(blocked + "/inside");
  Error err = writeLocalPrivateFile(blocked, "three");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text().rfind("rename ", 0), 0u) << err.text();
  EXPECT_EQ(countWithPrefix(dir, ".zerurivu-local-"), 0);
  EXPECT_TRUE(fs::is_directory(blocked + "/inside"));
  EXPECT_EQ(readFile(target), "two");
}

TEST_F(SealedFileTest, KeyFileIsCheckedBeforeUse) {
  ASSERT_TRUE(sealLocalPayload("x").ok());
  const std::string key = readFile(keyPath());

  // Looser bits are cut back.
  ::chmod(keyPath().c_str(), 0644);
  ASSERT_TRUE(sealLocalPayload("x").ok());
  EXPECT_EQ(permBits(keyPath()), 0600u);
  EXPECT_EQ(readFile(keyPath()), key) << "the key is never replaced";

  // A link in its place is refused, also by a seal (which never replaces the key).
  fs::rename(keyPath(), root_ + "/real.key");
  fs::create_symlink(root_ + "/real.key", keyPath());
  Result<std::string> viaLink = sealLocalPayload("x");
  ASSERT_FALSE(viaLink.ok());
  EXPECT_EQ(viaLink.err.text().rfind("protect local data: ", 0), 0u) << viaLink.err.text();
  EXPECT_TRUE(fs::is_symlink(keyPath()));

  // A key of the wrong length is refused.
  fs::remove(keyPath());
  writeFile(keyPath(), std::string(31, 'k'));
  EXPECT_FALSE(sealLocalPayload("x").ok());
}

TEST_F(SealedFileTest, TwoFirstSealsMakeOneKey) {
  for (int round = 0; round < 20; ++round) {
    fs::remove(keyPath());
    Result<std::string> a, b;
    std::thread t1([&] { a = sealLocalPayload("first"); });
    std::thread t2([&] { b = sealLocalPayload("second"); });
    t1.join();
    t2.join();
    ASSERT_TRUE(a.ok()) << a.err.text();
    ASSERT_TRUE(b.ok()) << b.err.text();
    // Both open under the one key left on disk.
    EXPECT_EQ(openLocalPayload(a.value).value.plain, "first");
    EXPECT_EQ(openLocalPayload(b.value).value.plain, "second");
    EXPECT_EQ(countWithPrefix(configDir(), ".local_data.key-"), 0);
  }
}

}  // namespace
}  // namespace zv
