#include "crawler/url_passwords.h"

#include <atomic>
#include <map>
#include <mutex>

#include "base/url.h"
#include "base/utf8.h"

namespace zv {

namespace {

struct Keeper {
  std::mutex mu;
  std::map<std::string, std::string> passwords;  // "scheme://host\nuser" -> password
  std::atomic<bool> any{false};
};

Keeper& keeper() {
  static Keeper k;
  return k;
}

std::string keyOf(const url::URL& u) {
  return u.Scheme + "://" + utf8::asciiLower(u.Host) + "\n" + u.User->Username;
}

bool hasPassword(const url::URL& u) { return u.isAbs() && !u.Host.empty() && u.User && u.User->HasPassword; }

}  // namespace

void forgetURLPasswords() {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lk(k.mu);
  k.passwords.clear();
  k.any = false;
}

std::string keepURLPassword(const std::string& urlText) {
  url::URL u;
  if (!url::parseInto(urlText, u) || !hasPassword(u)) return urlText;
  Keeper& k = keeper();
  {
    std::lock_guard<std::mutex> lk(k.mu);
    // A URL already redacted keeps the password kept for it.
    if (u.User->Password != url::kRedactedPassword) k.passwords[keyOf(u)] = u.User->Password;
    k.any = !k.passwords.empty();
  }
  u.User->Password = url::kRedactedPassword;
  return u.str();
}

std::string urlWithKeptPassword(const std::string& urlText) {
  Keeper& k = keeper();
  if (!k.any || urlText.find('@') == std::string::npos) return urlText;
  url::URL u;
  if (!url::parseInto(urlText, u) || !hasPassword(u) || u.User->Password != url::kRedactedPassword) return urlText;
  std::lock_guard<std::mutex> lk(k.mu);
  auto it = k.passwords.find(keyOf(u));
  if (it == k.passwords.end()) return urlText;
  u.User->Password = it->second;
  return u.str();
}

std::string urlWithoutKeptPassword(const std::string& urlText) {
  Keeper& k = keeper();
  if (!k.any || urlText.find('@') == std::string::npos) return urlText;
  url::URL u;
  if (!url::parseInto(urlText, u) || !hasPassword(u)) return urlText;
  std::lock_guard<std::mutex> lk(k.mu);
  auto it = k.passwords.find(keyOf(u));
  if (it == k.passwords.end() || it->second != u.User->Password) return urlText;
  u.User->Password = url::kRedactedPassword;
  return u.str();
}

std::string redactURLPasswordsInText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // The start of an authority: after "://", or the start of an entry written without a scheme.
    size_t mark = text.find("://", i);
    size_t authority = mark == std::string_view::npos ? std::string_view::npos : mark + 3;
    if (i == 0 && (mark == std::string_view::npos || text.find_first_of("/?#@ \t\r\n,;") < mark)) authority = 0;
    if (authority == std::string_view::npos) break;
    size_t end = text.find_first_of("/?# \t\r\n,;", authority);
    if (end == std::string_view::npos) end = text.size();
    if (end == i) {
      out.push_back(text[i++]);
      continue;
    }
    std::string_view auth = text.substr(authority, end - authority);
    size_t at = auth.rfind('@');
    size_t colon = at == std::string_view::npos ? std::string_view::npos : auth.substr(0, at).find(':');
    if (colon == std::string_view::npos) {
      out.append(text.substr(i, end - i));
    } else {
      out.append(text.substr(i, authority + colon + 1 - i));
      out.append(url::kRedactedPassword);
      out.append(text.substr(authority + at, end - authority - at));
    }
    i = end;
  }
  if (i < text.size()) out.append(text.substr(i));
  return out;
}

}  // namespace zv
