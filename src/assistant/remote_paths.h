#pragma once
// Remote paths of the assistant: every path it stores, shows or sends is relative to the access
// profile's root path, "/"-separated, without leading or trailing "/". resolveTovakRemotePath
// is the one gate that makes that form from a requested path or refuses it; the rules are
// lexical only (nothing is decoded, nothing is asked of the server).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/tovak_types.h"
#include "base/error.h"

namespace zv {

// POSIX lexical cleaning: repeated "/" collapsed, "." segments removed, ".." resolved against
// earlier segments ("/.." stays "/"); "" becomes ".".
std::string cleanSlashPath(std::string_view p);

// Backslashes turned into "/" and trimmed; empty stays empty; cleaned; "/" and "." become ".".
std::string cleanRemoteRoot(std::string_view root);

// The path rule of stored records: trimmed of white space, backslashes turned into "/", every
// "/" stripped from both ends.
std::string tovakStoredPath(std::string_view p);

// Backslashes turned into "/" and every "/" stripped from both ends (white space kept).
std::string tovakSlashPath(std::string_view p);

// A scanned tree in its shown order: every directory first, then files, then links; entries of
// one type by path in byte order.
void sortTovakTree(std::vector<TovakFileEntry>& entries);

// The requested path as a path relative to the root path, or the refusal (Russian text).
Result<std::string> resolveTovakRemotePath(std::string_view rootPath, std::string_view requested);

// The first entry of the tree whose path equals path (both with backslashes turned into "/" and
// "/" stripped from the ends), compared exactly.
std::optional<TovakFileEntry> findTovakTreeEntry(const std::vector<TovakFileEntry>& tree, std::string_view path);

// The relative path joined to the cleaned root ("." or empty: the relative path alone).
std::string joinTovakRemoteRoot(std::string_view rootPath, std::string_view relativePath);

// The first `limit` characters (code points) of a longer text, trailing LF removed, then
// "\n...[truncated]"; a limit of 0 or less gives "".
std::string truncateTovakText(std::string_view text, int64_t limit);

// Name of an artifact file beside a remote file: ".zerurivu_<kind>_<segment>_<ns>_<counter>"
// in the file's directory. The counter is shared by the whole process and starts at 1.
std::string tovakSiblingArtifactPath(std::string_view path, std::string_view kind);

}  // namespace zv
