#pragma once
// Site scoping of the assistant: which tasks, messages and access profiles belong to the audit
// that is open, the masking and merging of access profiles, and the state answer every
// assistant route returns.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/tovak_types.h"

namespace zv {

// Trimmed; "https://" put in front when there is no "://"; trailing "/" of the path and the
// fragment removed, the URL written out again and trailing "/" removed.
std::string normalizeTovakSiteURL(std::string_view text);
// The lower-cased host without a leading "www." plus ":" and the port when one is named; for a
// text without host, the normalised text without trailing "/", lower-cased; "" for blank text.
std::string tovakSiteKey(std::string_view siteURL);
// The site key of the task's base URL, else of its URL.
std::string tovakTaskSiteKey(const TovakTask& task);

// The base URL of the audit that is open (site information first, then the crawl's), or "".
// Takes the application state's read lock for the read only.
std::string currentAuditBaseURL();

bool tovakAccessExists(const std::vector<TovakAccessProfile>& profiles, std::string_view id);
bool tovakAccessMatchesBaseURL(std::string_view baseURL, const TovakAccessProfile& profile);
// The active access id for the site of baseURL: the stored active id when that profile exists
// and belongs to the site, else the first profile of the site, else "".
std::string tovakActiveAccessIDForBaseURL(const TovakAccessState& access, std::string_view baseURL);

bool isLegacyTovakStatusMessage(const TovakMessage& m);
// The tasks of the site of baseURL and their messages (legacy status lines left out).
TovakState tovakStateForBaseURL(const TovakState& state, std::string_view baseURL);
// The store without the site's tasks and without every message that has no kept task.
TovakState clearTovakStateForBaseURL(const TovakState& state, std::string_view baseURL);

// Copies without secret, private key and passphrase, with the two "configured" flags set.
std::vector<TovakAccessProfile> maskTovakAccessProfiles(const std::vector<TovakAccessProfile>& profiles);

// The mask the page shows (and may post back) in place of a configured secret or key.
inline constexpr std::string_view kTovakSecretMask = "********";

// Both profiles (normalised) reach the same server as the same user: kind, host, port and user
// name, or for "wordpress" site URL and user name, are equal.
bool tovakSameEndpoint(const TovakAccessProfile& a, const TovakAccessProfile& b);

// True when saving the posted profile (normalised) would silently lose a stored password or
// key: the stored profile of its id has one, the posted profile reaches another server
// (tovakSameEndpoint), and it brings neither a new password nor a new key (empty or the mask).
bool tovakSaveDropsStoredSecret(const TovakAccessState& access, const TovakAccessProfile& posted);

// Merges a posted profile (normalised here) into the store: a stored profile of the same id
// keeps its secrets where the posted ones are empty or the mask, its tree and scan time where
// the posted tree is empty, and its creation time; otherwise the profile goes in front. The
// profile becomes active when asked or when no profile is active. Returns the merged profile.
TovakAccessProfile mergeTovakAccessProfile(TovakAccessState& access, TovakAccessProfile posted, bool makeActive);

// The state answer of every assistant route (12 keys, byte order).
struct TovakAPIState {
  TovakState site;  // the per-site view
  std::vector<TovakAccessProfile> accessProfiles;  // every profile, masked
  std::string activeAccessID;
  std::optional<TovakFilePreview> selectedFile;
  std::optional<TovakProposedDiff> proposedDiff;
  std::optional<TovakApplyResult> lastApply;
  std::string file;
  std::string accessFile;
  std::string contextBaseURL;
  bool hasCurrentAudit = false;
};
TovakAPIState tovakAPIState(const TovakState& state, const TovakAccessState& access);
// The same for a given base URL (tovakAPIState passes currentAuditBaseURL()).
TovakAPIState tovakAPIStateForBaseURL(const TovakState& state, const TovakAccessState& access,
                                      std::string_view baseURL);

}  // namespace zv

namespace zv::json {
class Writer;
void write(Writer& w, const TovakAPIState& v);
// The state answer with a route's own keys merged in byte order.
using KeyWriter = std::pair<std::string, std::function<void(Writer&)>>;
void writeWithKeys(Writer& w, const TovakAPIState& v, const std::vector<KeyWriter>& extra);
}  // namespace zv::json
