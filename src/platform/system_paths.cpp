/*
 * Asks /proc and the environment for the program's own path and its configuration folder, giving
 * empty text instead of an error.
 */
#include "platform/system_paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace zv::platform {

std::string executablePath() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && p.is_absolute()) return p.string();
  // Fall back to the first command-line argument made absolute.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Arguments in cmdline end with NUL bytes, so only the text before the first one is the program
  // name.
  std::string arg0 = cmdline.substr(0, cmdline.find('\0'));
  if (arg0.empty()) return {};
  std::filesystem::path abs = std::filesystem::absolute(arg0, ec);
  if (ec) return {};
  return abs.lexically_normal().string();
}

std::string userConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An empty variable counts as unset and HOME is tried; a relative one ends the search instead.
  if (xdg && *xdg) {
    if (xdg[0] != '/') return {};
    return xdg;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  return std::string(home) + "/.config";
}

}  // namespace zv::platform
