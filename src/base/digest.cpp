#include "base/digest.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace zv {

namespace {

// The one-shot call looks the algorithm up by name every time, which costs about as much as
// hashing a page: the algorithm is looked up once, and each thread keeps one context for it.
const EVP_MD* sha256Algorithm() {
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);  // kept for the process
  return md;
}

struct ThreadDigest {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ThreadDigest() = default;
  ~ThreadDigest() { EVP_MD_CTX_free(ctx); }
  ThreadDigest(const ThreadDigest&) = delete;
  ThreadDigest& operator=(const ThreadDigest&) = delete;
};

}  // namespace

std::array<uint8_t, 32> sha256(std::string_view data) {
  std::array<uint8_t, 32> out{};
  thread_local ThreadDigest digest;
  const EVP_MD* md = sha256Algorithm();
  unsigned int len = 0;
  if (md && digest.ctx && EVP_DigestInit_ex2(digest.ctx, md, nullptr) == 1 &&
      EVP_DigestUpdate(digest.ctx, data.data(), data.size()) == 1 && EVP_DigestFinal_ex(digest.ctx, out.data(), &len) == 1 &&
      len == out.size())
    return out;
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data());
  return out;
}

std::string sha256Hex(std::string_view data) { return digestHex(sha256(data)); }

std::string digestHex(const std::array<uint8_t, 32>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (uint8_t b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

SHA256Stream::SHA256Stream() : ctx_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr);
}

SHA256Stream::~SHA256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void SHA256Stream::update(std::string_view data) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size());
}

std::array<uint8_t, 32> SHA256Stream::finish() {
  std::array<uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len);
  return out;
}

}  // namespace zv
