#pragma once
// The assistant's SSH transport for profiles of the kinds "sftp" and "ssh": each operation opens
// its own connection, checks the server's key against our own known_hosts file before any
// authentication, logs in with the private key and then the password, runs exactly one shell
// command, recognises its result by marker lines and closes the connection.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/tovak_ftp.h"
#include "assistant/tovak_types.h"
#include "base/error.h"

namespace zv {

inline constexpr int64_t kTovakSSHReadLimit = 98304;

// Time limits: the connection with its handshake, and a command whose output stays silent.
struct TovakSSHTimeouts {
  std::chrono::milliseconds connect{20000};
  std::chrono::milliseconds idle{60000};
};
void setTovakSSHTimeouts(TovakSSHTimeouts t);

// The kinds that reach the site through this transport: "sftp" and "ssh".
inline bool isTovakSSHKind(std::string_view kind) { return kind == "sftp" || kind == "ssh"; }

// The known_hosts file in the per-user configuration folder.
std::string tovakKnownHostsPath();

// "'...'" with every single quote written as '"'"'; "" becomes "."; a leading "-" becomes "./-"
// so that no path is read as an option.
std::string quoteTovakShellPath(std::string_view path);

std::vector<TovakFileEntry> parseSSHFindTree(std::string_view output);

struct TovakSSHScan {
  std::vector<TovakFileEntry> entries;
  std::string fingerprint;  // "SHA256:..." of the server key
};
// Only the connection test passes allowNewHostKey true: it records a key not yet known.
Result<TovakSSHScan> scanTovakSSHWithTrust(int maxDepth, int maxItems, bool allowNewHostKey,
                                           const TovakAccessProfile& profile);
Result<TovakRemoteFile> readTovakSSHFile(std::string_view relativePath, const TovakAccessProfile& profile);
// The backup path relative to the root.
Result<std::string> writeTovakSSHFile(std::string_view relativePath, std::string_view content,
                                      const TovakAccessProfile& profile);
Error restoreTovakSSHFile(std::string_view relativePath, std::string_view backupPath, const TovakAccessProfile& profile);

}  // namespace zv
