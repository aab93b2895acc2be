#pragma once
// The assistant's FTP client for profiles of the kind "ftp": plain FTP without TLS, one control
// connection per operation ended with QUIT, the image type, passive data connections opened to
// the control connection's peer, listings in the Unix long format, reads of at most 2 MiB, and
// writes through a temporary name and two renames with their undo.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/tovak_types.h"
#include "base/error.h"
#include "assistant/tcp_conn.h"

namespace zv {

inline constexpr int64_t kTovakFTPReadLimit = 2 * 1024 * 1024;

// Time limits: opening each connection, a reply or transfer that stays silent, and the whole
// of one reply (all its lines) and of one transfer, however steadily a server drips them.
struct TovakFTPTimeouts {
  std::chrono::milliseconds connect{20000};
  std::chrono::milliseconds idle{60000};
  std::chrono::milliseconds reply{30000};
  std::chrono::milliseconds transfer{120000};
};
// For the rest of the process (tests shorten the silence limit).
void setTovakFTPTimeouts(TovakFTPTimeouts t);

// One logged-in control connection.
class TovakFTPConn {
 public:
  explicit TovakFTPConn(std::unique_ptr<tcp::Conn> control) : control_(std::move(control)) {}
  ~TovakFTPConn() { close(); }
  TovakFTPConn(const TovakFTPConn&) = delete;
  TovakFTPConn& operator=(const TovakFTPConn&) = delete;

  // Sends QUIT without waiting for its reply and closes the control connection.
  void close();
  // Sends "<word>" or "<word> <arg>" and reads the reply, which must carry expectedCode.
  // An argument holding CR, LF or NUL is refused before anything is sent.
  Error cmdExpect(int expectedCode, std::string_view word, std::string_view arg = {});
  // One reply, possibly of several lines; its code must be expectedCode (0: any code).
  Error readResponse(int expectedCode, int& code, std::string& text);

  Result<int64_t> size(const std::string& path);
  Result<std::string> retrieve(const std::string& path);
  Error store(const std::string& path, std::string_view bytes);
  Error rename(const std::string& from, const std::string& to);
  Error remove(const std::string& path);  // DELE; 550 counts as done
  Result<std::vector<TovakFileEntry>> list(const std::string& directory);
  Result<std::unique_ptr<tcp::Conn>> openPassive();

  Error send(std::string_view word, std::string_view arg);

 private:
  // Sends the command and reads its reply, accepting either code.
  Error cmdExpectEither(int code1, int code2, std::string_view word, std::string_view arg);

  std::unique_ptr<tcp::Conn> control_;
};

// Connected and logged in (greeting 220, USER 331, PASS 230, TYPE I with any reply).
Result<std::unique_ptr<TovakFTPConn>> dialTovakFTP(const TovakAccessProfile& profile);

struct TovakPASVAddress {
  std::string host;
  int port = 0;
};
Result<TovakPASVAddress> parsePASV(std::string_view replyText);
std::vector<TovakFileEntry> parseFTPList(const std::vector<std::string>& lines, std::string_view directory);

Result<std::vector<TovakFileEntry>> scanTovakFTP(int maxDepth, int maxItems, const TovakAccessProfile& profile);

struct TovakRemoteFile {
  std::string bytes;
  int64_t size = 0;
};
Result<TovakRemoteFile> readTovakFTPFile(std::string_view relativePath, const TovakAccessProfile& profile);
// The backup path joined to the root.
Result<std::string> writeTovakFTPFile(std::string_view relativePath, std::string_view content,
                                      const TovakAccessProfile& profile);
Error restoreTovakFTPFile(std::string_view relativePath, std::string_view backupPath, const TovakAccessProfile& profile);

}  // namespace zv
