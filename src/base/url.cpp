/*
 * Parses, writes and resolves URLs, with percent-encoding rules that depend on the part of the
 * URL. parseInto() cuts off the fragment, then the scheme, query and authority, and leaves the
 * path to setPath(). Path and Fragment hold decoded text; RawPath and RawFragment are filled only
 * when encoding the decoded text again would not give back what was read. str() and
 * resolveReference() work on the encoded path, so that an escaped slash is not taken for a
 * separator.
 */
#include "base/url.h"

#include <arpa/inet.h>

#include <algorithm>

namespace zv::url {

namespace {

// The values serve as row numbers of the escape table, so kModes must match their count.
enum class Mode { Path, PathSegment, Host, Zone, UserPassword, QueryComponent, Fragment };

constexpr bool isAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

inline bool isHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline unsigned char unhex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Whether byte c must be percent-encoded in the given part of a URL.
constexpr bool shouldEscapeSlow(unsigned char c, Mode mode) {
  if (isAlnum(c)) return false;
  if (mode == Mode::Host || mode == Mode::Zone) {
    // Sub-delimiters of a registered name, ":" of the port, the brackets of an IPv6
    // literal, and "<", ">" and '"', which a host could not carry escaped either.
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
      case ',': case ';': case '=': case ':': case '[': case ']': case '<': case '>':
      case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?':
    case '@':
      // Each part escapes what would end it or split it: "?" ends a path, and "@" or ":" would
      // divide user information in the wrong place. Host and Zone leave this switch and reach the
      // final true, so "/" in a host is escaped.
      switch (mode) {
        case Mode::Path: return c == '?';
        case Mode::PathSegment: return c == '/' || c == ';' || c == ',' || c == '?';
        case Mode::UserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::QueryComponent: return true;
        case Mode::Fragment: return false;
        default: break;
      }
      break;
    default:
      break;
  }
  if (mode == Mode::Fragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

constexpr int kModes = 7;

// shouldEscapeSlow for every byte and mode, built at compile time.
struct EscapeTable {
  // Indexed by mode, then by byte.
  bool must[kModes][256] = {};
  constexpr EscapeTable() {
    for (int m = 0; m < kModes; ++m) {
      for (int c = 0; c < 256; ++c) {
        must[m][c] = shouldEscapeSlow(static_cast<unsigned char>(c), static_cast<Mode>(m));
      }
    }
  }
};

constexpr EscapeTable kEscapeTable{};

inline bool shouldEscape(unsigned char c, Mode mode) {
  return kEscapeTable.must[static_cast<int>(mode)][c];
}

// Percent-decodes s for the given part; false on a bad escape or a byte the part may not hold.
bool unescape(std::string_view s, Mode mode, std::string& out) {
  // The first loop checks the whole text and notes whether anything needs decoding; the second one
  // decodes. On failure out is therefore left as it was.
  bool hasEscape = false;
  bool hasPlus = false;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // An escape cut short by the end of the text, such as "%4", is refused.
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
      unsigned char v = static_cast<unsigned char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
      bool isPct25 = s[i + 1] == '2' && s[i + 2] == '5';
      // In a host only non-ASCII bytes may be escaped (and "%25" of an IPv6 zone). A zone may hold
      // them raw or escaped, as the writer gives them back.
      if (mode == Mode::Host && unhex(s[i + 1]) < 8 && !isPct25) return false;
      // "%20" passes in a zone, but "%2F" does not: a host could not hold "/" raw.
      if (mode == Mode::Zone && !isPct25 && v != ' ' && v < 0x80 && shouldEscape(v, Mode::Host)) return false;
      hasEscape = true;
      i += 3;
    } else if (c == '+') {
      // A plus stands for a space only in a query; elsewhere it is an ordinary character.
      hasPlus = hasPlus || mode == Mode::QueryComponent;
      ++i;
    } else {
      if ((mode == Mode::Host || mode == Mode::Zone) && c < 0x80 && shouldEscape(c, mode)) {
        return false;
      }
      ++i;
    }
  }
  if (!hasEscape && !hasPlus) {
    out.assign(s);
    return true;
  }
  out.clear();
  out.reserve(s.size());
  // Each "%" is known to have two hex digits after it, so reading i + 1 and i + 2 stays within s.
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      out.push_back(static_cast<char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2])));
      i += 2;
    } else if (c == '+' && mode == Mode::QueryComponent) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

