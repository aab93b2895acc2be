// The assistant's routes of the access profiles: save, test, scan, read, active and delete.
// The remote work of a test, scan or read runs between two sections of the mutex, with no lock
// held; the second section loads the store again.

#include <algorithm>
#include <optional>

#include "api/tovak_routes.h"
#include "assistant/tovak_access.h"
#include "assistant/tovak_sites.h"
#include "assistant/tovak_store.h"
#include "base/strfmt.h"
#include "base/utf8.h"

namespace zv::tovak_routes {

namespace {

using Lock = std::lock_guard<std::mutex>;

// Text of the 409 answer when a save would lose the stored secret.
constexpr std::string_view kServerChangedWithoutSecret =
    "access server changed: enter the password or key for the new server";

// The pointer goes into access.Profiles: it is valid only while that vector is neither changed nor
// replaced. Returns nullptr for an unknown id.
TovakAccessProfile* findProfile(TovakAccessState& access, const std::string& id) {
  for (TovakAccessProfile& p : access.Profiles) {
    if (p.ID == id) return &p;
  }
  return nullptr;
}

// Lets the access routes answer even when the task store fails to load: the answer then shows no
// tasks, and only errors of the access store fail the request.
TovakState tasksOrEmpty(Result<TovakState>& tasks) { return tasks.ok() ? tasks.value : TovakState{}; }

// The first section of a scan or read: both stores and a copy of the profile named by id.
struct ProfileSnapshot {
  Result<TovakState> tasks;
  Result<TovakAccessState> access;
  std::optional<TovakAccessProfile> profile;
};

// The profile is copied so that the remote work can use it after the lock is gone. It stays empty
// both when the store fails to load and when the id is unknown; callers check access first to tell
// 500 from 404.
ProfileSnapshot snapshotProfile(const std::string& id) {
  ProfileSnapshot out;
  Lock lk(assistantMutex());
  out.tasks = loadTovakState();
  out.access = loadTovakAccessState();
  if (out.access.ok()) {
    if (TovakAccessProfile* p = findProfile(out.access.value, id)) out.profile = *p;
  }
  return out;
}

// The second section of a test, scan or read: the access store loaded again into `access` (for
// the answer) and, when the profile is still there, update(store, profile) applied and saved.
template <class Update>
Error updateStoredProfile(Result<TovakAccessState>& access, const std::string& id, Update&& update) {
  Lock lk(assistantMutex());
  // A fresh load keeps what other requests saved during the remote work; writing back the first
  // section's copy would undo it.
  access = loadTovakAccessState();
  if (!access.ok()) return access.err;
  TovakAccessProfile* stored = findProfile(access.value, id);
  // A profile deleted meanwhile, or never saved, is no error: nothing is written, and the caller
  // still answers with its outcome.
  if (!stored) return {};
  update(access.value, *stored);
  return saveTovakAccessState(access.value);
}

}  // namespace

void handleAccessSave(http::ResponseWriter& w, http::Request&, const Body& body) {
  const bool makeActive = body.flag("active");
  TovakAccessProfile posted = normalizeTovakAccessProfile(body.profile());
  // A "wordpress" profile is reached by its site URL and any other kind by its host, so only the
  // matching field is required.
  const bool hasTarget = posted.Kind == "wordpress" ? !posted.SiteURL.empty() : !posted.Host.empty();
  if (posted.Username.empty() || !hasTarget) return http::writeError(w, 400, "access host/url and username required");
  Result<TovakState> tasks;
  Result<TovakAccessState> access;
  Error err;
  bool dropsSecret = false;
  {
    Lock lk(assistantMutex());
    tasks = loadTovakState();
    access = loadTovakAccessState();
    if (!access.ok()) {
      err = access.err;
    } else if (tovakSaveDropsStoredSecret(access.value, posted)) {
      // A stored password goes only to the server it was given for; saving the profile as
      // moved would lose it without a word, so the user is asked for the new server's.
      dropsSecret = true;
    } else {
      // posted is moved from here, so the check for a dropped secret has to come before the merge.
      mergeTovakAccessProfile(access.value, std::move(posted), makeActive);
      err = saveTovakAccessState(access.value);
    }
  }
  // Answers are written after the lock's block has ended, so a slow client does not hold the
  // mutex.
  if (dropsSecret) return http::writeError(w, 409, kServerChangedWithoutSecret);
  if (err) return http::writeError(w, 500, err.text());
  answerState(w, tasksOrEmpty(tasks), access.value);
}

void handleAccessTest(http::ResponseWriter& w, http::Request&, const Body& body) {
  const std::string id = body.text("id");
  // With no "id" the posted profile itself is tested, so settings can be tried before they are
  // saved.
  TovakAccessProfile chosen = normalizeTovakAccessProfile(body.profile());
  Result<TovakState> tasks;
  Result<TovakAccessState> access;
  {
    Lock lk(assistantMutex());
    tasks = loadTovakState();
    access = loadTovakAccessState();
    if (access.ok()) {
      if (!id.empty()) {
        // A known id replaces the posted profile completely, stored secret included.
        if (TovakAccessProfile* stored = findProfile(access.value, id)) chosen = *stored;
      } else if (chosen.Secret == kTovakSecretMask) {
        // The stored secret only goes to the server it was saved for.
        TovakAccessProfile* stored = findProfile(access.value, chosen.ID);
        // The client sends the mask when the user did not retype the secret. Same endpoint as the
        // stored profile: the stored secret is put back. Another endpoint, or no stored profile
        // with that ID: the secret becomes empty, so the mask itself is not tried as a password.
        chosen.Secret = stored && tovakSameEndpoint(chosen, *stored) ? stored->Secret : std::string();
      }
    }
  }
  if (!access.ok()) return http::writeError(w, 500, access.err.text());

  // Runs on the local copy with the mutex released, since it may wait for a remote server.
  const TovakTestOutcome outcome = testTovakAccessProfile(chosen);

  // A failed test is a normal result: it is stored on the profile and answered with "test_ok"
  // false. Only a failing store gives 500.
  Error err = updateStoredProfile(access, chosen.ID, [&](TovakAccessState&, TovakAccessProfile& stored) {
    stored.Status = outcome.ok ? "ok" : "error";
    stored.LastTestAt = tovakNow();
    stored.LastTestMessage = outcome.message;
  });
  if (err) return http::writeError(w, 500, err.text());
  answerState(w, tasksOrEmpty(tasks), access.value,
              {boolKey("test_ok", outcome.ok), textKey("test_message", outcome.message)});
}

void handleAccessScan(http::ResponseWriter& w, http::Request&, const Body& body) {
  const std::string id = body.text("id");
  // These names refer to the parts of one snapshot; access is overwritten by the second section,
  // so the answer shows the state after the update.
  auto [tasks, access, profile] = snapshotProfile(id);
  if (!access.ok()) return http::writeError(w, 500, access.err.text());
  if (!profile) return http::writeError(w, 404, "access profile not found");

  // A missing "max_depth" or "max_items" arrives as 0.
  Result<std::vector<TovakFileEntry>> scan =
      scanTovakAccessProfile(static_cast<int>(body.number("max_depth")), static_cast<int>(body.number("max_items")), *profile);
  const std::string message =
      scan.ok() ? strf("Структура просканирована: %zu элементов", scan.value.size()) : scan.err.text();

  Error err = updateStoredProfile(access, id, [&](TovakAccessState&, TovakAccessProfile& stored) {
    stored.LastScanAt = tovakNow();
    // A failed scan empties the stored tree, so an old listing is not shown beside the "error"
    // status.
    stored.Tree = scan.ok() ? scan.value : std::vector<TovakFileEntry>{};
    stored.Status = scan.ok() ? "ok" : "error";
    stored.LastTestMessage = message;
  });
  if (err) return http::writeError(w, 500, err.text());
  answerState(w, tasksOrEmpty(tasks), access.value, {boolKey("scan_ok", scan.ok()), textKey("scan_message", message)});
}

void handleAccessRead(http::ResponseWriter& w, http::Request&, const Body& body) {
  const std::string id = body.text("id");
  auto [tasks, access, profile] = snapshotProfile(id);
  if (!access.ok()) return http::writeError(w, 500, access.err.text());
  if (!profile) return http::writeError(w, 404, "access profile not found");

  Result<std::optional<TovakFilePreview>> read = readTovakAccessFile(body.text("path"), *profile);

  // Three outcomes: a preview updates the selected file and the profile, an error updates only the
  // profile's status and message, and success without a preview changes neither.
  Error err = updateStoredProfile(access, id, [&](TovakAccessState& st, TovakAccessProfile& stored) {
    if (read.ok() && read.value) {
      const TovakFilePreview& pv = *read.value;
      st.SelectedFile = pv;
      // The pending diff survives only if it belongs to the file just read. With a diff for
      // "a.php", reading "b.php" of the same profile drops it, while reading "a.php" again keeps
      // it.
      if (st.ProposedDiff && (st.ProposedDiff->ProfileID != pv.ProfileID || st.ProposedDiff->FilePath != pv.Path)) {
        st.ProposedDiff.reset();
      }
      stored.Status = "ok";
      stored.LastTestMessage = pv.Summary;
    } else if (!read.ok()) {
      stored.Status = "error";
      stored.LastTestMessage = read.err.text();
    }
  });
  if (err) return http::writeError(w, 500, err.text());
  // "read_message" is left out when the read succeeded without a preview.
  std::vector<json::KeyWriter> keys = {boolKey("read_ok", read.ok())};
  if (!read.ok()) {
    keys.push_back(textKey("read_message", read.err.text()));
  } else if (read.value) {
    keys.push_back(textKey("read_message", read.value->Summary));
  }
  answerState(w, tasksOrEmpty(tasks), access.value, keys);
}

void handleAccessActive(http::ResponseWriter& w, http::Request&, const Body& body) {
  const std::string id = body.text("id");
  Result<TovakState> tasks;
  Result<TovakAccessState> access;
  Error err;
  {
    Lock lk(assistantMutex());
    tasks = loadTovakState();
    access = loadTovakAccessState();
    if (!access.ok()) {
      err = access.err;
    } else if (!tovakAccessExists(access.value.Profiles, id)) {
      // The lookup comes before any change, so an unknown id leaves the stored active profile as
      // it was.
      err = Error::New("access profile not found");
    } else {
      TovakAccessState& st = access.value;
      st.ActiveID = id;
      // The selected file, the diff and the last apply must belong to the active profile, so those
      // of another one are dropped. Choosing the already active profile keeps them.
      if (st.SelectedFile && st.SelectedFile->ProfileID != id) st.SelectedFile.reset();
      if (st.ProposedDiff && st.ProposedDiff->ProfileID != id) st.ProposedDiff.reset();
      if (st.LastApply && st.LastApply->ProfileID != id) st.LastApply.reset();
      err = saveTovakAccessState(st);
    }
  }
  if (err) return http::writeError(w, 400, err.text());
  answerState(w, tasksOrEmpty(tasks), access.value);
}

void handleAccessDelete(http::ResponseWriter& w, http::Request&, const Body& body) {
  const std::string id = body.text("id");
  Result<TovakState> tasks;
  Result<TovakAccessState> access;
  Error err;
  {
    Lock lk(assistantMutex());
    tasks = loadTovakState();
    access = loadTovakAccessState();
    if (!access.ok()) {
      err = access.err;
    } else {
      TovakAccessState& st = access.value;
      // An unknown id erases nothing and still answers with success, so a repeated delete does no
      // harm.
      std::erase_if(st.Profiles, [&](const TovakAccessProfile& p) { return p.ID == id; });
      if (st.SelectedFile && st.SelectedFile->ProfileID == id) st.SelectedFile.reset();
      if (st.ProposedDiff && st.ProposedDiff->ProfileID == id) st.ProposedDiff.reset();
      if (st.LastApply && st.LastApply->ProfileID == id) st.LastApply.reset();
      // Has to follow the erase, so that the front is a remaining profile. With profiles a, b, c
      // and b active, deleting b makes a active; deleting the last profile leaves the id empty.
      if (st.ActiveID == id) st.ActiveID = st.Profiles.empty() ? std::string() : st.Profiles.front().ID;
      err = saveTovakAccessState(st);
    }
  }
  if (err) return http::writeError(w, 500, err.text());
  answerState(w, tasksOrEmpty(tasks), access.value);
}

}  // namespace zv::tovak_routes
