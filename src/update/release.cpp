/*
 * Asks the service server for the newest release and turns whatever comes back, be it a sending
 * error, a bad status, an unreadable body or a full record, into one ReleaseInfo.
 * checkReleaseVersion fetches the JSON and has decodeReleaseAnswer lay it over a record that
 * already holds defaults. It then replaces the server's own verdict fields with ones worked out
 * here, using compareVersions for the version texts. The write overload turns the same record back
 * into JSON. Calls share no state.
 */
#include "update/release.h"

#include <limits>
#include <vector>

#include "base/strfmt.h"
#include "base/url.h"
#include "base/utf8.h"
#include "crawler/service_client.h"
#include "state/service_bases.h"
#include "state/version.h"

namespace zv {

namespace {

constexpr std::chrono::seconds kCheckTimeout{12};
constexpr int64_t kAnswerLimit = 1 << 20;  // the release answer is read up to 1 MiB

const char* kDecodeFailed = "Не удалось разобрать ответ сервера обновлений.";

Error typeError(std::string_view key, const char* want, const nlohmann::json& got) {
  return Error::New(strf("release answer: %s in key %.*s, %s expected", got.type_name(),
                         static_cast<int>(key.size()), key.data(), want));
}

// Takes one member of the answer when it has the field's type; null keeps the field.
void take(const nlohmann::json& doc, std::string_view key, std::string& field, Error& first) {
  // An absent key and a null one both leave the field as it was, so defaults survive. A wrong type
  // is stored in first only when no earlier member failed, and the caller goes on to the next key
  // either way.
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return;
  if (!it->is_string()) {
    if (!first) first = typeError(key, "string", *it);
    return;
  }
  field = it->get_ref<const std::string&>();
}

void take(const nlohmann::json& doc, std::string_view key, bool& field, Error& first) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return;
  if (!it->is_boolean()) {
    if (!first) first = typeError(key, "bool", *it);
    return;
  }
  field = it->get<bool>();
}

void take(const nlohmann::json& doc, std::string_view key, int64_t& field, Error& first) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return;
  // is_number_integer is true for unsigned values as well, so they are kept out here and
  // range-checked below: 9223372036854775807 is taken, 9223372036854775808 becomes a type error
  // instead of wrapping to a negative number. A floating-point value matches neither branch.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    field = it->get<int64_t>();
    return;
  }
  if (it->is_number_unsigned() && it->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    field = static_cast<int64_t>(it->get<uint64_t>());
    return;
  }
  if (!first) first = typeError(key, "int64", *it);
}

// The number a version field stands for: the value of its leading ASCII digits.
uint64_t fieldNumber(std::string_view f) {
  uint64_t n = 0;
  for (char c : f) {
    if (c < '0' || c > '9') break;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Saturates instead of wrapping. (max - d) / 10 is the largest n for which n * 10 + d still
    // fits: with n = 1844674407370955161, d = 5 gives exactly the maximum, while d = 6 lowers the
    // bound to 1844674407370955160 and pins the result. Once pinned, n stays at the maximum for
    // the remaining digits.
    n = n > (std::numeric_limits<uint64_t>::max() - d) / 10 ? std::numeric_limits<uint64_t>::max() : n * 10 + d;
  }
  return n;
}

std::vector<uint64_t> versionNumbers(std::string_view s) {
  std::vector<uint64_t> out;
  size_t start = 0;
  // Runs one step past the end so that the last field is closed by the same code as the others.
  // Empty fields are skipped, not counted as 0: "v5.1.2" gives 5, 1, 2 although "v" leaves an
  // empty field before it.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != '-' && s[i] != '.' && s[i] != '_' && s[i] != 'v' && s[i] != 'V') continue;
    std::string_view f = utf8::trimSpace(s.substr(start, i - start));
    if (!f.empty()) out.push_back(fieldNumber(f));
    start = i + 1;
  }
  return out;
}

}  // namespace