void escapeAppend(std::string& out, std::string_view s, Mode mode) {
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (!shouldEscape(c, mode)) {
      out.push_back(ch);
    } else if (c == ' ' && mode == Mode::QueryComponent) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kUpperHex[c >> 4]);
      out.push_back(kUpperHex[c & 15]);
    }
  }
}

std::string escape(std::string_view s, Mode mode) {
  // An escape turns one byte into three, hence two extra; a space in a query becomes "+" and adds
  // none.
  size_t extra = 0;
  bool any = false;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (shouldEscape(c, mode)) {
      any = true;
      if (!(c == ' ' && mode == Mode::QueryComponent)) extra += 2;
    }
  }
  if (!any) return std::string(s);
  std::string out;
  out.reserve(s.size() + extra);
  escapeAppend(out, s, mode);
  return out;
}

// Whether s is an acceptable encoded form for the part (percent-escapes allowed as they are).
// Bytes an encoded form may hold as they are although the writer would escape them.
bool keptInEncoded(unsigned char c) {
  switch (c) {
    // "%" is in the list so that existing escapes pass through. "/" is not, because the rules of
    // the part decide about it.
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
    case ',': case ';': case '=': case ':': case '@': case '[': case ']': case '%':
      return true;
    default:
      return false;
  }
}

// Looks at single bytes and does not check the digits after a "%"; the callers pair it with
// unescape(), which does.
bool validEncoded(std::string_view s, Mode mode) {
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (!keptInEncoded(c) && shouldEscape(c, mode)) return false;
  }
  return true;
}

// An encoded form with the bytes that it may not hold raw escaped, and its own escapes kept as
// they are: an escaped "/" stays one, so "%2F%2Fhost" never turns into a network-path "//host".
std::string escapeKeepingEscapes(std::string_view encoded, Mode mode) {
  std::string out;
  out.reserve(encoded.size() + 16);
  for (char ch : encoded) {
    unsigned char c = static_cast<unsigned char>(ch);
    // For a path, "a b%2F" becomes "a%20b%2F": the space is escaped, the existing escape is not
    // escaped again.
    if (keptInEncoded(c) || !shouldEscape(c, mode)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kUpperHex[c >> 4]);
      out.push_back(kUpperHex[c & 15]);
    }
  }
  return out;
}

bool hasCTLByte(std::string_view s) {
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Splits off "scheme:"; false when the text starts with ":" (a missing scheme).
bool getScheme(std::string_view raw, std::string_view& scheme, std::string_view& rest) {
  // A scheme starts with a letter and may go on with digits, "+", "-" and ".". Any other byte
  // before a colon means that there is none, so "a/b:c" comes back whole in rest, with true.
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return false;
      scheme = raw.substr(0, i);
      rest = raw.substr(i + 1);
      return true;
    }
    break;
  }
  scheme = {};
  rest = raw;
  return true;
}

// The text includes its colon. No port at all and a bare ":" both pass.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (size_t i = 1; i < port.size(); ++i) {
    if (port[i] < '0' || port[i] > '9') return false;
  }
  return true;
}

