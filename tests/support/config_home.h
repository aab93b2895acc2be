/*
 * Swaps an environment variable around each test and offers small file helpers for checking what
 * was written. SetUp creates the folder and saves the old value; TearDown puts that value back
 * before deleting the folder. A derived fixture that overrides either method must call the base
 * version too. The environment belongs to the whole process, so tests using this must not run in
 * parallel threads.
 */
#pragma once
// A private per-user configuration folder for one test: XDG_CONFIG_HOME points at a fresh
// temporary folder for the test's duration.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "state/paths.h"

namespace zv::testing_support {

class ConfigHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zv-config-home-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Kept apart from the text, so that an unset variable is later unset again rather than
    // restored as an empty one.
    hadXDG_ = old != nullptr;
    if (old) oldXDG_ = old;
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (hadXDG_) {
      ::setenv("XDG_CONFIG_HOME", oldXDG_.c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ec;
    // A test may have taken away the owner's rights to the root folder, which would stop the
    // removal; errors go to ec instead of throwing.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }

  std::string configDir() const { return kestrumConfigDir(); }
  std::filesystem::path rootPath() const { return root_; }

  static std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void writeFile(const std::string& p, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
  }
  static unsigned permBits(const std::string& p) {
    struct stat st;
    // lstat reports on a symbolic link itself, not its target. The failure value 0xFFFF lies
    // outside the 07777 mask, so it can't pass for real permissions.
    if (::lstat(p.c_str(), &st) != 0) return 0xFFFF;
    return st.st_mode & 07777;
  }
  // Names in a folder that begin with prefix.
  static int countWithPrefix(const std::string& dir, const std::string& prefix) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.path().filename().string().starts_with(prefix)) ++n;
    }
    return n;
  }

  std::string root_;
  bool hadXDG_ = false;
  std::string oldXDG_;
};

}  // namespace zv::testing_support