namespace json {
void write(Writer& w, const ReleaseInfo& r) {
  w.beginObject();
  w.field("ok", r.ok);
  w.field("version", r.version);
  w.field("latest_version", r.latest_version);
  w.field("download_url", r.download_url);
  w.field("sha256", r.sha256);
  w.field("platform", r.platform);
  w.field("available", r.available);
  w.field("size_bytes", r.size_bytes);
  w.field("changelog", r.changelog);
  w.field("current", r.current);
  w.field("update_available", r.update_available);
  w.field("message", r.message);
  w.endObject();
}
}  // namespace json

Error decodeReleaseAnswer(std::string_view text, ReleaseInfo& into) {
  nlohmann::json doc;
  json::Reader reader(text);
  reader.readValue(doc);
  if (reader.failed()) return reader.finish();
  // A bare null counts as an answer without keys: no error, and the record stays untouched.
  if (doc.is_null()) return {};
  if (!doc.is_object()) return Error::New(strf("release answer: %s instead of an object", doc.type_name()));
  Error first;
  // The order of these calls, not the order of keys in the text, decides which type error is
  // returned.
  take(doc, "ok", into.ok, first);
  take(doc, "version", into.version, first);
  take(doc, "latest_version", into.latest_version, first);
  take(doc, "download_url", into.download_url, first);
  take(doc, "sha256", into.sha256, first);
  take(doc, "platform", into.platform, first);
  take(doc, "available", into.available, first);
  take(doc, "size_bytes", into.size_bytes, first);
  take(doc, "changelog", into.changelog, first);
  take(doc, "current", into.current, first);
  take(doc, "update_available", into.update_available, first);
  take(doc, "message", into.message, first);
  return first;
}

ReleaseInfo checkReleaseVersion() {
  ReleaseInfo info;
  const std::string address = serviceBaseURL() + "/api/version";
  if (!url::parse(address)) {
    info.message = strf("parse %s: invalid URL", quote(address).c_str());
    return info;
  }
  HTTPClient client = buildServiceServerClient(kCheckTimeout);
  HTTPRequest req;
  req.url = address;
  req.bodyLimit = kAnswerLimit;
  Result<HTTPResponse> got = client.send(req);
  if (got.err) {
    info.message = "Сервер обновлений недоступен: " + got.err.text();
    return info;
  }
  const HTTPResponse& resp = got.value;
  if (resp.status != 200) {
    info.message = strf("Сервер обновлений вернул HTTP %lld", static_cast<long long>(resp.status));
    return info;
  }
  // A body that broke off before the value was whole fails to decode like a cut one.
  Error decodeErr = decodeReleaseAnswer(resp.body, info);
  if (decodeErr) {
    // Decoding may have stored some of the server's values before it failed, ok and
    // update_available among them, so the verdict fields are set again here.
    info.ok = false;
    info.update_available = false;
    info.current = kAppVersion;
    info.message = kDecodeFailed;
    return info;
  }
  // Must come before the comparison: an answer with only "version" is judged by that value.
  if (info.latest_version.empty()) info.latest_version = info.version;
  info.current = kAppVersion;
  if (!info.available) {
    info.ok = false;
    info.update_available = false;
    info.message = "Новая сборка ещё не загружена на сервер обновлений.";
    return info;
  }
  info.ok = true;
  // The server's own update_available is overwritten; the two version texts alone decide.
  info.update_available = compareVersions(info.latest_version, kAppVersion) > 0;
  info.message = info.update_available ? "Доступна новая версия " + info.latest_version + "."
                                       : std::string("Установлена актуальная версия 5.1.2.");
  return info;
}

int compareVersions(std::string_view a, std::string_view b) {
  std::vector<uint64_t> x = versionNumbers(a), y = versionNumbers(b);
  size_t n = std::max(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    // The shorter list is padded with zeros, so "5.1" equals "5.1.0". Numbers are compared, not
    // text: "5.10" is newer than "5.9".
    uint64_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p > q ? 1 : -1;
  }
  return 0;
}

}  // namespace zv