bool validUserinfo(std::string_view s) {
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (isAlnum(c)) continue;
    // "@" is allowed because the authority is split at its last "@"; earlier ones belong to the
    // user information.
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&':
      case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
      case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

bool validIPv6(std::string_view addr) {
  // 45 characters is the longest text form of an IPv6 address. inet_pton needs a terminated
  // string, which a view is not, hence the copy.
  if (addr.empty() || addr.size() > 45) return false;
  char buf[64];
  addr.copy(buf, addr.size());
  buf[addr.size()] = '\0';
  in6_addr out;
  return inet_pton(AF_INET6, buf, &out) == 1;
}

bool parseHost(std::string_view host, std::string& out) {
  if (!host.empty() && host[0] == '[') {
    // Bracketed form: only an optional port may follow the last "]", and a zone starts at "%25"
    // inside the brackets.
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return false;
    if (!validOptionalPort(host.substr(close + 1))) return false;
    std::string_view inside = host.substr(1, close - 1);
    size_t zone = inside.find("%25");
    std::string_view addr = zone == std::string_view::npos ? inside : inside.substr(0, zone);
    if (addr.find_first_of("[]") != std::string_view::npos || !validIPv6(addr)) return false;
    if (zone != std::string_view::npos) {
      std::string h1, h2, h3;
      // zone counts from after the "[", so it is one less than the position in host.
      // "[fe80::1%25en0]:80" splits into "[fe80::1", "%25en0" and "]:80", each decoded under its
      // own rules, and is stored as "[fe80::1%en0]:80".
      if (!unescape(host.substr(0, zone + 1), Mode::Host, h1)) return false;
      if (!unescape(host.substr(zone + 1, close - zone - 1), Mode::Zone, h2)) return false;
      if (!unescape(host.substr(close), Mode::Host, h3)) return false;
      // Skips the "%" that "%25" was decoded to; a zone needs at least one character after it.
      std::string_view zoneText = std::string_view(h2).substr(1);
      if (zoneText.empty() || zoneText.find_first_of("[]") != std::string_view::npos) {
        return false;
      }
      out = h1 + h2 + h3;
      return true;
    }
    if (host.substr(close + 1).find_first_of("[]") != std::string_view::npos) return false;
    return unescape(host, Mode::Host, out);
  }
  if (host.find_first_of("[]") != std::string_view::npos) return false;
  size_t colon = host.rfind(':');
  // What follows the last colon must be digits or nothing: "host:" passes, "host:8x" does not.
  if (colon != std::string_view::npos && !validOptionalPort(host.substr(colon))) return false;
  return unescape(host, Mode::Host, out);
}

bool parseAuthority(std::string_view authority, URL& u) {
  // The last "@" divides, so a raw "@" in a password does not cut the host short.
  size_t at = authority.rfind('@');
  std::string_view hostPart = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (!parseHost(hostPart, u.Host)) return false;
  if (at == std::string_view::npos) {
    u.User.reset();
    return true;
  }
  std::string_view userinfo = authority.substr(0, at);
  if (!validUserinfo(userinfo)) return false;
  Userinfo ui;
  // The first colon divides: "a:b:c" is user "a" with password "b:c".
  size_t colon = userinfo.find(':');
  if (colon == std::string_view::npos) {
    if (!unescape(userinfo, Mode::UserPassword, ui.Username)) return false;
  } else {
    if (!unescape(userinfo.substr(0, colon), Mode::UserPassword, ui.Username)) return false;
    if (!unescape(userinfo.substr(colon + 1), Mode::UserPassword, ui.Password)) return false;
    // Set for an empty password too, so that "a:@host" keeps its colon when written.
    ui.HasPassword = true;
  }
  u.User = std::move(ui);
  return true;
}

bool parseWithoutFragment(std::string_view raw, URL& u) {
  if (raw == "*") {
    u.Path = "*";
    return true;
  }
  std::string_view scheme, rest;
  if (!getScheme(raw, scheme, rest)) return false;
  u.Scheme.assign(scheme);
  for (char& c : u.Scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!rest.empty() && rest.back() == '?' &&
      std::count(rest.begin(), rest.end(), '?') == 1) {
    u.ForceQuery = true;
    rest.remove_suffix(1);
  } else {
    size_t q = rest.find('?');
    if (q != std::string_view::npos) {
      u.RawQuery.assign(rest.substr(q + 1));
      rest = rest.substr(0, q);
    }
  }
  // After a scheme, text without a leading slash is kept whole and undecoded in Opaque, as in
  // "mailto:user".
  if (rest.empty() || rest[0] != '/') {
    if (!u.Scheme.empty()) {
      u.Opaque.assign(rest);
      return true;
    }
    // A colon in the first segment of a relative reference would read as a scheme.
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) return false;
  }
  bool twoSlashes = rest.size() >= 2 && rest[0] == '/' && rest[1] == '/';
  bool threeSlashes = twoSlashes && rest.size() >= 3 && rest[2] == '/';
  if ((!u.Scheme.empty() || !threeSlashes) && twoSlashes) {
    std::string_view authority = rest.substr(2);
    rest = {};
    size_t slash = authority.find('/');
    if (slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (!parseAuthority(authority, u)) return false;
  } else if (!u.Scheme.empty() && !rest.empty() && rest[0] == '/') {
    u.OmitHost = true;
  }
  return u.setPath(rest);
}

// Removes dot segments from the merged path of base and ref (both encoded).
std::string resolvePath(std::string_view base, std::string_view ref) {
  // The merged path is only read here; a per-thread buffer keeps its room between calls
  // (up to 64 KiB; a longer path's room is handed back).
  thread_local std::string full;
  // Only the room beyond the limit is the reason for the swap; clear() alone would keep it.
  if (full.capacity() > (64 << 10)) std::string().swap(full);
  full.clear();
  // An empty ref takes the whole base, and resolveReference() also uses this to clean a single
  // path. A relative ref replaces what follows the last slash of the base: "/a/b" with "c" gives
  // "/a/c".
  if (ref.empty()) {
    full.assign(base);
  } else if (ref[0] != '/') {
    size_t slash = base.rfind('/');
    if (slash != std::string_view::npos) full.assign(base.substr(0, slash + 1));
    full.append(ref);
  } else {
    full.assign(ref);
  }
  if (full.empty()) return {};
  // A rooted path without "." or ".." segments comes out as it is.
  if (full[0] == '/') {
    bool dots = false;
    for (size_t k = 0; k < full.size() && !dots; k = full.find('/', k + 1)) {
      if (k == std::string::npos) break;
      std::string_view seg = std::string_view(full).substr(k + 1);
      seg = seg.substr(0, seg.find('/'));
      dots = seg == "." || seg == "..";
    }
    // Returns a copy, since full outlives the call.
    if (!dots) return full;
  }

  // dst starts with "/" and each later segment brings its own, so a rooted path is built with two
  // slashes in front and loses one at the end. "/a/b/../c" grows to "//a/b", shrinks to "//a",
  // becomes "//a/c" and ends as "/a/c".
  std::string dst;
  dst.reserve(full.size() + 1);
  dst.push_back('/');
  // True while the next segment must follow the leading "/" directly, without another slash.
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    size_t slash = remaining.find('/');
    if (slash == std::string_view::npos) {
      elem = remaining;
      remaining = {};
      found = false;
    } else {
      elem = remaining.substr(0, slash);
      remaining = remaining.substr(slash + 1);
    }
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      // Drop the last written segment; the leading "/" always stays.
      size_t last = dst.rfind('/');
      // More ".." than segments stop at the root: "/../a" gives "/a".
      if (last == 0 || last == std::string::npos) {
        dst.resize(1);
        first = true;
      } else {
        dst.resize(last);
      }
    } else {
      if (!first) dst.push_back('/');
      dst.append(elem);
      first = false;
    }
  }
  // A final "." or ".." names a directory, so the result ends in a slash: "/a/b/.." gives "/a/".
  if (elem == "." || elem == "..") dst.push_back('/');
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

