#pragma once
// The site-fix assistant's records, as its two stores and its answers hold them. Field order is
// the JSON order; the JSON forms are in assistant/tovak_types_json.h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zv {

// One entry of a scanned remote tree.
struct TovakFileEntry {
  std::string Path{};  // relative to the profile's root path, "/"-separated
  std::string Type{};  // "dir", "file" or "link"
  int64_t Size = 0;  // omitted when 0

  bool operator==(const TovakFileEntry&) const = default;
};

// One remote file as read for the assistant (every field but Path omitted when empty).
struct TovakFilePreview {
  std::string ProfileID{};
  std::string Path{};
  std::string Type{};
  int64_t Size = 0;
  std::string ReadAt{};
  bool Binary = false;
  bool Truncated = false;
  std::string Content{};
  std::string Summary{};
  int64_t LineCount = 0;
  int64_t CharCount = 0;

  bool operator==(const TovakFilePreview&) const = default;
};

// The one proposed change of a remote file (ID, FilePath and Status always written).
struct TovakProposedDiff {
  std::string ID{};
  std::string TaskID{};
  std::string ProfileID{};
  std::string FilePath{};
  std::string Status{};
  std::string CreatedAt{};
  std::string ApprovedAt{};
  std::string AppliedAt{};
  std::string SourceReadAt{};
  int64_t SourceSize = 0;
  std::string SourceHash{};
  std::string ProposedHash{};
  std::string SourceContent{};
  std::string ProposedContent{};
  std::string UnifiedDiff{};
  std::string Summary{};
  std::vector<std::string> Risks{};
  std::vector<std::string> Checks{};
  std::string ProviderReply{};
  std::string LastError{};

  bool operator==(const TovakProposedDiff&) const = default;
};

// The outcome of the last apply (every field omitted when empty).
struct TovakApplyResult {
  std::string DiffID{};
  std::string TaskID{};
  std::string ProfileID{};
  std::string FilePath{};
  std::string AppliedAt{};
  std::string BackupPath{};
  std::string SmokeURL{};
  int64_t SmokeStatusCode = 0;
  bool SmokeOK = false;
  std::string SmokeMessage{};
  bool RolledBack = false;
  std::string RollbackPath{};
  std::string RollbackMessage{};
  std::string RollbackError{};
  std::string Error{};

  bool operator==(const TovakApplyResult&) const = default;
};

// One message of the conversation.
struct TovakMessage {
  std::string ID{};
  std::string CreatedAt{};
  std::string Role{};
  std::string TaskID{};  // omitted when empty
  std::string Text{};

  bool operator==(const TovakMessage&) const = default;
};

// One site access profile with its credentials.
struct TovakAccessProfile {
  std::string ID{};
  std::string CreatedAt{};
  std::string UpdatedAt{};
  std::string Name{};
  std::string Kind{};
  std::string SiteURL{};
  // Optional from here on: omitted when empty, 0 or false.
  std::string AdminURL{};
  std::string Host{};
  int64_t Port = 0;
  std::string RootPath{};
  std::string Username{};
  std::string AuthMode{};
  std::string Secret{};
  std::string PrivateKey{};
  std::string Passphrase{};
  bool SecretConfigured = false;
  bool KeyConfigured = false;
  std::string Status{};
  std::string LastTestAt{};
  std::string LastTestMessage{};
  std::string LastScanAt{};
  std::vector<TovakFileEntry> Tree{};

  bool operator==(const TovakAccessProfile&) const = default;
};

// One fix task.
struct TovakTask {
  std::string ID{};
  std::string CreatedAt{};
  std::string UpdatedAt{};
  std::string Status{};
  std::string SourceTab{};  // optional
  std::string BaseURL{};    // optional
  std::string URL{};        // optional
  std::string Title{};
  std::string Severity{};
  std::string Code{};         // optional
  std::string Description{};  // optional
  std::string HowToFix{};     // optional
  std::vector<std::string> AffectedURLs{};  // optional
  nlohmann::json Evidence{};                // optional; an object or null
  std::vector<std::string> Plan{};          // optional
  std::vector<std::string> Verification{};  // optional

  bool operator==(const TovakTask&) const = default;
};

// The tasks store.
struct TovakState {
  std::vector<TovakTask> Tasks{};
  std::vector<TovakMessage> Messages{};
};

// The access store.
struct TovakAccessState {
  std::vector<TovakAccessProfile> Profiles{};
  std::string ActiveID{};
  std::optional<TovakFilePreview> SelectedFile{};
  std::optional<TovakProposedDiff> ProposedDiff{};
  std::optional<TovakApplyResult> LastApply{};

  bool operator==(const TovakAccessState&) const = default;
};

// A change of the selected file suggested by the assistant service.
struct TovakSuggestedDiff {
  std::string FilePath{};  // not used: a stored diff always concerns the selected file
  std::string Summary{};
  std::vector<std::string> Risks{};
  std::vector<std::string> Checks{};
  std::string UnifiedDiff{};  // used only when no local diff can be built
  std::string Content{};      // the complete new content

  bool operator==(const TovakSuggestedDiff&) const = default;
};

// The assistant service's reply.
struct TovakServiceResponse {
  bool OK = false;
  std::string Mode{};
  std::string Provider{};
  std::string Model{};
  std::string Reply{};
  std::vector<std::string> Plan{};
  std::vector<std::string> Verification{};
  std::optional<TovakSuggestedDiff> ProposedDiff{};
  std::string Error{};

  bool operator==(const TovakServiceResponse&) const = default;
};

}  // namespace zv
