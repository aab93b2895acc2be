#pragma once
// The folders the program keeps its files in: the per-user configuration folder (with the
// one-time copy of the older configuration tree), the audits folder beside the executable, and
// the audit artifact files of crawled pages inside it.

#include <string>
#include <string_view>

#include "base/error.h"

namespace zv {

// Path of the per-user configuration folder "ZerurIVU" (under the user's configuration folder,
// else under the working folder). When it does not exist yet, the older "Kestrum" folder beside
// it is copied into it first. Never creates anything else and never fails.
std::string kestrumConfigDir();

// Creates the configuration folder (and missing parents) for a caller about to write into it.
// The folder itself gets permission bits 0700: it holds credential stores.
Error ensureConfigDir(const std::string& dir);

// Copies the tree of oldDir into newDir once: only when newDir does not exist and oldDir is a
// folder. Regular files only (symbolic links are neither followed nor copied), copies written
// 0600, existing files never replaced; every failure skips that entry.
void migrateLegacyConfigDir(const std::string& oldDir, const std::string& newDir);

// Absolute path of the "audits" folder beside the running executable, created (0755) on the way;
// a failure to create it shows in the next read or write inside it.
std::string auditsDir();
// The same folder's path, without creating it.
std::string auditsDirPath();

// Writes one artifact of a crawled page to audits/artifacts/<kind>/<shortSHA256(key)><ext>,
// replacing a file of the same name. Returns the full path, or "" when nothing was written.
std::string writeAuditArtifact(std::string_view kind, std::string_view key, std::string_view ext,
                               std::string_view content);

// The folder audits/artifacts/<kind>, created (0755) when missing, for an artifact that another
// program writes; an error says why it could not be made.
Result<std::string> auditArtifactDir(std::string_view kind);

}  // namespace zv
