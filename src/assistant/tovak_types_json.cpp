#include "assistant/tovak_types_json.h"

namespace zv::json {

namespace {

constexpr Emit kOpt = Emit::OmitEmpty;

// The member `key` of an object, or null.
const nlohmann::json& member(const nlohmann::json& j, const char* key) {
  static const nlohmann::json none;
  if (!j.is_object()) return none;
  auto it = j.find(key);
  return it == j.end() ? none : *it;
}

template <class T>
void readList(const nlohmann::json& j, std::vector<T>& out) {
  out.clear();
  if (!j.is_array()) return;
  out.reserve(j.size());
  for (const auto& item : j) {
    out.emplace_back();
    fromJSON(item, out.back());
  }
}

template <class T>
void readOptional(const nlohmann::json& j, std::optional<T>& out) {
  out.reset();
  if (!j.is_object()) return;
  out.emplace();
  fromJSON(j, *out);
}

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
  w.field("evidence", v.Evidence, kOpt);
  w.field("plan", v.Plan, kOpt);
  w.field("verification", v.Verification, kOpt);
  w.endObject();
}

void write(Writer& w, const TovakState& v) {
  w.beginObject();
  w.field("tasks", v.Tasks, Emit::NullIfEmpty);
  w.field("messages", v.Messages, Emit::NullIfEmpty);
  w.endObject();
}

void write(Writer& w, const TovakAccessState& v) {
  w.beginObject();
  w.field("profiles", v.Profiles, Emit::NullIfEmpty);
  w.field("active_id", v.ActiveID);
  if (v.SelectedFile) w.field("selected_file", *v.SelectedFile);
  if (v.ProposedDiff) w.field("proposed_diff", *v.ProposedDiff);
  if (v.LastApply) w.field("last_apply", *v.LastApply);
  w.endObject();
}

void fromJSON(const nlohmann::json& j, TovakFileEntry& out) {
  out = {};
  fromJSON(member(j, "path"), out.Path);
  fromJSON(member(j, "type"), out.Type);
  fromJSON(member(j, "size"), out.Size);
}

void fromJSON(const nlohmann::json& j, TovakFilePreview& out) {
  out = {};
  fromJSON(member(j, "profile_id"), out.ProfileID);
  fromJSON(member(j, "path"), out.Path);
  fromJSON(member(j, "type"), out.Type);
  fromJSON(member(j, "size"), out.Size);
  fromJSON(member(j, "read_at"), out.ReadAt);
  fromJSON(member(j, "binary"), out.Binary);
  fromJSON(member(j, "truncated"), out.Truncated);
  fromJSON(member(j, "content"), out.Content);
  fromJSON(member(j, "summary"), out.Summary);
  fromJSON(member(j, "line_count"), out.LineCount);
  fromJSON(member(j, "char_count"), out.CharCount);
}

void fromJSON(const nlohmann::json& j, TovakProposedDiff& out) {
  out = {};
  fromJSON(member(j, "id"), out.ID);
  fromJSON(member(j, "task_id"), out.TaskID);
  fromJSON(member(j, "profile_id"), out.ProfileID);
  fromJSON(member(j, "file_path"), out.FilePath);
  fromJSON(member(j, "status"), out.Status);
  fromJSON(member(j, "created_at"), out.CreatedAt);
  fromJSON(member(j, "approved_at"), out.ApprovedAt);
  fromJSON(member(j, "applied_at"), out.AppliedAt);
  fromJSON(member(j, "source_read_at"), out.SourceReadAt);
  fromJSON(member(j, "source_size"), out.SourceSize);
  fromJSON(member(j, "source_hash"), out.SourceHash);
  fromJSON(member(j, "proposed_hash"), out.ProposedHash);
  fromJSON(member(j, "source_content"), out.SourceContent);
  fromJSON(member(j, "proposed_content"), out.ProposedContent);
  fromJSON(member(j, "unified_diff"), out.UnifiedDiff);
  fromJSON(member(j, "summary"), out.Summary);
  fromJSON(member(j, "risks"), out.Risks);
  fromJSON(member(j, "checks"), out.Checks);
  fromJSON(member(j, "provider_reply"), out.ProviderReply);
  fromJSON(member(j, "last_error"), out.LastError);
}

void fromJSON(const nlohmann::json& j, TovakApplyResult& out) {
  out = {};
  fromJSON(member(j, "diff_id"), out.DiffID);
  fromJSON(member(j, "task_id"), out.TaskID);
  fromJSON(member(j, "profile_id"), out.ProfileID);
  fromJSON(member(j, "file_path"), out.FilePath);
  fromJSON(member(j, "applied_at"), out.AppliedAt);
  fromJSON(member(j, "backup_path"), out.BackupPath);
  fromJSON(member(j, "smoke_url"), out.SmokeURL);
  fromJSON(member(j, "smoke_status_code"), out.SmokeStatusCode);
  fromJSON(member(j, "smoke_ok"), out.SmokeOK);
  fromJSON(member(j, "smoke_message"), out.SmokeMessage);
  fromJSON(member(j, "rolled_back"), out.RolledBack);
  fromJSON(member(j, "rollback_path"), out.RollbackPath);
  fromJSON(member(j, "rollback_message"), out.RollbackMessage);
  fromJSON(member(j, "rollback_error"), out.RollbackError);
  fromJSON(member(j, "error"), out.Error);
}

void fromJSON(const nlohmann::json& j, TovakMessage& out) {
  out = {};
  fromJSON(member(j, "id"), out.ID);
  fromJSON(member(j, "created_at"), out.CreatedAt);
  fromJSON(member(j, "role"), out.Role);
  fromJSON(member(j, "task_id"), out.TaskID);
  fromJSON(member(j, "text"), out.Text);
}

void fromJSON(const nlohmann::json& j, TovakAccessProfile& out) {
  out = {};
  fromJSON(member(j, "id"), out.ID);
  fromJSON(member(j, "created_at"), out.CreatedAt);
  fromJSON(member(j, "updated_at"), out.UpdatedAt);
  fromJSON(member(j, "name"), out.Name);
  fromJSON(member(j, "kind"), out.Kind);
  fromJSON(member(j, "site_url"), out.SiteURL);
  fromJSON(member(j, "admin_url"), out.AdminURL);
  fromJSON(member(j, "host"), out.Host);
  fromJSON(member(j, "port"), out.Port);
  fromJSON(member(j, "root_path"), out.RootPath);
  fromJSON(member(j, "username"), out.Username);
  fromJSON(member(j, "auth_mode"), out.AuthMode);
  fromJSON(member(j, "secret"), out.Secret);
  fromJSON(member(j, "private_key"), out.PrivateKey);
  fromJSON(member(j, "passphrase"), out.Passphrase);
  fromJSON(member(j, "secret_configured"), out.SecretConfigured);
  fromJSON(member(j, "key_configured"), out.KeyConfigured);
  fromJSON(member(j, "status"), out.Status);
  fromJSON(member(j, "last_test_at"), out.LastTestAt);
  fromJSON(member(j, "last_test_message"), out.LastTestMessage);
  fromJSON(member(j, "last_scan_at"), out.LastScanAt);
  readList(member(j, "tree"), out.Tree);
}

void fromJSON(const nlohmann::json& j, TovakTask& out) {
  out = {};
  fromJSON(member(j, "id"), out.ID);
  fromJSON(member(j, "created_at"), out.CreatedAt);
  fromJSON(member(j, "updated_at"), out.UpdatedAt);
  fromJSON(member(j, "status"), out.Status);
  fromJSON(member(j, "source_tab"), out.SourceTab);
  fromJSON(member(j, "base_url"), out.BaseURL);
  fromJSON(member(j, "url"), out.URL);
  fromJSON(member(j, "title"), out.Title);
  fromJSON(member(j, "severity"), out.Severity);
  fromJSON(member(j, "code"), out.Code);
  fromJSON(member(j, "description"), out.Description);
  fromJSON(member(j, "how_to_fix"), out.HowToFix);
  fromJSON(member(j, "affected_urls"), out.AffectedURLs);
  fromJSON(member(j, "evidence"), out.Evidence);
  fromJSON(member(j, "plan"), out.Plan);
  fromJSON(member(j, "verification"), out.Verification);
}

void fromJSON(const nlohmann::json& j, TovakState& out) {
  out = {};
  readList(member(j, "tasks"), out.Tasks);
  readList(member(j, "messages"), out.Messages);
}

void fromJSON(const nlohmann::json& j, TovakAccessState& out) {
  out = {};
  readList(member(j, "profiles"), out.Profiles);
  fromJSON(member(j, "active_id"), out.ActiveID);
  readOptional(member(j, "selected_file"), out.SelectedFile);
  readOptional(member(j, "proposed_diff"), out.ProposedDiff);
  readOptional(member(j, "last_apply"), out.LastApply);
}

void fromJSON(const nlohmann::json& j, TovakSuggestedDiff& out) {
  out = {};
  fromJSON(member(j, "file_path"), out.FilePath);
  fromJSON(member(j, "summary"), out.Summary);
  fromJSON(member(j, "risks"), out.Risks);
  fromJSON(member(j, "checks"), out.Checks);
  fromJSON(member(j, "unified_diff"), out.UnifiedDiff);
  fromJSON(member(j, "content"), out.Content);
}

void fromJSON(const nlohmann::json& j, TovakServiceResponse& out) {
  out = {};
  fromJSON(member(j, "ok"), out.OK);
  fromJSON(member(j, "mode"), out.Mode);
  fromJSON(member(j, "provider"), out.Provider);
  fromJSON(member(j, "model"), out.Model);
  fromJSON(member(j, "reply"), out.Reply);
  fromJSON(member(j, "plan"), out.Plan);
  fromJSON(member(j, "verification"), out.Verification);
  readOptional(member(j, "proposed_diff"), out.ProposedDiff);
  fromJSON(member(j, "error"), out.Error);
}

}  // namespace zv::json
