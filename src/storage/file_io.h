#pragma once
// Whole-file reads and writes of the audits folder, with system errors in the form
// "<operation> <path>: <reason>".

#include <string>
#include <string_view>
#include <vector>

#include "state/error.h"

namespace zv {

// "<op> <path>: <reason>" for errno value errnum (reason lower-case, as the system words it).
Error osError(std::string_view op, const std::string& path, int errnum);

// Writes bytes to path in one go, creating the file with the given permission bits or
// truncating an existing one.
Error writeWholeFile(const std::string& path, std::string_view bytes, unsigned mode);

// Reads the whole file.
Result<std::string> readWholeFile(const std::string& path);

// Creates the folder and its missing parents with the given permission bits.
Error makeDirectories(const std::string& path, unsigned mode);

// The folder does not exist (wrapped by listDirectoryNames).
extern const Error errDirectoryMissing;

// Names of the folder's entries (without "." and ".."), in ascending byte order.
Result<std::vector<std::string>> listDirectoryNames(const std::string& dir);

}  // namespace zv