bool needsEscape(std::string_view s, Mode mode) {
  for (char ch : s) {
    if (shouldEscape(static_cast<unsigned char>(ch), mode)) return true;
  }
  return false;
}

// URL::escapedPath without a copy where the answer is RawPath or Path as it stands; otherwise
// the escaped form is built in storage.
std::string_view escapedPathView(const URL& u, std::string& storage) {
  if (!u.RawPath.empty()) {
    // RawPath counts only while it still decodes to Path; after a change of Path alone it is
    // ignored. The view returned points into u or storage, so neither may change while it is in
    // use.
    std::string p;
    if (unescape(u.RawPath, Mode::Path, p) && p == u.Path) {
      if (validEncoded(u.RawPath, Mode::Path)) return u.RawPath;
      storage = escapeKeepingEscapes(u.RawPath, Mode::Path);
      return storage;
    }
  }
  // The writer would escape "*", but the path that is just "*" has to stay as it is.
  if (u.Path == "*" || !needsEscape(u.Path, Mode::Path)) return u.Path;
  storage = escape(u.Path, Mode::Path);
  return storage;
}

// URL::setPath for an encoded path the caller hands over. Without escapes it is the decoded
// path itself, and the raw form is kept when the default encoding would write it otherwise.
void setPathOwned(URL& u, std::string&& encoded) {
  if (encoded.find('%') != std::string::npos) {
    u.setPath(encoded);
    return;
  }
  // Without a "%" nothing is decoded, so one string serves both fields. It must be copied to
  // RawPath before it is moved into Path.
  if (needsEscape(encoded, Mode::Path)) {
    u.RawPath = encoded;
  } else {
    u.RawPath.clear();
  }
  u.Path = std::move(encoded);
}

}  // namespace

