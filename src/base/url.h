#pragma once
// URL parsing, reference resolution and writing back (RFC 3986), plus the query and path
// escaping helpers. This is the one URL parser of the program: every rule that decides whether
// a text "parses as a URL" goes through parse().
//
// Parsing splits scheme (lower-cased), user info, host (with port, kept as typed, IPv6 literals
// in brackets), percent-decoded path (with the raw form kept when it is not the standard
// encoding), raw query and fragment. A text is refused when it holds control bytes, a bad
// %-escape (in user info, host, path or fragment), a port that is not a number, an unbalanced or
// misplaced bracket, a character a host may not hold, an IPv6 literal that is not an IPv6
// address, or a colon in the first segment of a relative reference. The query is kept raw and
// never refused. All operations run in time linear in the input.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::url {

struct Userinfo {
  std::string Username;
  std::string Password;
  bool HasPassword = false;
};

struct URL {
  std::string Scheme;  // lower-cased
  std::string Opaque;  // "scheme:opaque" form (no "/" right after the colon)
  std::optional<Userinfo> User;
  std::string Host;     // host and port, escapes decoded, letter case as typed
  std::string Path;     // percent-decoded
  std::string RawPath;  // encoded form, only when it differs from escapedPath's default
  bool OmitHost = false;    // "scheme:/path" written without "//"
  bool ForceQuery = false;  // a "?" with an empty query
  std::string RawQuery;
  std::string Fragment;     // percent-decoded
  std::string RawFragment;  // encoded form, only when it differs from the default

  // The URL written back as text, with path and fragment percent-encoded in standard form.
  std::string str() const;
  std::string escapedPath() const;
  std::string escapedFragment() const;
  // Host without port and without the brackets of an IPv6 literal.
  std::string hostname() const;
  std::string_view hostnameView() const;  // the same, as a view into Host
  // Port digits, or empty.
  std::string port() const;
  bool isAbs() const { return !Scheme.empty(); }

  // RFC 3986 section 5.2 resolution of ref against this URL, dot segments removed.
  URL resolveReference(const URL& ref) const;
  URL resolveReference(URL&& ref) const;  // the same, taking over the reference's parts

  // Sets Path (decoded) and RawPath from an encoded path; false on a bad escape.
  bool setPath(std::string_view encoded);
  // Sets Fragment and RawFragment from an encoded fragment; false on a bad escape.
  bool setFragment(std::string_view encoded);
};

// Parses an absolute URL or a relative reference; nullopt when the text does not parse.
std::optional<URL> parse(std::string_view text);
// Same as parse, filling out; returns false when the text does not parse.
bool parseInto(std::string_view text, URL& out);

// The password that stands in a redacted URL's user info.
inline constexpr const char* kRedactedPassword = "xxxxx";
// The URL with the password of its user info replaced by "xxxxx" ("http://user:xxxxx@host/");
// a URL without a password, or text that does not parse, is returned unchanged.
std::string redacted(std::string_view text);
// The address without its user name and password, for anything sent to an outside service;
// text that does not parse or carries no user info comes back unchanged.
std::string withoutUserInfo(std::string_view text);

// One name and value of a query, both decoded.
struct QueryPair {
  std::string key;
  std::string value;
};

// Splits a raw query at "&" into decoded pairs ("+" reads as a space). Empty items, items
// holding ";" and items with a bad escape are skipped.
std::vector<QueryPair> parseQuery(std::string_view rawQuery);
// Writes pairs as "k=v&..." with keys in ascending byte order (values of one key keep their
// order), form-encoded with "+" for a space.
std::string encodeQuery(std::vector<QueryPair> pairs);

// Form encoding of one query component (space as "+").
std::string queryEscape(std::string_view s);
// Decodes one query component; nullopt on a bad escape.
std::optional<std::string> queryUnescape(std::string_view s);
// Escapes text for use as one path segment ("/" escaped too).
std::string pathEscape(std::string_view s);
// Decodes a path segment; nullopt on a bad escape.
std::optional<std::string> pathUnescape(std::string_view s);

}  // namespace zv::url
