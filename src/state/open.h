#pragma once
// Handing a web address or an audit file to the desktop to be opened with the user's default
// program. Nothing waits for the opened program and no failure reaches the caller.

#include <string_view>

namespace zv {

// Waits 300 ms, then opens the address in the default browser. Only http and https addresses
// with a host are opened; anything else is ignored.
void openBrowser(std::string_view address);

// Opens a file with its default application. Only a regular file inside the audits folder
// (after resolving symbolic links) is opened; an empty or any other path does nothing.
void openFilePath(std::string_view path);

}  // namespace zv
