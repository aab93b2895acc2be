/*
 * Ties tasks, messages and access profiles to one audited site by reducing each address to a
 * comparable host key. Filtering, clearing and the choice of the active profile compare these
 * keys, while saving a profile goes by its id and by whether two profiles reach the same endpoint.
 * Only currentAuditBaseURL reads the application state; the other functions work on the state they
 * are given. tovakAPIStateForBaseURL joins the site's view, the masked profiles and the active id
 * into one answer, which the JSON writers at the end put out with sorted keys.
 */
#include "assistant/tovak_sites.h"

#include <algorithm>
#include <functional>

#include <unordered_set>

#include "assistant/tovak_store.h"
#include "assistant/tovak_types_json.h"
#include "base/json.h"
#include "base/url.h"
#include "base/utf8.h"
#include "state/state.h"

namespace zv {

namespace {

std::string withoutTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

constexpr std::string_view kLegacyStatusPrefix = "Статус задачи изменён:";

}  // namespace

std::string normalizeTovakSiteURL(std::string_view text) {
  std::string s = utf8::trim(text);
  if (s.empty()) return s;
  if (s.find("://") == std::string::npos) s = "https://" + s;
  std::optional<url::URL> u = url::parse(s);
  if (!u || u->Host.empty()) return withoutTrailingSlashes(s);
  u->Path = withoutTrailingSlashes(u->Path);
  // Both forms of the path lose their slashes, so they still describe the same path when the URL
  // is written out.
  u->RawPath = withoutTrailingSlashes(u->RawPath);
  u->Fragment.clear();
  u->RawFragment.clear();
  return withoutTrailingSlashes(u->str());
}

std::string tovakSiteKey(std::string_view siteURL) {
  const std::string n = normalizeTovakSiteURL(siteURL);
  if (n.empty()) return n;
  std::optional<url::URL> u = url::parse(n);
  if (!u || u->hostname().empty()) return utf8::toLower(withoutTrailingSlashes(n));
  std::string host = utf8::toLower(u->hostname());
  if (host.starts_with("www.")) host.erase(0, 4);
  const std::string port = u->port();
  if (!port.empty()) host += ":" + port;
  return host;
}

std::string tovakTaskSiteKey(const TovakTask& task) {
  // The task's URL is consulted only when its base URL gives no key; a base URL on another host
  // wins over it.
  std::string key = tovakSiteKey(task.BaseURL);
  if (key.empty()) key = tovakSiteKey(task.URL);
  return key;
}

std::string currentAuditBaseURL() {
  // The choice is made inside one read callback, so both candidates come from the same moment of
  // the state.
  return appState().read([](const AppState::Fields& f) {
    return f.siteInfo.BaseURL.empty() ? f.baseURL : f.siteInfo.BaseURL;
  });
}

bool tovakAccessExists(const std::vector<TovakAccessProfile>& profiles, std::string_view id) {
  // A blank id is refused first, so it cannot match a profile stored with an empty id.
  if (utf8::isBlank(id)) return false;
  for (const TovakAccessProfile& p : profiles) {
    if (p.ID == id) return true;
  }
  return false;
}

bool tovakAccessMatchesBaseURL(std::string_view baseURL, const TovakAccessProfile& profile) {
  const std::string key = tovakSiteKey(profile.SiteURL);
  // Two blank addresses both have the key "", and without the first test they would count as the
  // same site.
  return !key.empty() && key == tovakSiteKey(baseURL);
}

std::string tovakActiveAccessIDForBaseURL(const TovakAccessState& access, std::string_view baseURL) {
  // The whole list is searched for the stored active id before the second loop settles for list
  // order. With profiles A and B on the site and B active, a single pass would return A.
  for (const TovakAccessProfile& p : access.Profiles) {
    if (!access.ActiveID.empty() && p.ID == access.ActiveID && tovakAccessMatchesBaseURL(baseURL, p)) return p.ID;
  }
  for (const TovakAccessProfile& p : access.Profiles) {
    if (tovakAccessMatchesBaseURL(baseURL, p)) return p.ID;
  }
  return {};
}

bool isLegacyTovakStatusMessage(const TovakMessage& m) {
  // Both sides are lower-cased, so the prefix matches in any letter case; its lowered form is
  // built once.
  static const std::string prefix = utf8::toLower(kLegacyStatusPrefix);
  return utf8::toLower(utf8::trimSpace(m.Text)).starts_with(prefix);
}

TovakState tovakStateForBaseURL(const TovakState& state, std::string_view baseURL) {
  TovakState out;
  const std::string key = tovakSiteKey(baseURL);
  // Tasks without an address also have the key "", so a blank base URL must stop here or it would
  // select them.
  if (key.empty()) return out;
  // Tasks are filtered first because a message is matched only through the id of its task.
  std::unordered_set<std::string> ids;
  for (const TovakTask& t : state.Tasks) {
    if (tovakTaskSiteKey(t) != key) continue;
    out.Tasks.push_back(t);
    ids.insert(t.ID);
  }
  for (const TovakMessage& m : state.Messages) {
    if (ids.contains(m.TaskID) && !isLegacyTovakStatusMessage(m)) out.Messages.push_back(m);
  }
  return out;
}

TovakState clearTovakStateForBaseURL(const TovakState& state, std::string_view baseURL) {
  const std::string key = tovakSiteKey(baseURL);
  // A blank base URL clears nothing. Without this return, the tasks that have no address would be
  // removed.
  if (key.empty()) return state;
  TovakState out;
  std::unordered_set<std::string> kept;
  for (const TovakTask& t : state.Tasks) {
    if (tovakTaskSiteKey(t) == key) continue;
    out.Tasks.push_back(t);
    kept.insert(t.ID);
  }
  for (const TovakMessage& m : state.Messages) {
    // Legacy status lines of kept tasks stay in the store here; only the per-site view hides them.
    if (kept.contains(m.TaskID)) out.Messages.push_back(m);
  }
  return out;
}

std::vector<TovakAccessProfile> maskTovakAccessProfiles(const std::vector<TovakAccessProfile>& profiles) {
  std::vector<TovakAccessProfile> out = profiles;
  for (TovakAccessProfile& p : out) {
    // The flags are taken from the secrets, so they must be set before the fields are cleared. A
    // value of blanks only counts as not configured.
    p.SecretConfigured = !utf8::isBlank(p.Secret);
    p.KeyConfigured = !utf8::isBlank(p.PrivateKey);
    p.Secret.clear();
    p.PrivateKey.clear();
    p.Passphrase.clear();
  }
  return out;
}

bool tovakSameEndpoint(const TovakAccessProfile& a, const TovakAccessProfile& b) {
  if (a.Kind != b.Kind || a.Username != b.Username) return false;
  // Site URLs are compared as exact text, so both profiles must have been normalised in the same
  // way beforehand.
  if (a.Kind == "wordpress") return a.SiteURL == b.SiteURL;
  // Host names differ only in ASCII case when they are equal here: "Web1" and "web1" are one
  // server. User names above are case-sensitive.
  return utf8::asciiLower(a.Host) == utf8::asciiLower(b.Host) && a.Port == b.Port;
}

namespace {
// An empty field and the mask both mean that nothing new was typed.
bool postsNewSecret(const std::string& posted) { return !posted.empty() && posted != kTovakSecretMask; }
}  // namespace

// Ask this before mergeTovakAccessProfile, which overwrites the stored profile that the answer
// depends on.
bool tovakSaveDropsStoredSecret(const TovakAccessState& access, const TovakAccessProfile& posted) {
  for (const TovakAccessProfile& stored : access.Profiles) {
    if (stored.ID != posted.ID) continue;
    const TovakAccessProfile before = normalizeTovakAccessProfile(stored);
    if (before.Secret.empty() && before.PrivateKey.empty()) return false;
    if (tovakSameEndpoint(posted, before)) return false;
    // One new credential of either sort is enough for the save to go through; a new passphrase
    // alone does not count.
    return !postsNewSecret(posted.Secret) && !postsNewSecret(posted.PrivateKey);
  }
  return false;
}

TovakAccessProfile mergeTovakAccessProfile(TovakAccessState& access, TovakAccessProfile posted, bool makeActive) {
  TovakAccessProfile p = normalizeTovakAccessProfile(std::move(posted));
  bool found = false;
  for (TovakAccessProfile& stored : access.Profiles) {
    if (stored.ID != p.ID) continue;
    found = true;
    // A stored secret stays with the server it was given for: a profile moved to another host,
    // port, user or kind gets no stored secret, so no page script can send one elsewhere.
    const bool sameEndpoint = tovakSameEndpoint(p, normalizeTovakAccessProfile(stored));
    // Each field is decided by itself, so a new password can be posted while the stored key stays.
    // On another endpoint the mask turns into an empty string, and so the mask itself is never
    // stored as a secret.
    auto keep = [sameEndpoint](std::string& postedValue, const std::string& storedValue) {
      if (!postsNewSecret(postedValue)) postedValue = sameEndpoint ? storedValue : std::string();
    };
    keep(p.Secret, stored.Secret);
    keep(p.PrivateKey, stored.PrivateKey);
    keep(p.Passphrase, stored.Passphrase);
    // Tree and scan time travel together, since the time describes that tree.
    if (p.Tree.empty()) {
      p.Tree = stored.Tree;
      p.LastScanAt = stored.LastScanAt;
    }
    p.CreatedAt = stored.CreatedAt;
    p.UpdatedAt = tovakNow();
    // The entry is replaced in place, so its position in the list does not change.
    stored = p;
    break;
  }
  // The front position matters: tovakActiveAccessIDForBaseURL falls back to the first profile of a
  // site, which is then the newest one.
  if (!found) access.Profiles.insert(access.Profiles.begin(), p);
  if (makeActive || access.ActiveID.empty()) access.ActiveID = p.ID;
  return p;
}

TovakAPIState tovakAPIStateForBaseURL(const TovakState& state, const TovakAccessState& access,
                                      std::string_view baseURL) {
  TovakAPIState out;
  out.site = tovakStateForBaseURL(state, baseURL);
  out.accessProfiles = maskTovakAccessProfiles(access.Profiles);
  out.activeAccessID = tovakActiveAccessIDForBaseURL(access, baseURL);
  // The file, diff and apply result are each passed on only when they belong to the active
  // profile, so work done through another profile does not show up under this site.
  if (!out.activeAccessID.empty()) {
    if (access.SelectedFile && access.SelectedFile->ProfileID == out.activeAccessID) out.selectedFile = access.SelectedFile;
    if (access.ProposedDiff && access.ProposedDiff->ProfileID == out.activeAccessID) out.proposedDiff = access.ProposedDiff;
    if (access.LastApply && access.LastApply->ProfileID == out.activeAccessID) out.lastApply = access.LastApply;
  }
  out.file = tovakStorePath();
  out.accessFile = tovakAccessStorePath();
  out.contextBaseURL = std::string(baseURL);
  out.hasCurrentAudit = !tovakSiteKey(baseURL).empty();
  return out;
}

TovakAPIState tovakAPIState(const TovakState& state, const TovakAccessState& access) {
  return tovakAPIStateForBaseURL(state, access, currentAuditBaseURL());
}

}  // namespace zv

