/*
 * Converts the assistant's records to JSON and back. Each write overload puts out one object with
 * its keys in a fixed order and relies on the overloads of the element types for lists and nested
 * records. Each readFields template pairs keys with members and leaves missing or mistyped values
 * to the visitor f, so fromJSON and decodeStrict share one key list. The keys are plain strings on
 * both sides: a rename must be made in write and in readFields, or the value is lost on reloading.
 */
#include "assistant/tovak_types_json.h"

namespace zv::json {

namespace {

// Under this mode "", 0, false or an empty list leaves no key at all. Reading the document back
// gives the same zero value, so a round trip loses nothing, but the JSON cannot tell an unset
// field from a zero one.
constexpr Emit kOpt = Emit::OmitEmpty;

}  // namespace

void write(Writer& w, const TovakFileEntry& v) {
  w.beginObject();
  w.field("path", v.Path);
  w.field("type", v.Type);
  w.field("size", v.Size, kOpt);
  w.endObject();
}

void write(Writer& w, const TovakFilePreview& v) {
  w.beginObject();
  w.field("profile_id", v.ProfileID, kOpt);
  w.field("path", v.Path);
  w.field("type", v.Type, kOpt);
  w.field("size", v.Size, kOpt);
  w.field("read_at", v.ReadAt, kOpt);
  w.field("binary", v.Binary, kOpt);
  w.field("truncated", v.Truncated, kOpt);
  w.field("content", v.Content, kOpt);
  w.field("summary", v.Summary, kOpt);
  w.field("line_count", v.LineCount, kOpt);
  w.field("char_count", v.CharCount, kOpt);
  w.endObject();
}

void write(Writer& w, const TovakProposedDiff& v) {
  w.beginObject();
  w.field("id", v.ID);
  w.field("task_id", v.TaskID, kOpt);
  w.field("profile_id", v.ProfileID, kOpt);
  w.field("file_path", v.FilePath);
  w.field("status", v.Status);
  w.field("created_at", v.CreatedAt, kOpt);
  w.field("approved_at", v.ApprovedAt, kOpt);
  w.field("applied_at", v.AppliedAt, kOpt);
  w.field("source_read_at", v.SourceReadAt, kOpt);
  w.field("source_size", v.SourceSize, kOpt);
  w.field("source_hash", v.SourceHash, kOpt);
  w.field("proposed_hash", v.ProposedHash, kOpt);
  // Both full texts are stored beside their hashes and the diff; an empty ProposedContent leaves
  // its key out and comes back as "".
  w.field("source_content", v.SourceContent, kOpt);
  w.field("proposed_content", v.ProposedContent, kOpt);
  w.field("unified_diff", v.UnifiedDiff, kOpt);
  w.field("summary", v.Summary, kOpt);
  w.field("risks", v.Risks, kOpt);
  w.field("checks", v.Checks, kOpt);
  w.field("provider_reply", v.ProviderReply, kOpt);
  w.field("last_error", v.LastError, kOpt);
  w.endObject();
}

// A default result gives {}. A failed smoke check shows as an absent key: status 500 with SmokeOK
// false writes "smoke_status_code":500 and no "smoke_ok".
void write(Writer& w, const TovakApplyResult& v) {
  w.beginObject();
  w.field("diff_id", v.DiffID, kOpt);
  w.field("task_id", v.TaskID, kOpt);
  w.field("profile_id", v.ProfileID, kOpt);
  w.field("file_path", v.FilePath, kOpt);
  w.field("applied_at", v.AppliedAt, kOpt);
  w.field("backup_path", v.BackupPath, kOpt);
  w.field("smoke_url", v.SmokeURL, kOpt);
  w.field("smoke_status_code", v.SmokeStatusCode, kOpt);
  w.field("smoke_ok", v.SmokeOK, kOpt);
  w.field("smoke_message", v.SmokeMessage, kOpt);
  w.field("rolled_back", v.RolledBack, kOpt);
  w.field("rollback_path", v.RollbackPath, kOpt);
  w.field("rollback_message", v.RollbackMessage, kOpt);
  w.field("rollback_error", v.RollbackError, kOpt);
  w.field("error", v.Error, kOpt);
  w.endObject();
}

void write(Writer& w, const TovakMessage& v) {
  w.beginObject();
  w.field("id", v.ID);
  w.field("created_at", v.CreatedAt);
  w.field("role", v.Role);
  w.field("task_id", v.TaskID, kOpt);
  w.field("text", v.Text);
  w.endObject();
}

void write(Writer& w, const TovakAccessProfile& v) {
  w.beginObject();
  w.field("id", v.ID);
  w.field("created_at", v.CreatedAt);
  w.field("updated_at", v.UpdatedAt);
  w.field("name", v.Name);
  w.field("kind", v.Kind);
  w.field("site_url", v.SiteURL);
  w.field("admin_url", v.AdminURL, kOpt);
  w.field("host", v.Host, kOpt);
  w.field("port", v.Port, kOpt);
  w.field("root_path", v.RootPath, kOpt);
  w.field("username", v.Username, kOpt);
  w.field("auth_mode", v.AuthMode, kOpt);
  // Secret, PrivateKey and Passphrase go out exactly as held; a caller that wants JSON without
  // them has to pass a copy in which they are empty. The two "configured" flags are not derived
  // from them here.
  w.field("secret", v.Secret, kOpt);
  w.field("private_key", v.PrivateKey, kOpt);
  w.field("passphrase", v.Passphrase, kOpt);
  w.field("secret_configured", v.SecretConfigured, kOpt);
  w.field("key_configured", v.KeyConfigured, kOpt);
  w.field("status", v.Status, kOpt);
  w.field("last_test_at", v.LastTestAt, kOpt);
  w.field("last_test_message", v.LastTestMessage, kOpt);
  w.field("last_scan_at", v.LastScanAt, kOpt);
  w.field("tree", v.Tree, kOpt);
  w.endObject();
}

void write(Writer& w, const TovakTask& v) {
  w.beginObject();
  w.field("id", v.ID);
  w.field("created_at", v.CreatedAt);
  w.field("updated_at", v.UpdatedAt);
  w.field("status", v.Status);
  w.field("source_tab", v.SourceTab, kOpt);
  w.field("base_url", v.BaseURL, kOpt);
  w.field("url", v.URL, kOpt);
  w.field("title", v.Title);
  w.field("severity", v.Severity);
  w.field("code", v.Code, kOpt);
  w.field("description", v.Description, kOpt);
  w.field("how_to_fix", v.HowToFix, kOpt);
  w.field("affected_urls", v.AffectedURLs, kOpt);
  // Evidence starts as JSON null, which stands for none; the keys inside an object are its own and
  // have no record type here.
  w.field("evidence", v.Evidence, kOpt);
  w.field("plan", v.Plan, kOpt);
  w.field("verification", v.Verification, kOpt);
  w.endObject();
}

void write(Writer& w, const TovakState& v) {
  w.beginObject();
  // An empty list keeps its key with the value null: a fresh state gives
  // {"tasks":null,"messages":null}, unlike the lists written with kOpt, whose key disappears.
  w.field("tasks", v.Tasks, Emit::NullIfEmpty);
  w.field("messages", v.Messages, Emit::NullIfEmpty);
  w.endObject();
}

void write(Writer& w, const TovakAccessState& v) {
  w.beginObject();
  w.field("profiles", v.Profiles, Emit::NullIfEmpty);
  w.field("active_id", v.ActiveID);
  // Presence is decided by the optional, not by its content: a set LastApply with every field
  // empty still gives "last_apply":{}, an unset one no key. The test also guards the dereference,
  // which is undefined on an empty optional.
  if (v.SelectedFile) w.field("selected_file", *v.SelectedFile);
  if (v.ProposedDiff) w.field("proposed_diff", *v.ProposedDiff);
  if (v.LastApply) w.field("last_apply", *v.LastApply);
  w.endObject();
}

// f gets each key with the member by reference, and the member's type selects how the value is
// read. Nothing is returned, so an error has to be kept by f itself. As write drops a zero Size, a
// missing "size" is ordinary input.
template <class Fields>
void readFields(Fields& f, TovakFileEntry& out) {
  f("path", out.Path);
  f("type", out.Type);
  f("size", out.Size);
}

template <class Fields>
void readFields(Fields& f, TovakFilePreview& out) {
  f("profile_id", out.ProfileID);
  f("path", out.Path);
  f("type", out.Type);
  f("size", out.Size);
  f("read_at", out.ReadAt);
  f("binary", out.Binary);
  f("truncated", out.Truncated);
  f("content", out.Content);
  f("summary", out.Summary);
  f("line_count", out.LineCount);
  f("char_count", out.CharCount);
}

template <class Fields>
void readFields(Fields& f, TovakProposedDiff& out) {
  f("id", out.ID);
  f("task_id", out.TaskID);
  f("profile_id", out.ProfileID);
  f("file_path", out.FilePath);
  f("status", out.Status);
  f("created_at", out.CreatedAt);
  f("approved_at", out.ApprovedAt);
  f("applied_at", out.AppliedAt);
  f("source_read_at", out.SourceReadAt);
  f("source_size", out.SourceSize);
  // Hashes and diff are taken as given; nothing here recomputes them or compares them with the two
  // contents.
  f("source_hash", out.SourceHash);
  f("proposed_hash", out.ProposedHash);
  f("source_content", out.SourceContent);
  f("proposed_content", out.ProposedContent);
  f("unified_diff", out.UnifiedDiff);
  f("summary", out.Summary);
  f("risks", out.Risks);
  f("checks", out.Checks);
  f("provider_reply", out.ProviderReply);
  f("last_error", out.LastError);
}

template <class Fields>
void readFields(Fields& f, TovakApplyResult& out) {
  f("diff_id", out.DiffID);
  f("task_id", out.TaskID);
  f("profile_id", out.ProfileID);
  f("file_path", out.FilePath);
  f("applied_at", out.AppliedAt);
  f("backup_path", out.BackupPath);
  f("smoke_url", out.SmokeURL);
  f("smoke_status_code", out.SmokeStatusCode);
  f("smoke_ok", out.SmokeOK);
  f("smoke_message", out.SmokeMessage);
  f("rolled_back", out.RolledBack);
  f("rollback_path", out.RollbackPath);
  f("rollback_message", out.RollbackMessage);
  f("rollback_error", out.RollbackError);
  f("error", out.Error);
}

template <class Fields>
void readFields(Fields& f, TovakMessage& out) {
  f("id", out.ID);
  f("created_at", out.CreatedAt);
  f("role", out.Role);
  f("task_id", out.TaskID);
  f("text", out.Text);
}

template <class Fields>
void readFields(Fields& f, TovakAccessProfile& out) {
  f("id", out.ID);
  f("created_at", out.CreatedAt);
  f("updated_at", out.UpdatedAt);
  f("name", out.Name);
  f("kind", out.Kind);
  f("site_url", out.SiteURL);
  f("admin_url", out.AdminURL);
  f("host", out.Host);
  f("port", out.Port);
  f("root_path", out.RootPath);
  f("username", out.Username);
  f("auth_mode", out.AuthMode);
  f("secret", out.Secret);
  f("private_key", out.PrivateKey);
  f("passphrase", out.Passphrase);
  f("secret_configured", out.SecretConfigured);
  f("key_configured", out.KeyConfigured);
  f("status", out.Status);
  f("last_test_at", out.LastTestAt);
  f("last_test_message", out.LastTestMessage);
  f("last_scan_at", out.LastScanAt);
  f("tree", out.Tree);
}

template <class Fields>
void readFields(Fields& f, TovakTask& out) {
  f("id", out.ID);
  f("created_at", out.CreatedAt);
  f("updated_at", out.UpdatedAt);
  f("status", out.Status);
  f("source_tab", out.SourceTab);
  f("base_url", out.BaseURL);
  f("url", out.URL);
  f("title", out.Title);
  f("severity", out.Severity);
  f("code", out.Code);
  f("description", out.Description);
  f("how_to_fix", out.HowToFix);
  f("affected_urls", out.AffectedURLs);
  f("evidence", out.Evidence);
  f("plan", out.Plan);
  f("verification", out.Verification);
}

template <class Fields>
void readFields(Fields& f, TovakState& out) {
  f("tasks", out.Tasks);
  f("messages", out.Messages);
}

template <class Fields>
void readFields(Fields& f, TovakAccessState& out) {
  f("profiles", out.Profiles);
  // Not checked against Profiles: an id that matches none of them passes through, so the user of
  // the state has to cope with it.
  f("active_id", out.ActiveID);
  // These three keys are absent whenever write found the optional empty, so a missing key has to
  // leave it empty again.
  f("selected_file", out.SelectedFile);
  f("proposed_diff", out.ProposedDiff);
  f("last_apply", out.LastApply);
}

// This record is only read and has no write overload. In a tolerant reading a missing and an empty
// "content" both give "", so only a non-empty value shows that new content was supplied.
template <class Fields>
void readFields(Fields& f, TovakSuggestedDiff& out) {
  f("file_path", out.FilePath);
  f("summary", out.Summary);
  f("risks", out.Risks);
  f("checks", out.Checks);
  f("unified_diff", out.UnifiedDiff);
  f("content", out.Content);
}

// A reply without "ok" gives OK false, so success has to be stated explicitly.
template <class Fields>
void readFields(Fields& f, TovakServiceResponse& out) {
  f("ok", out.OK);
  f("mode", out.Mode);
  f("provider", out.Provider);
  f("model", out.Model);
  f("reply", out.Reply);
  f("plan", out.Plan);
  f("verification", out.Verification);
  // Holds a TovakSuggestedDiff, unlike the same key in the access store, which holds a
  // TovakProposedDiff with id, status and hashes.
  f("proposed_diff", out.ProposedDiff);
  f("error", out.Error);
}

// Tolerant reading reports no failure: {"path":"a.txt","size":"12"} gives Path "a.txt", Type ""
// and Size 0, as a string is no number. Callers have to check the fields they depend on.
void fromJSON(const nlohmann::json& j, TovakFileEntry& out) { readTolerant(j, out); }
void fromJSON(const nlohmann::json& j, TovakFilePreview& out) { readTolerant(j, out); }
void fromJSON(const nlohmann::json& j, TovakProposedDiff& out) { readTolerant(j, out); }
void fromJSON(const nlohmann::json& j, TovakApplyResult& out) { readTolerant(j, out); }
void fromJSON(const nlohmann::json& j, TovakMessage& out) { readTolerant(j, out); }
void fromJSON(const nlohmann::json& j, TovakAccessProfile& out) { readTolerant(j, out); }
void fromJSON(const nlohmann::json& j, TovakTask& out) { readTolerant(j, out); }
void fromJSON(const nlohmann::json& j, TovakState& out) { readTolerant(j, out); }
void fromJSON(const nlohmann::json& j, TovakAccessState& out) { readTolerant(j, out); }
void fromJSON(const nlohmann::json& j, TovakSuggestedDiff& out) { readTolerant(j, out); }
void fromJSON(const nlohmann::json& j, TovakServiceResponse& out) { readTolerant(j, out); }

// The same field lists, read strictly: {"active_id":5} comes back as an Error instead of an empty
// ActiveID, so the result has to be checked before out is used.
Error decodeStrict(const nlohmann::json& j, TovakState& out) { return readStrict(j, out); }
Error decodeStrict(const nlohmann::json& j, TovakAccessState& out) { return readStrict(j, out); }

}  // namespace zv::json
