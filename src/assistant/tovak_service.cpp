/*
 * Turns a task and its conversation into one JSON request to the assistant service and turns the
 * answer back into task fields. The request function works on a copy: it adds the access summary,
 * then the selected file if asked, strips credentials from the addresses, serialises, posts and
 * decodes. Each decoration loads the access store again and checks it against the audit open at
 * that moment; when nothing fits, the task passes through unchanged. Folding the response into the
 * task is a separate step left to the caller.
 */
#include "assistant/tovak_service.h"

#include "assistant/tovak_sites.h"
#include "assistant/tovak_store.h"
#include "assistant/tovak_types_json.h"
#include "base/json.h"
#include "base/strfmt.h"
#include "base/url.h"
#include "base/utf8.h"
#include "crawler/http_client.h"
#include "state/service_bases.h"
#include "state/version.h"

namespace zv {

namespace {

constexpr std::chrono::milliseconds kServiceTimeout{45000};
constexpr size_t kMaxRedirects = 10;

// scheme://host:port of a URL, lower-cased; "" when it does not parse.
std::string originOf(const std::string& text) {
  std::optional<url::URL> u = url::parse(text);
  if (!u || u->Host.empty()) return {};
  std::string port = u->port();
  if (port.empty()) port = u->Scheme == "https" ? "443" : u->Scheme == "http" ? "80" : "";
  return u->Scheme + "://" + utf8::asciiLower(u->hostname()) + ":" + port;
}

nlohmann::json treeJSON(const std::vector<TovakFileEntry>& tree) {
  nlohmann::json out = nlohmann::json::array();
  // Only the first kTovakSummaryTreeEntries entries go in, which keeps the request bounded for
  // large sites; the order of the stored tree decides which ones.
  const size_t n = std::min(tree.size(), kTovakSummaryTreeEntries);
  for (size_t i = 0; i < n; ++i) {
    nlohmann::json e = {{"path", tree[i].Path}, {"type", tree[i].Type}};
    // A zero size is left out, as it may also mean that the listing gave no usable number.
    if (tree[i].Size != 0) e["size"] = tree[i].Size;
    out.push_back(std::move(e));
  }
  return out;
}

TovakTask withEvidence(const TovakTask& task, const char* key, nlohmann::json value) {
  TovakTask copy = task;
  nlohmann::json evidence = nlohmann::json::object();
  // Evidence of another JSON type is dropped for a fresh object, because indexing an array or a
  // string by key would throw. Other keys survive, and an earlier value under the same key is
  // replaced.
  if (task.Evidence.is_object()) evidence = task.Evidence;
  evidence[key] = std::move(value);
  copy.Evidence = std::move(evidence);
  return copy;
}

}  // namespace

std::optional<nlohmann::json> activeTovakAccessSummary() {
  Result<TovakAccessState> loaded = loadTovakAccessState();
  if (!loaded.ok() || loaded.value.Profiles.empty()) return std::nullopt;
  // The profile the state answer shows as active for the open audit: never another site's.
  const std::string id = tovakActiveAccessIDForBaseURL(loaded.value, currentAuditBaseURL());
  if (id.empty()) return std::nullopt;
  for (const TovakAccessProfile& p : loaded.value.Profiles) {
    if (p.ID != id) continue;
    // Fields are picked by hand instead of serialising the profile, which keeps the login and
    // password out. A field added to the profile is not sent until it is named here.
    return nlohmann::json{{"configured", true},
                          {"profile_id", p.ID},
                          {"name", p.Name},
                          {"kind", p.Kind},
                          {"site_url", url::withoutUserInfo(p.SiteURL)},
                          {"host", p.Host},
                          {"root_path", p.RootPath},
                          {"status", p.Status},
                          {"last_scan_at", p.LastScanAt},
                          {"tree", treeJSON(p.Tree)},
                          {"secret", kTovakSecretNotice}};
  }
  return std::nullopt;
}

TovakTask decorateTovakTaskWithAccess(const TovakTask& task) {
  std::optional<nlohmann::json> summary = activeTovakAccessSummary();
  if (!summary) return task;
  return withEvidence(task, "local_access", std::move(*summary));
}

TovakTask decorateTovakTaskWithSelectedFile(const TovakTask& task) {
  Result<TovakAccessState> loaded = loadTovakAccessState();
  if (!loaded.ok()) return task;
  std::optional<TovakFilePreview> f = normalizeTovakFilePreview(loaded.value.SelectedFile);
  // Only the file the workspace shows: the one read through the current site's active profile.
  if (!f || f->ProfileID != tovakActiveAccessIDForBaseURL(loaded.value, currentAuditBaseURL())) return task;
  nlohmann::json file = {{"profile_id", f->ProfileID}, {"path", f->Path},         {"type", f->Type},
                         {"size", f->Size},            {"read_at", f->ReadAt},    {"binary", f->Binary},
                         {"truncated", f->Truncated},  {"summary", f->Summary}};
  // Binary or blank files go out as metadata alone; the text and its two counts appear together or
  // not at all.
  if (!f->Binary && !utf8::isBlank(f->Content)) {
    file["content"] = f->Content;
    file["line_count"] = f->LineCount;
    file["char_count"] = f->CharCount;
  }
  return withEvidence(task, "selected_file", std::move(file));
}

std::string buildTovakServiceRequestBody(std::string_view message,
                                         const std::optional<std::vector<TovakMessage>>& messages,
                                         const TovakTask& decoratedTask) {
  json::Writer w;
  w.beginObject();
  w.key("app_version");
  w.value(kAppVersion);
  w.key("message");
  w.value(utf8::trimSpace(message));
  w.key("messages");
  // No list and an empty list stay distinct: the first is sent as null, the second as [].
  if (!messages) {
    w.null();
  } else {
    // Only the conversation of this task goes out, never other tasks' or sites' messages.
    std::vector<const TovakMessage*> own;
    // Filtering comes before the cut to the last 20; the other way round, messages of other tasks
    // could use up the places. The pointers stay valid because messages is not changed here.
    for (const TovakMessage& m : *messages) {
      if (m.TaskID == decoratedTask.ID) own.push_back(&m);
    }
    // With 23 messages from is 3 and entries 3 to 22 are sent. The comparison guards the unsigned
    // subtraction, which would wrap for a shorter list.
    const size_t from = own.size() > kTovakServiceMessages ? own.size() - kTovakServiceMessages : 0;
    w.beginArray();
    for (size_t i = from; i < own.size(); ++i) json::write(w, *own[i]);
    w.endArray();
  }
  w.key("task");
  json::write(w, decoratedTask);
  w.endObject();
  return w.take();
}

Result<TovakServiceResponse> requestTovakServiceWithOptions(std::string_view message,
                                                            const std::optional<std::vector<TovakMessage>>& messages,
                                                            bool includeSelectedFile, const TovakTask& task,
                                                            const TovakServiceBase& serviceBase) {
  TovakTask decorated = decorateTovakTaskWithAccess(task);
  // Works on the result of the first decoration, so both evidence keys end up in the same copy.
  if (includeSelectedFile) decorated = decorateTovakTaskWithSelectedFile(decorated);
  // A user name and password typed into an address stay on this machine.
  decorated.URL = url::withoutUserInfo(decorated.URL);
  decorated.BaseURL = url::withoutUserInfo(decorated.BaseURL);

  // Calling an empty std::function would throw, so a missing base gives an empty string and the
  // request is left with a bare path.
  const std::string base = serviceBase ? serviceBase() : std::string();
  HTTPRequest req;
  req.method = "POST";
  req.url = base + "/api/tovak/chat";
  req.setHeader("Content-Type", "application/json");
  req.body = buildTovakServiceRequestBody(message, messages, decorated);
  req.bodyLimit = kTovakServiceReplyLimit;

  HTTPClientSettings settings;
  settings.timeout = kServiceTimeout;
  settings.responseHeaderTimeout = kServiceTimeout;
  settings.follow = true;
  // The service server's certificate is checked against the trust anchor named beside its
  // base override (none: the system's store).
  settings.caFile = serviceTrustAnchor(OutsideService::ServiceServer);
  HTTPClient client(settings);
  // The service's answer may redirect, but never off the service's own origin.
  const std::string origin = originOf(req.url);
  client.redirectPolicy = [origin](const HTTPRequest& next, const std::vector<std::string>& via) -> Error {
    // The empty check is needed as well: if neither address parsed, both origins would be "" and
    // count as equal.
    if (originOf(next.url) != origin || origin.empty()) {
      return Error::New("redirect to " + next.url + " refused: it leaves the service's origin");
    }
    if (via.size() >= kMaxRedirects) return Error::New(strf("stopped after %zu redirects", kMaxRedirects));
    return {};
  };

  Result<HTTPResponse> sent = client.send(req);
  if (!sent.ok()) return sent.err;
  const HTTPResponse& resp = sent.value;
  if (resp.status < 200 || resp.status > 299) {
    return Error::New(strf("tovak service HTTP %lld", static_cast<long long>(resp.status)));
  }
  // A failure while reading the body is not reported: what was read is decoded.
  nlohmann::json doc;
  if (Error err = json::parseJSON(resp.body, doc)) return err;
  // A bare null is accepted beside an object; arrays, strings and numbers end here, before
  // fromJSON sees them.
  if (!doc.is_object() && !doc.is_null()) return Error::New("tovak service reply is not a JSON object");
  TovakServiceResponse out;
  json::fromJSON(doc, out);
  if (!out.OK) {
    // The error is built before out is moved from, since its text comes from out.Error. Returning
    // both lets the caller read the other fields of a rejection.
    Error err = Error::New(out.Error.empty() ? "tovak service rejected request" : out.Error);
    return Result<TovakServiceResponse>(std::move(out), std::move(err));
  }
  return out;
}

TovakTask applyTovakServiceResponse(TovakTask task, const TovakServiceResponse& response) {
  // Empty parts of a response mean no change, so a reply without a plan keeps the existing one.
  if (!response.Plan.empty()) {
    task.Plan = response.Plan;
    // Only a new or draft task advances to "planned"; a task in any other status gets the new plan
    // but keeps its status.
    if (task.Status.empty() || task.Status == "draft") task.Status = "planned";
  }
  if (!response.Verification.empty()) task.Verification = response.Verification;
  // Must precede the label assignments, which need an object to index into; evidence of any other
  // type is replaced even when no label follows.
  if (!task.Evidence.is_object()) task.Evidence = nlohmann::json::object();
  if (!response.Mode.empty()) task.Evidence["tovak_mode"] = response.Mode;
  if (!response.Provider.empty()) task.Evidence["tovak_provider"] = response.Provider;
  if (!response.Model.empty()) task.Evidence["tovak_model"] = response.Model;
  task.UpdatedAt = tovakNow();
  return task;
}

}  // namespace zv
