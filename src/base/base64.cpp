#include "base/base64.h"

#include <openssl/evp.h>

#include "base/strfmt.h"

namespace zv {

namespace {

bool inAlphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

Error illegalAt(size_t offset) {
  return Error::New(strf("illegal base64 data at input byte %zu", offset));
}

}  // namespace

std::string base64Encode(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

Result<std::string> base64Decode(std::string_view text) {
  // OpenSSL's block decoder skips white space and fills bad padding with zero bytes, so the
  // text is checked here first and only well-formed input reaches it.
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      // Only the last one or two characters of the whole text may be padding.
      size_t fromEnd = text.size() - i;
      if (fromEnd > 2 || (fromEnd == 2 && text[i + 1] != '=') || text.size() % 4 != 0) return illegalAt(i);
      padding = fromEnd;
      break;
    }
    if (!inAlphabet(c)) return illegalAt(i);
  }
  if (text.size() % 4 != 0) return illegalAt(text.size() - text.size() % 4);
  std::string out(text.size() / 4 * 3, '\0');
  if (text.empty()) return out;
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return illegalAt(0);
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

}  // namespace zv
