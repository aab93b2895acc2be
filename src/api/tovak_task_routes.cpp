// The assistant's routes of tasks, the conversation and the proposed diff.

#include <atomic>
#include <functional>
#include <optional>

#include "api/answers.h"
#include "api/tovak_routes.h"
#include "assistant/proposed_diff.h"
#include "assistant/tovak_apply.h"
#include "assistant/tovak_service.h"
#include "assistant/tovak_sites.h"
#include "assistant/tovak_store.h"
#include "assistant/tovak_tasks.h"
#include "assistant/tovak_types_json.h"
#include "base/strfmt.h"
#include "base/utf8.h"
#include "state/service_bases.h"

namespace zv::tovak_routes {

namespace {

using Lock = std::lock_guard<std::mutex>;

const TovakServiceBase& serviceBase() {
  // Keeps the function, not its result, so the address is looked up when a service request asks
  // for it.
  static const TovakServiceBase base = [] { return serviceBaseURL(); };
  return base;
}

// Fills the gaps in the apply messages, so an empty backup path reads as a dash.
std::string orDash(const std::string& s) { return utf8::isBlank(s) ? std::string("—") : s; }

}  // namespace

void handleState(http::ResponseWriter& w, http::Request&, const Body&) {
  Result<TovakState> tasks;
  Result<TovakAccessState> access;
  {
    Lock lk(assistantMutex());
    tasks = loadTovakState();
    access = loadTovakAccessState();
  }
  // Stricter than the other routes: here a task store that fails to load is an error, not an empty
  // list.
  if (!tasks.ok()) return http::writeError(w, 500, tasks.err.text());
  if (!access.ok()) return http::writeError(w, 500, access.err.text());
  answerState(w, tasks.value, access.value);
}

void handleSeed(http::ResponseWriter& w, http::Request&, const Body&) {
  // Collected before the mutex is taken, so building the candidates does not hold up other routes.
  const std::vector<TovakTask> candidates = seedTovakTasksFromAudit(8);
  if (candidates.empty()) {
    // With no candidates neither store is loaded, so this short answer carries no access state.
    writeJSONText(w, R"({"created":0,"messages":[],"ok":true,"tasks":[]})");
    return;
  }
  Result<TovakState> tasks;
  size_t created = 0;
  Error err;
  {
    Lock lk(assistantMutex());
    tasks = loadTovakState();
    if (!tasks.ok()) {
      err = tasks.err;
    } else {
      // Only tasks that were really added get an intro message and count: if 2 of 5 candidates are
      // new, "created" is 2. If none is new, nothing is saved.
      const std::vector<TovakTask> added = appendUniqueTovakTasks(tasks.value, candidates);
      for (const TovakTask& t : added) {
        tasks.value.Messages.push_back(newTovakMessage("agent", t.ID, tovakIntroMessage(t)));
      }
      created = added.size();
      if (!added.empty()) err = saveTovakState(tasks.value);
    }
  }
  if (err) return http::writeError(w, 500, err.text());
  Result<TovakAccessState> access;
  {
    Lock lk(assistantMutex());
    access = loadTovakAccessState();
  }
  if (!access.ok()) return http::writeError(w, 500, access.err.text());
  answerState(w, tasks.value, access.value,
              {{"created", [created](json::Writer& o) { o.value(static_cast<int64_t>(created)); }}});
}

void handleCreate(http::ResponseWriter& w, http::Request&, const Body& body) {
  TovakTask task = normalizeTovakTask(body.task());
  const std::string intro = tovakIntroMessage(task);
  std::string text = intro;
  // Asked before the mutex is taken, so a slow service does not block other routes. A failure does
  // not stop the creation: the task is kept as posted and the intro text gains a note on the
  // failure.
  Result<TovakServiceResponse> svc = requestTovakServiceWithOptions(
      "Подготовь безопасный план исправления для FixTask.", std::nullopt, false, task, serviceBase());
  if (svc.ok()) {
    task = applyTovakServiceResponse(task, svc.value);
    // A blank reply keeps the intro, so the conversation gets no empty message.
    if (!utf8::isBlank(svc.value.Reply)) text = svc.value.Reply;
  } else {
    text = withTovakServiceFailure(std::move(text), svc.err);
  }

  Result<TovakState> tasks;
  TovakTask answered = task;
  bool duplicate = false;
  Error err;
  {
    Lock lk(assistantMutex());
    tasks = loadTovakState();
    if (!tasks.ok()) {
      err = tasks.err;
    } else if (std::optional<TovakTask> found = findTovakTaskByIdentity(tasks.value.Tasks, task)) {
      answered = *found;
      duplicate = true;
    } else {
      // An id already in the store would make two tasks one: the new task gets its own.
      for (const TovakTask& t : tasks.value.Tasks) {
        if (t.ID == task.ID) {
          task.ID = newTovakID("ft");
          break;
        }
      }
      answered = task;
      // New tasks go to the front, while messages are appended in order of time.
      tasks.value.Tasks.insert(tasks.value.Tasks.begin(), task);
      tasks.value.Messages.push_back(newTovakMessage("agent", task.ID, text));
      err = saveTovakState(tasks.value);
    }
  }
  if (err) return http::writeError(w, 500, err.text());
  Result<TovakAccessState> access;
  {
    Lock lk(assistantMutex());
    access = loadTovakAccessState();
  }
  if (!access.ok()) return http::writeError(w, 500, access.err.text());
  answerState(w, tasks.value, access.value,
              {boolKey("duplicate", duplicate),
               {"task", [answered](json::Writer& o) { json::write(o, answered); }}});
}

void handleMessage(http::ResponseWriter& w, http::Request&, const Body& body) {
  const std::string text = utf8::trim(body.text("text"));
  if (text.empty()) return http::writeError(w, 400, "message text required");
  std::string role = body.text("role");
  // A request without a role counts as the user's and so gets an answer.
  if (role.empty()) role = "user";
  const std::string taskID = body.text("task_id");
  const bool includeFile = body.flag("include_selected_file");

  Result<TovakState> tasks;
  Error err;
  {
    // The service call runs inside the mutex: the conversation and the diff it may store are
    // one step.
    Lock lk(assistantMutex());
    tasks = loadTovakState();
    if (!tasks.ok()) {
      err = tasks.err;
    } else {
      TovakState& st = tasks.value;
      // Added before the service call, so the conversation passed to the service already ends with
      // this message.
      st.Messages.push_back(newTovakMessage(role, taskID, text));
      // Messages of any other role are only stored; they get no reply.
      if (role == "user") {
        // A copy for the service call; index remembers where the updated task must be written
        // back.
        std::optional<TovakTask> task;
        size_t index = 0;
        for (size_t i = 0; i < st.Tasks.size(); ++i) {
          if (st.Tasks[i].ID == taskID) {
            task = st.Tasks[i];
            index = i;
            break;
          }
        }
        // The local reply is the fallback. It is replaced by a service reply that is not blank,
        // and it stays the whole answer when no task matches, since the service is then not asked.
        std::string reply = tovakReply(text, task ? &*task : nullptr);
        if (task) {
          Result<TovakServiceResponse> svc =
              requestTovakServiceWithOptions(text, st.Messages, includeFile, *task, serviceBase());
          if (svc.ok()) {
            st.Tasks[index] = applyTovakServiceResponse(*task, svc.value);
            if (!utf8::isBlank(svc.value.Reply)) reply = svc.value.Reply;
            // A diff is kept only when the request included the selected file; otherwise one in
            // the response is ignored.
            if (includeFile && svc.value.ProposedDiff) {
              // Runs with the mutex held, so this call must not take it: std::mutex is not
              // recursive. A failed save does not fail the request; it is told in the reply and
              // noted on the diff.
              if (Error derr = storeTovakProposedDiff(taskID, svc.value)) {
                reply += "\n\nDiff не сохранён: " + derr.text();
                (void)setTovakProposedDiffError(taskID, derr.text());
              } else {
                reply += "\n\nStructured diff сохранён локально. Проверь, одобри и только потом применяй.";
              }
            }
          } else {
            reply = withTovakServiceFailure(std::move(reply), svc.err);
          }
        }
        st.Messages.push_back(newTovakMessage("agent", taskID, reply));
      }
      // One save stores the question, the reply and the changed task together.
      err = saveTovakState(st);
    }
  }
  if (err) return http::writeError(w, 500, err.text());
  Result<TovakAccessState> access;
  {
    Lock lk(assistantMutex());
    // Loaded only after the message step, so the answer includes a diff that step may have stored.
    access = loadTovakAccessState();
  }
  if (!access.ok()) return http::writeError(w, 500, access.err.text());
  answerState(w, tasks.value, access.value);
}

void handleClear(http::ResponseWriter& w, http::Request&, const Body&) {
  TovakState cleared;
  Error err;
  {
    Lock lk(assistantMutex());
    Result<TovakState> tasks = loadTovakState();
    if (!tasks.ok()) {
      err = tasks.err;
    } else {
      // Works from the state just loaded and the current audit's base URL; the result replaces the
      // stored state and is also what the answer shows.
      cleared = clearTovakStateForBaseURL(tasks.value, currentAuditBaseURL());
      err = saveTovakState(cleared);
    }
  }
  if (err) return http::writeError(w, 500, err.text());
  Result<TovakAccessState> access;
  {
    Lock lk(assistantMutex());
    access = loadTovakAccessState();
  }
  if (!access.ok()) return http::writeError(w, 500, access.err.text());
  answerState(w, cleared, access.value);
}

void handleDiffClear(http::ResponseWriter& w, http::Request&, const Body&) {
  Error cleared;
  Result<TovakState> tasks;
  Result<TovakAccessState> access;
  {
    Lock lk(assistantMutex());
    // Must come before the loads, so that the answer no longer carries the diff.
    cleared = clearTovakProposedDiff();
    tasks = loadTovakState();
    access = loadTovakAccessState();
  }
  if (!access.ok()) return http::writeError(w, 500, access.err.text());
  if (cleared) return http::writeError(w, 500, cleared.text());
  answerState(w, tasks.ok() ? tasks.value : TovakState{}, access.value,
              {boolKey("diff_ok", true), textKey("diff_message", "Черновик diff сброшен.")});
}

void handleDiffApprove(http::ResponseWriter& w, http::Request&, const Body& body) {
  const std::string taskID = body.text("task_id");
  Result<TovakProposedDiff> approved;
  Result<TovakState> tasks;
  Result<TovakAccessState> access;
  {
    Lock lk(assistantMutex());
    // The approval is made first and access is loaded last, so the answer shows the diff as
    // approved.
    approved = approveTovakProposedDiff(taskID);
    tasks = loadTovakState();
    // Only the task the request names is set back to planned; without one no task changes.
    if (approved.ok() && tasks.ok() && setTovakTaskStatus(tasks.value, taskID, "planned")) {
      (void)saveTovakState(tasks.value);
    }
    access = loadTovakAccessState();
  }
  if (!access.ok()) return http::writeError(w, 500, access.err.text());
  // A refused approval is answered with 400, while a store that cannot be loaded gives 500.
  if (!approved.ok()) return http::writeError(w, 400, approved.err.text());
  answerState(w, tasks.ok() ? tasks.value : TovakState{}, access.value,
              {boolKey("diff_ok", true),
               textKey("diff_message", "Diff одобрен. Теперь можно применять после подтверждения.")});
}

void handleApply(http::ResponseWriter& w, http::Request&, const Body& body) {
  // A missing "confirm" reads as false, so the request ends before any state is touched.
  if (!body.flag("confirm")) return http::writeError(w, 400, "apply confirmation required");
  const std::string taskID = body.text("task_id");
  Error routeErr;
  Result<TovakState> tasks;
  Result<TovakAccessState> access;
  std::optional<TovakApplyResult> result;
  // One apply at a time. Its remote read, write, smoke check and rollback run with no lock
  // held, so that a slow server never holds the other routes; the stores are read and written
  // in sections of the mutex.
  static std::atomic<bool> applying{false};
  // exchange reads and sets the flag in one step, so two requests at once cannot both see false. A
  // refused request returns before Release exists and so does not clear the flag of the running
  // apply.
  if (applying.exchange(true)) return http::writeError(w, 409, "apply уже выполняется");
  // Clears the flag on every later way out, the early error returns included.
  struct Release {
    ~Release() { applying = false; }
  } release;
  {
    Lock lk(assistantMutex());
    tasks = loadTovakState();
    if (!tasks.ok()) {
      routeErr = tasks.err;
    } else if (setTovakTaskStatus(tasks.value, taskID, "in_progress")) {
      routeErr = saveTovakState(tasks.value);
    }
  }
  if (!routeErr) {
    // The apply gets this function to run its own store steps under the mutex. The call itself
    // must be made without the lock, or the first such step would block on its own thread.
    Result<std::optional<TovakApplyResult>> applied =
        applyTovakProposedDiff(taskID, [](const std::function<void()>& fn) {
          Lock lk(assistantMutex());
          fn();
        });
    // Both parts are taken: the result decides the task's status even when an error comes with it.
    result = applied.value;
    routeErr = applied.err;
  }
  {
    Lock lk(assistantMutex());
    if (tasks.ok()) {
      // Tasks changed while the apply ran stay as they are now.
      if (Result<TovakState> now = loadTovakState(); now.ok()) tasks = std::move(now);
    }
    // The order matters. No result: "planned", as if not started. Smoke check passed: "fixed".
    // Failed but rolled back: "planned" again. Failed and not rolled back: "needs_review", because
    // the changed file may still be in place.
    const char* status = !result                ? "planned"
                         : result->SmokeOK      ? "fixed"
                         : result->RolledBack   ? "planned"
                                                : "needs_review";
    if (tasks.ok() && setTovakTaskStatus(tasks.value, taskID, status)) {
      // An earlier error is kept, since it tells more about the apply than a later failure to
      // save.
      if (Error serr = saveTovakState(tasks.value); serr && !routeErr) routeErr = serr;
    }
    access = loadTovakAccessState();
    // Also written to the diff, so the reason outlasts this one error answer.
    if (routeErr && access.ok() && access.value.ProposedDiff) {
      access.value.ProposedDiff->LastError = routeErr.text();
      // An Error is true on failure, so this branch runs after a successful save and reads back
      // what was stored.
      if (!saveTovakAccessState(access.value)) {
        if (Result<TovakAccessState> again = loadTovakAccessState(); again.ok()) access = std::move(again);
      }
    }
  }
  if (!access.ok()) return http::writeError(w, 500, access.err.text());
  if (routeErr) return http::writeError(w, 400, routeErr.text());
  // True only if there is a result, its smoke check passed and it carries no error text.
  std::vector<json::KeyWriter> keys = {boolKey("apply_ok", result && result->SmokeOK && result->Error.empty())};
  if (result) {
    std::string message;
    // Tested in the same order as the status above, so the message and the task's status agree.
    // Without a result there is no "apply_message".
    if (result->SmokeOK) {
      message = "Файл применён. Backup: " + orDash(result->BackupPath) + ". " + orDash(result->SmokeMessage);
    } else if (result->RolledBack) {
      message = "Smoke-проверка не прошла, поэтому изменение отменено. " + orDash(result->RollbackMessage) +
                " Backup сохранён: " + orDash(result->BackupPath);
    } else {
      message = "Требуется ручная проверка: " + orDash(result->Error);
    }
    keys.push_back(textKey("apply_message", message));
  }
  answerState(w, tasks.ok() ? tasks.value : TovakState{}, access.value, keys);
}

}  // namespace zv::tovak_routes