bool URL::setPath(std::string_view encoded) {
  // Decoded into a local string first, so a bad escape leaves both fields unchanged.
  std::string decoded;
  if (!unescape(encoded, Mode::Path, decoded)) return false;
  Path = std::move(decoded);
  // Keep the raw form only when the default encoding would write something else.
  bool same = true;
  // j walks encoded in step with the escaped form of Path, which is compared without being built.
  // "/a%20b" matches and clears RawPath. "/a%2Fb" decodes to "/a/b", differs at the third
  // character and is kept raw, as is an escape with lower-case digits.
  size_t j = 0;
  for (char ch : Path) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (shouldEscape(c, Mode::Path)) {
      if (j + 3 > encoded.size() || encoded[j] != '%' || encoded[j + 1] != kUpperHex[c >> 4] ||
          encoded[j + 2] != kUpperHex[c & 15]) {
        same = false;
        break;
      }
      j += 3;
    } else {
      if (j >= encoded.size() || encoded[j] != ch) {
        same = false;
        break;
      }
      ++j;
    }
  }
  if (same && j == encoded.size()) {
    RawPath.clear();
  } else {
    RawPath.assign(encoded);
  }
  return true;
}

bool URL::setFragment(std::string_view encoded) {
  std::string decoded;
  if (!unescape(encoded, Mode::Fragment, decoded)) return false;
  Fragment = std::move(decoded);
  // Same rule as for the path: the raw form is stored only when it differs from the default
  // encoding.
  if (escape(Fragment, Mode::Fragment) == encoded) {
    RawFragment.clear();
  } else {
    RawFragment.assign(encoded);
  }
  return true;
}

std::string URL::escapedPath() const {
  std::string storage;
  std::string_view v = escapedPathView(*this, storage);
  // When the answer was built in storage, that string is returned itself and not copied through
  // the view.
  if (v.data() == storage.data()) return storage;
  return std::string(v);
}

std::string URL::escapedFragment() const {
  // Unlike the path, a raw fragment with a byte it may not hold is not repaired but encoded anew
  // from Fragment.
  if (!RawFragment.empty() && validEncoded(RawFragment, Mode::Fragment)) {
    std::string f;
    if (unescape(RawFragment, Mode::Fragment, f) && f == Fragment) return RawFragment;
  }
  return escape(Fragment, Mode::Fragment);
}

