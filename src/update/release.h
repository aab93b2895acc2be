#pragma once
// The release check against the maker's service server and the comparison of version texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace zv {

// The release record: the server's answer to the release check and the answer of the local
// "version" route. Written with every key, in this order.
struct ReleaseInfo {
  bool ok = false;
  std::string version = "5.1.2";
  std::string latest_version;
  std::string download_url;
  std::string sha256;
  std::string platform = "linux-amd64";  // carried, never read
  bool available = false;
  int64_t size_bytes = 0;
  std::string changelog;
  std::string current = "5.1.2";
  bool update_available = false;
  std::string message = "Не удалось проверить обновления.";
};

namespace json {
void write(Writer& w, const ReleaseInfo& r);
}

// Decodes one JSON value from the start of text over the record (what follows the value is not
// looked at): keys the text omits, and keys that are null, keep their values; a value that is
// not whole, a top-level value that is no object or null, or a key of the wrong type is an
// error (the keys of the right type are still taken).
Error decodeReleaseAnswer(std::string_view text, ReleaseInfo& into);

// Asks the service server for the newest release. Never fails: the verdict is in `ok` and
// `message`; a failed check always has `ok` and `update_available` false.
ReleaseInfo checkReleaseVersion();

// 1 when a is the newer version, -1 when b is, 0 when they are equal. Fields are split at "-",
// ".", "_", "v" and "V"; each counts by the value of its leading digits ("12b" is 12, "rc1" 0);
// a missing field counts as 0.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace zv
