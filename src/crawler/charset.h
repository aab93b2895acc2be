#pragma once
// Decoding of pages served in legacy character sets. The character set a body declares is
// found as browsers find it: the byte-order mark first, then the charset parameter of the
// Content-Type header, then a meta charset or meta http-equiv content-type within the first
// 1024 bytes. Bodies that declare UTF-8, nothing, or a set the converter does not know are
// taken as they are.

#include <string>
#include <string_view>

namespace zv {

// The declared character set's name as found (lower case, trimmed), "" when none; bom tells
// whether it came from a byte-order mark (which is then not part of the text).
struct DeclaredCharset {
  std::string name;
  size_t bomLength = 0;
};

DeclaredCharset detectDeclaredCharset(std::string_view body, std::string_view contentType);

// The charset parameter of a Content-Type value, lower case, or "".
std::string contentTypeCharset(std::string_view contentType);

// The charset a meta element in the first 1024 bytes declares, lower case, or "".
std::string prescanMetaCharset(std::string_view body);

// The body as UTF-8 text: converted from the declared set (bytes that do not convert become
// U+FFFD), or the body itself (less a UTF-8 byte-order mark) when no conversion applies.
std::string decodeHTMLBody(std::string_view body, std::string_view contentType);
// The same without copying a body that needs no conversion: a view of body itself (less a
// UTF-8 byte-order mark), or of `converted`, which then holds the converted text.
std::string_view decodeHTMLBodyView(std::string_view body, std::string_view contentType, std::string& converted);

}  // namespace zv
