#pragma once
// The text rules of the change workflow: line ends, the content hash, the unified diff, string
// lists and which remote files may be written.

#include <string>
#include <string_view>
#include <vector>

namespace zv {

// Every CR LF becomes LF, then every remaining CR becomes LF.
std::string normalizeTovakTextContent(std::string_view text);

// SHA-256 of the normalised text, 64 lower-case hexadecimal digits.
std::string tovakContentHash(std::string_view text);

// Items trimmed of white space, empty ones dropped (an empty result means "no list").
std::vector<std::string> trimTovakStringList(const std::vector<std::string>& list);

// True for the text files the apply step may write, judged on the lower-cased last segment.
bool tovakWritableTextPath(std::string_view path);

// The unified diff of two texts for the file at path ("a/<path>", "b/<path>", three lines of
// context), trimmed; equal texts give "".
std::string buildTovakUnifiedDiff(std::string_view path, std::string_view oldText, std::string_view newText);

}  // namespace zv
