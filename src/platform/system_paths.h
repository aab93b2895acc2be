#pragma once
// Where the operating system keeps things for this program.

#include <string>

namespace zv::platform {

// Absolute path of the running executable; empty when it cannot be found.
std::string executablePath();

// The user's configuration folder ($XDG_CONFIG_HOME, else $HOME/.config); empty when the
// environment names none (a relative $XDG_CONFIG_HOME counts as none).
std::string userConfigDir();

}  // namespace zv::platform