std::string URL::str() const {
  std::string out;
  out.reserve(Scheme.size() + Opaque.size() + Host.size() + Path.size() + RawQuery.size() +
              Fragment.size() + 16);
  if (!Scheme.empty()) {
    out.append(Scheme);
    out.push_back(':');
  }
  if (!Opaque.empty()) {
    out.append(Opaque);
  } else {
    if (!Scheme.empty() || !Host.empty() || User) {
      if (!(OmitHost && Host.empty() && !User)) {
        if (!Host.empty() || !Path.empty() || User) out.append("//");
        if (User) {
          escapeAppend(out, User->Username, Mode::UserPassword);
          if (User->HasPassword) {
            out.push_back(':');
            escapeAppend(out, User->Password, Mode::UserPassword);
          }
          out.push_back('@');
        }
        if (!Host.empty()) escapeAppend(out, Host, Mode::Host);
      }
    }
    std::string storage;
    std::string_view path = escapedPathView(*this, storage);
    // Keeps a path without a leading slash from running into the host name.
    if (!path.empty() && path[0] != '/' && !Host.empty()) out.push_back('/');
    // out is empty here only without scheme, host and user. A path "a:b" is then written "./a:b".
    if (out.empty()) {
      // A first segment with a colon must not read as a scheme.
      std::string_view segment = std::string_view(path).substr(0, path.find('/'));
      if (segment.find(':') != std::string_view::npos) out.append("./");
    }
    out.append(path);
  }
  if (ForceQuery || !RawQuery.empty()) {
    out.push_back('?');
    out.append(RawQuery);
  }
  // An empty fragment is not written, and parsing does not record one either: "a#" comes back as
  // "a".
  if (!Fragment.empty()) {
    out.push_back('#');
    out.append(escapedFragment());
  }
  return out;
}

std::string_view URL::hostnameView() const {
  std::string_view h = Host;
  size_t colon = h.rfind(':');
  // The check for digits tells a port from a colon within an address: "[::1]:80" loses ":80",
  // while "[::1]" has "]" after its last colon and is kept. Both end as "::1". The view is valid
  // only while Host stays unchanged.
  if (colon != std::string_view::npos && validOptionalPort(h.substr(colon))) h = h.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return h;
}

std::string URL::hostname() const { return std::string(hostnameView()); }

std::string URL::port() const {
  std::string_view h = Host;
  size_t colon = h.rfind(':');
  // "host:" and "host" both give an empty port.
  if (colon != std::string_view::npos && validOptionalPort(h.substr(colon))) {
    return std::string(h.substr(colon + 1));
  }
  return {};
}

// Copies the reference, so the caller's URL is not consumed.
URL URL::resolveReference(const URL& ref) const { return resolveReference(URL(ref)); }

URL URL::resolveReference(URL&& ref) const {
  // u starts as the reference; its parts are read before they change.
  const bool refHasScheme = !ref.Scheme.empty();
  URL u = std::move(ref);
  if (!refHasScheme) u.Scheme = Scheme;
  std::string storage, baseStorage;
  // A reference with its own scheme, host or user keeps its authority and query; only the dot
  // segments of its path are removed. resolvePath() returns a string of its own, so u may change
  // although the view points into it.
  if (refHasScheme || !u.Host.empty() || u.User) {
    setPathOwned(u, resolvePath(escapedPathView(u, storage), ""));
    return u;
  }
  // Parsing sets Opaque only next to a scheme, so this handles references put together by other
  // means.
  if (!u.Opaque.empty()) {
    u.User.reset();
    u.Host.clear();
    u.Path.clear();
    u.RawPath.clear();
    return u;
  }
  if (u.Path.empty() && !u.ForceQuery && u.RawQuery.empty()) {
    u.RawQuery = RawQuery;
    if (u.Fragment.empty()) {
      u.Fragment = Fragment;
      u.RawFragment = RawFragment;
    }
  }
  // An opaque base has no path to resolve against, so its opaque part is taken over whole.
  if (u.Path.empty() && !Opaque.empty()) {
    u.Opaque = Opaque;
    u.User.reset();
    u.Host.clear();
    u.Path.clear();
    u.RawPath.clear();
    return u;
  }
  u.Host = Host;
  u.User = User;
  // Each view has its own storage, as both may need an escaped copy at the same time.
  setPathOwned(u, resolvePath(escapedPathView(*this, baseStorage), escapedPathView(u, storage)));
  return u;
}

