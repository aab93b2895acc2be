#pragma once
// Fix tasks: defaults, the plan rules, seeding from the open audit, identity, status and the
// assistant's local texts. None of these takes the assistant's mutex; callers that change the
// tasks store hold it and save.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/tovak_types.h"
#include "base/error.h"
#include "state/types.h"

namespace zv {

// The five statuses a task can have.
bool isTovakTaskStatus(std::string_view status);

// The task with its defaults (id, times, status, base URL, URL, title, severity, evidence,
// affected URLs cut to 200, plan and checks).
TovakTask normalizeTovakTask(TovakTask task);
// The five plan steps; steps 3 and 4 from the first rule whose keyword occurs in the task's
// code, title, description and advice.
std::vector<std::string> buildTovakPlan(const TovakTask& task);
// The four default checks.
std::vector<std::string> defaultTovakVerification();

// A candidate task for a problem page (the first matching row of the page-problem table).
TovakTask tovakTaskFromPage(const PageResult& page);
// At most n normalised candidates: the issues of the library first, then the problem pages.
std::vector<TovakTask> seedTovakTasksFromAudit(size_t n);
// The same from given issues and pages (the open audit's base URL is still asked for).
std::vector<TovakTask> seedTovakTasks(const std::vector<IssueRecord>& issues, const std::vector<PageResult>& pages,
                                      size_t n);

// Site key, code, URL and title joined by NUL bytes.
std::string tovakTaskIdentity(const TovakTask& task);
// The first stored task with the same identity.
std::optional<TovakTask> findTovakTaskByIdentity(const std::vector<TovakTask>& tasks, const TovakTask& task);
// Puts each candidate whose identity is new in front of the task list (a batch thus ends up
// reversed) and returns the candidates added, in candidate order.
std::vector<TovakTask> appendUniqueTovakTasks(TovakState& state, const std::vector<TovakTask>& candidates);
// Sets the status of the first task with exactly this id; true when that changed it.
bool setTovakTaskStatus(TovakState& state, std::string_view taskID, std::string_view status);

// The assistant's first message on a task, and its local answer to a user message.
std::string tovakIntroMessage(const TovakTask& task);
std::string tovakReply(std::string_view userText, const TovakTask* task);
// The local text with the note that the assistant service gave no answer and why, for a reply
// (or a task's first message) written without it.
std::string withTovakServiceFailure(std::string localText, const Error& serviceError);

}  // namespace zv