namespace zv::json {

namespace {
template <class T>
void optionalValue(Writer& w, const std::optional<T>& v) {
  if (v) {
    write(w, *v);
  } else {
    w.null();
  }
}
// Used for tasks and messages, which appear as null when there are none; the access profiles are
// written without this step.
template <class T>
void listOrNull(Writer& w, const std::vector<T>& list) {
  if (list.empty()) {
    w.null();
    return;
  }
  write(w, list);
}
}  // namespace

void write(Writer& w, const TovakAPIState& v) { writeWithKeys(w, v, {}); }

void writeWithKeys(Writer& w, const TovakAPIState& v, const std::vector<KeyWriter>& extra) {
  // The writers hold references to the answer and must run before this function returns, which the
  // loop below does.
  std::vector<KeyWriter> keys = {
      {"access_file", [&](Writer& o) { o.value(v.accessFile); }},
      {"access_profiles", [&](Writer& o) { write(o, v.accessProfiles); }},
      {"active_access_id", [&](Writer& o) { o.value(v.activeAccessID); }},
      {"context_base_url", [&](Writer& o) { o.value(v.contextBaseURL); }},
      {"file", [&](Writer& o) { o.value(v.file); }},
      {"has_current_audit", [&](Writer& o) { o.value(v.hasCurrentAudit); }},
      {"last_apply", [&](Writer& o) { optionalValue(o, v.lastApply); }},
      {"messages", [&](Writer& o) { listOrNull(o, v.site.Messages); }},
      {"ok", [](Writer& o) { o.value(true); }},
      {"proposed_diff", [&](Writer& o) { optionalValue(o, v.proposedDiff); }},
      {"selected_file", [&](Writer& o) { optionalValue(o, v.selectedFile); }},
      {"tasks", [&](Writer& o) { listOrNull(o, v.site.Tasks); }},
  };
  keys.insert(keys.end(), extra.begin(), extra.end());
  // Sorting does not merge equal names: an extra key that repeats a built-in one would be written
  // a second time after it, so routes need names of their own.
  std::stable_sort(keys.begin(), keys.end(), [](const KeyWriter& a, const KeyWriter& b) { return a.first < b.first; });
  w.beginObject();
  for (const KeyWriter& k : keys) {
    w.key(k.first);
    k.second(w);
  }
  w.endObject();
}

}  // namespace zv::json