std::string redacted(std::string_view text) {
  URL u;
  // Text that does not parse or has no password comes back byte for byte. Otherwise str() rebuilds
  // it, which may also change its spelling, such as the case of the scheme.
  if (!parseInto(text, u) || !u.User || !u.User->HasPassword) return std::string(text);
  u.User->Password = kRedactedPassword;
  return u.str();
}

std::string withoutUserInfo(std::string_view text) {
  URL u;
  if (!parseInto(text, u) || !u.User) return std::string(text);
  u.User.reset();
  return u.str();
}

bool parseInto(std::string_view text, URL& out) {
  // Clears earlier contents, since parsing fills only the parts it finds. After false, out may
  // hold some parts already read.
  out = URL{};
  if (hasCTLByte(text)) return false;
  // The fragment is cut off first, so that "?", "/" and ":" in it are not read as separators.
  size_t hash = text.find('#');
  std::string_view main = hash == std::string_view::npos ? text : text.substr(0, hash);
  if (!parseWithoutFragment(main, out)) return false;
  if (hash != std::string_view::npos && hash + 1 < text.size()) {
    if (!out.setFragment(text.substr(hash + 1))) return false;
  }
  return true;
}

std::optional<URL> parse(std::string_view text) {
  URL u;
  if (!parseInto(text, u)) return std::nullopt;
  return u;
}

std::vector<QueryPair> parseQuery(std::string_view rawQuery) {
  std::vector<QueryPair> pairs;
  while (!rawQuery.empty()) {
    size_t amp = rawQuery.find('&');
    std::string_view item = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view{} : rawQuery.substr(amp + 1);
    // Empty items and items with a semicolon are skipped. A bad escape below also costs only its
    // own pair: "a=1&b&c=%zz" gives a with "1" and b with an empty value.
    if (item.empty() || item.find(';') != std::string_view::npos) continue;
    size_t eq = item.find('=');
    std::string_view k = item.substr(0, eq);
    std::string_view v = eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
    QueryPair p;
    if (!unescape(k, Mode::QueryComponent, p.key)) continue;
    if (!unescape(v, Mode::QueryComponent, p.value)) continue;
    pairs.push_back(std::move(p));
  }
  return pairs;
}

std::string encodeQuery(std::vector<QueryPair> pairs) {
  // Stable, so that several values of one key keep their order. The vector is a copy, and the
  // caller's stays unsorted.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const QueryPair& a, const QueryPair& b) { return a.key < b.key; });
  std::string out;
  for (const auto& p : pairs) {
    // Every pair writes at least "=", so out is empty only before the first one.
    if (!out.empty()) out.push_back('&');
    escapeAppend(out, p.key, Mode::QueryComponent);
    out.push_back('=');
    escapeAppend(out, p.value, Mode::QueryComponent);
  }
  return out;
}

std::string queryEscape(std::string_view s) { return escape(s, Mode::QueryComponent); }

std::optional<std::string> queryUnescape(std::string_view s) {
  std::string out;
  if (!unescape(s, Mode::QueryComponent, out)) return std::nullopt;
  return out;
}

// Also escapes slashes, so the result stays one segment: "a/b c" gives "a%2Fb%20c".
std::string pathEscape(std::string_view s) { return escape(s, Mode::PathSegment); }

std::optional<std::string> pathUnescape(std::string_view s) {
  std::string out;
  // Leaves "+" as it is, where queryUnescape() makes it a space.
  if (!unescape(s, Mode::PathSegment, out)) return std::nullopt;
  return out;
}

}  // namespace zv::url
