/*
 * Runs plain FTP sessions for the assistant: scanning a tree, reading a file, replacing one and
 * rolling it back. The four functions at the end each normalise the profile, log in on a fresh
 * control connection, issue their commands in a fixed order and close it. Replies carry no mark of
 * the command they answer, so a command's reply has to be read before the next command goes out. A
 * transfer opens its passive data connection first, then sends the command, moves the bytes,
 * closes the data side and finally reads the closing 226. The time limits are the only state
 * shared between sessions.
 */
#include "assistant/tovak_ftp.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <set>

#include "assistant/remote_paths.h"
#include "assistant/tovak_store.h"
#include "base/strfmt.h"
#include "base/utf8.h"

namespace zv {

namespace {

// Both limits bound a single line handed to readLine; how long a whole listing or a multi-line
// reply may take is governed by the deadlines.
constexpr size_t kListLineLimit = 64 * 1024;
constexpr size_t kReplyLineLimit = 64 * 1024;

std::mutex gTimeoutsMu;
TovakFTPTimeouts gTimeouts;

// Hands out a copy taken under the lock, so a caller works with one consistent set even if
// setTovakFTPTimeouts runs meanwhile.
TovakFTPTimeouts timeouts() {
  std::lock_guard<std::mutex> lk(gTimeoutsMu);
  return gTimeouts;
}

// The explicit length 3 matters: built from the bare literal, the view would end at the NUL and
// only CR and LF would be searched for.
bool hasControl(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// A decimal integer, the whole text.
bool parseInt(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Reaching the end of the text is part of success: "12a" parses 12 but returns false, and a
  // value too large for 64 bits fails through ec. Since out may already be written on failure,
  // callers use it only after true.
  return ec == std::errc() && end == s.data() + s.size();
}

bool isReplyCode(std::string_view line) {
  if (line.size() < 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  return true;
}

// Run by the scan and the read before they dial, so an incomplete profile gets a readable message
// instead of a network or login error.
Error checkLogin(const TovakAccessProfile& p) {
  if (p.Host.empty() || p.Username.empty()) return Error::New("укажи FTP host и логин");
  if (utf8::isBlank(p.Secret)) return Error::New("укажи FTP пароль");
  return {};
}

// An overall deadline on a connection for one reply or one transfer, lifted when it ends.
class ReplyDeadline {
 public:
  ReplyDeadline(tcp::Conn& conn, std::chrono::milliseconds limit) : conn_(conn) {
    // The limit becomes a fixed point on the monotonic clock, so the time of successive reads adds
    // up against it and changes of the wall clock do not matter.
    conn_.setDeadline(std::chrono::steady_clock::now() + limit);
  }
  // The control connection outlives the reply; a deadline left in place would expire during a
  // later command or a long transfer.
  ~ReplyDeadline() { conn_.clearDeadline(); }
  ReplyDeadline(const ReplyDeadline&) = delete;
  ReplyDeadline& operator=(const ReplyDeadline&) = delete;

 private:
  tcp::Conn& conn_;
};

// The 2048 is kTovakFTPReadLimit in KB (2 * 1024 * 1024 / 1024) written out by hand, so the two
// have to be changed together.
Error readLimitError() { return Error::New(strf("FTP preview ограничен файлами до %d KB", 2048)); }

}  // namespace

// Reply and transfer limits are looked up at each use, connect and idle limits at each dial, so a
// connection already open keeps the latter two as they were.
void setTovakFTPTimeouts(TovakFTPTimeouts t) {
  std::lock_guard<std::mutex> lk(gTimeoutsMu);
  gTimeouts = t;
}

void TovakFTPConn::close() {
  // A null control_ marks the closed state, which lets the destructor call this again after an
  // explicit close, and makes later sends and reads return an error.
  if (!control_) return;
  (void)control_->writeAll("QUIT\r\n");
  control_->close();
  control_.reset();
}

// Only writes the command. Whoever calls it directly must follow with readResponse, or the next
// command would take this one's reply for its own.
Error TovakFTPConn::send(std::string_view word, std::string_view arg) {
  if (!control_) return Error::New("FTP connection is closed");
  // A line break inside an argument would start a second command of the peer's choosing.
  if (hasControl(arg)) return Error::New("FTP команда не должна содержать управляющие символы");
  std::string line(word);
  // With no argument there is no trailing space either: listing the login directory sends exactly
  // "LIST" and a line end.
  if (!arg.empty()) {
    line += ' ';
    line += arg;
  }
  line += "\r\n";
  return control_->writeAll(line);
}

Error TovakFTPConn::readResponse(int expectedCode, int& code, std::string& text) {
  if (!control_) return Error::New("FTP connection is closed");
  // Set once for the whole reply, so a server that sends continuation lines slowly cannot extend
  // it line by line.
  ReplyDeadline deadline(*control_, timeouts().reply);
  Result<std::string> first = control_->readLine(kReplyLineLimit);
  if (!first.ok()) return first.err;
  std::string line = std::move(first.value);
  // After the three digits only a space, a hyphen or the end of the line is accepted: "220 ready",
  // "220-hello" and "220" pass, "2200" does not.
  if (!isReplyCode(line) || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
    return Error::New("FTP short response: " + line);
  }
  code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  text = line.size() > 4 ? line.substr(4) : std::string();
  // A hyphen announces more lines, up to one with the same code followed by a space or nothing.
  // "220-Welcome", "230 users", "220 Ready" gives the text "Welcome", "230 users", "Ready" joined
  // by newlines: the middle line has another code and is kept whole.
  if (line.size() > 3 && line[3] == '-') {
    const std::string end = line.substr(0, 3) + " ";
    for (;;) {
      Result<std::string> next = control_->readLine(kReplyLineLimit);
      if (!next.ok()) return next.err;
      const std::string& l = next.value;
      if (l.starts_with(end) || l == line.substr(0, 3)) {
        text += "\n" + (l.size() > 4 ? l.substr(4) : std::string());
        break;
      }
      text += "\n" + l;
    }
  }
  // code and text are already filled in at this point, so they describe the reply even when it is
  // refused as unexpected.
  if (expectedCode != 0 && code != expectedCode) return Error::New(strf("%03d %s", code, text.c_str()));
  return {};
}

// Asks readResponse for any code and judges it here, because that method can compare with one code
// only.
Error TovakFTPConn::cmdExpectEither(int code1, int code2, std::string_view word, std::string_view arg) {
  if (Error err = send(word, arg)) return err;
  int code = 0;
  std::string text;
  if (Error err = readResponse(0, code, text)) return err;
  if (code != code1 && code != code2) return Error::New(strf("%03d %s", code, text.c_str()));
  return {};
}

Error TovakFTPConn::cmdExpect(int expectedCode, std::string_view word, std::string_view arg) {
  return cmdExpectEither(expectedCode, expectedCode, word, arg);
}

// A closed control connection is caught by send, which returns before peerIP is reached. The
// caller must open this connection before its transfer command, since the server needs the channel
// in place.
Result<std::unique_ptr<tcp::Conn>> TovakFTPConn::openPassive() {
  if (Error err = send("PASV", {})) return err;
  int code = 0;
  std::string text;
  if (Error err = readResponse(227, code, text)) return err;
  Result<TovakPASVAddress> addr = parsePASV(text);
  if (!addr.ok()) return addr.err;
  // The data connection goes to the control connection's peer: the reply's own address
  // numbers could point it at any host.
  const TovakFTPTimeouts t = timeouts();
  return tcp::dial(control_->peerIP(), addr.value.port, t.connect, t.idle);
}

Result<int64_t> TovakFTPConn::size(const std::string& path) {
  if (Error err = send("SIZE", path)) return err;
  int code = 0;
  std::string text;
  if (Error err = readResponse(213, code, text)) return err;
  // The words are views into text, which therefore has to stay alive until the number is parsed.
  // The last word is used, so wording ahead of the size does no harm.
  std::vector<std::string_view> words = utf8::fields(text);
  if (words.empty()) return Error::New("FTP SIZE parse failed");
  int64_t n = 0;
  if (!parseInt(words.back(), n)) return Error::New("FTP SIZE parse failed");
  return n;
}

Result<std::string> TovakFTPConn::retrieve(const std::string& path) {
  Result<std::unique_ptr<tcp::Conn>> data = openPassive();
  if (!data.ok()) return data.err;
  // 150 means the server is about to open the data connection, 125 that it is already open; both
  // start the transfer.
  if (Error err = cmdExpectEither(150, 125, "RETR", path)) return err;
  // Declared after data, so it is destroyed first and lifts the deadline while the connection
  // object still exists.
  ReplyDeadline transfer(*data.value, timeouts().transfer);
  std::string bytes;
  char buf[16384];
  for (;;) {
    Result<size_t> n = data.value->read(buf, sizeof buf);
    if (!n.ok()) return n.err;
    // In stream mode the server marks the end of the file by closing the data connection, which
    // arrives here as a read of zero bytes.
    if (n.value == 0) break;
    bytes.append(buf, n.value);
    // Exactly 2 MiB still passes; one byte more drops everything read. This return leaves the
    // final reply unread on the control connection, so the callers close it without sending
    // another transfer.
    if (static_cast<int64_t>(bytes.size()) > kTovakFTPReadLimit) {
      data.value->close();
      return readLimitError();
    }
  }
  data.value->close();
  int code = 0;
  std::string text;
  // The end of the stream alone cannot tell a complete file from a broken connection; only the 226
  // confirms that all of it was sent.
  if (Error err = readResponse(226, code, text)) return err;
  return bytes;
}

Error TovakFTPConn::store(const std::string& path, std::string_view bytes) {
  Result<std::unique_ptr<tcp::Conn>> data = openPassive();
  if (!data.ok()) return data.err;
  if (Error err = cmdExpectEither(150, 125, "STOR", path)) return err;
  ReplyDeadline transfer(*data.value, timeouts().transfer);
  Error werr = data.value->writeAll(bytes);
  // Closing is what tells the server that the file is complete. Waiting for the 226 first would
  // leave both sides waiting for each other.
  data.value->close();
  if (werr) return werr;
  int code = 0;
  std::string text;
  return readResponse(226, code, text);
}

// The server remembers the RNFR name only for the command that follows, so nothing may be sent
// between the two.
Error TovakFTPConn::rename(const std::string& from, const std::string& to) {
  if (Error err = cmdExpect(350, "RNFR", from)) return err;
  return cmdExpect(250, "RNTO", to);
}

Error TovakFTPConn::remove(const std::string& path) { return cmdExpectEither(250, 550, "DELE", path); }

Result<std::vector<TovakFileEntry>> TovakFTPConn::list(const std::string& directory) {
  const std::string dir = utf8::trim(directory);
  // send would refuse such an argument too, but only after a passive connection had been opened
  // for it.
  if (hasControl(dir)) return Error::New("FTP команда не должна содержать управляющие символы");
  Result<std::unique_ptr<tcp::Conn>> data = openPassive();
  if (!data.ok()) return data.err;
  if (Error err = cmdExpectEither(150, 125, "LIST", dir)) return err;
  ReplyDeadline transfer(*data.value, timeouts().transfer);
  std::vector<std::string> lines;
  for (;;) {
    Result<std::string> line = data.value->readLine(kListLineLimit);
    // The end of the listing arrives as an error value, so it has to be told apart before the
    // general check turns it into a failure.
    if (line.err.is(tcp::errEndOfStream())) break;
    if (!line.ok()) return line.err;
    lines.push_back(std::move(line.value));
  }
  data.value->close();
  int code = 0;
  std::string text;
  if (Error err = readResponse(226, code, text)) return err;
  return parseFTPList(lines, directory);
}

Result<std::unique_ptr<TovakFTPConn>> dialTovakFTP(const TovakAccessProfile& profile) {
  // Checked before dialing, so unusable credentials cost no connection.
  if (hasControl(profile.Username) || hasControl(profile.Secret)) {
    return Error::New("FTP логин и пароль не должны содержать управляющие символы");
  }
  const TovakFTPTimeouts t = timeouts();
  Result<std::unique_ptr<tcp::Conn>> control =
      tcp::dial(profile.Host, static_cast<int>(profile.Port > 0 ? profile.Port : 21), t.connect, t.idle);
  if (!control.ok()) return control.err;
  auto conn = std::make_unique<TovakFTPConn>(std::move(control.value));
  int code = 0;
  std::string text;
  Error err = conn->readResponse(220, code, text);
  // Each step runs only while err is empty, so the first refusal skips the rest and reaches the
  // single cleanup below.
  if (!err) err = conn->cmdExpect(331, "USER", profile.Username);
  if (!err) err = conn->cmdExpect(230, "PASS", profile.Secret);
  // Image type keeps the server from converting line ends, which would alter file bytes. Any reply
  // code is accepted, but the reply must still be consumed to keep later ones in step.
  if (!err) err = conn->send("TYPE", "I");
  if (!err) err = conn->readResponse(0, code, text);
  if (err) {
    conn->close();
    return err;
  }
  return conn;
}

Result<TovakPASVAddress> parsePASV(std::string_view replyText) {
  const std::string reply(replyText);
  const size_t open = replyText.find('(');
  const size_t close = replyText.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || open > close) {
    return Error::New("FTP PASV parse failed: " + reply);
  }
  std::string_view inner = replyText.substr(open + 1, close - open - 1);
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t comma = inner.find(',');
    // For the last piece comma is npos and substr takes the remainder. Empty pieces are kept, so
    // "1,,2" yields three and the empty one later fails as a number.
    parts.push_back(inner.substr(0, comma));
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  if (parts.size() != 6) return Error::New("FTP PASV bad address: " + reply);
  int64_t n[6];
  for (size_t i = 0; i < 6; ++i) {
    const std::string_view part = utf8::trimSpace(parts[i]);
    if (!parseInt(part, n[i])) return Error::New("FTP PASV bad number: " + std::string(part));
    // Every number is one byte of the address or the port.
    if (n[i] < 0 || n[i] > 255) return Error::New("FTP PASV bad address: " + reply);
  }
  TovakPASVAddress out;
  out.host = strf("%lld.%lld.%lld.%lld", static_cast<long long>(n[0]), static_cast<long long>(n[1]),
                  static_cast<long long>(n[2]), static_cast<long long>(n[3]));
  out.port = static_cast<int>(n[4] * 256 + n[5]);
  // With each byte capped at 255 the port cannot exceed 65535; zero, from two zero bytes, is the
  // one value left to refuse.
  if (out.port < 1) return Error::New("FTP PASV bad address: " + reply);
  return out;
}

std::vector<TovakFileEntry> parseFTPList(const std::vector<std::string>& lines, std::string_view directory) {
  const std::string base = tovakSlashPath(directory);
  std::vector<TovakFileEntry> out;
  for (const std::string& raw : lines) {
    std::vector<std::string_view> f = utf8::fields(utf8::trimSpace(raw));
    // A long-format line has eight columns before the name, as in "drwxr-xr-x 2 u g 4096 Jan 1
    // 12:00 docs": f[4] is the size and f[8] starts the name. Shorter lines such as "total 12" are
    // passed over.
    if (f.size() < 9) continue;
    std::string name;
    for (size_t i = 8; i < f.size(); ++i) {
      if (i > 8) name += ' ';
      name += f[i];
    }
    if (name == "." || name == "..") continue;
    TovakFileEntry e;
    const char kind = f[0].empty() ? '-' : f[0][0];
    if (kind == 'd') {
      e.Type = "dir";
    } else if (kind == 'l') {
      e.Type = "link";
      // "current -> releases/5" is stored as "current". An arrow at the very start is left alone,
      // as cutting there would leave no name.
      const size_t arrow = name.find(" -> ");
      if (arrow != std::string::npos && arrow > 0) name.erase(arrow);
    } else {
      e.Type = "file";
    }
    int64_t size = 0;
    e.Size = parseInt(f[4], size) ? size : 0;
    e.Path = base.empty() ? name : base + "/" + name;
    out.push_back(std::move(e));
  }
  return out;
}

namespace {

// Depth-first walk that gathers entries relative to root. It borrows the connection, and out and
// seen are shared by all levels, so the item limit and the duplicate check hold for the whole
// tree.
struct FTPWalk {
  TovakFTPConn& conn;
  int maxDepth;
  size_t maxItems;
  std::string root;  // "" for the login directory
  std::vector<TovakFileEntry> out;
  std::set<std::string> seen;

  Error walk(const std::string& dir, int level) {
    if (out.size() >= maxItems || level > maxDepth) return {};
    Result<std::vector<TovakFileEntry>> listed = conn.list(dir);
    // Only a failure of the top directory, level 1, ends the scan with an error; a subdirectory
    // that cannot be listed stays in the result without children.
    if (!listed.ok()) return level == 1 ? listed.err : Error();
    const std::string rootBare = tovakSlashPath(root);
    for (TovakFileEntry& e : listed.value) {
      // Checked per entry as well, because the recursive call below adds to the same out.
      if (out.size() >= maxItems) break;
      std::string rel = e.Path;
      if (rel.empty() || rel == "." || rel == "..") continue;
      // The slash in the comparison keeps siblings apart: with root "www", "www/css" becomes "css"
      // while "www2/css" is left whole.
      if (!rootBare.empty() && rel.starts_with(rootBare + "/")) rel.erase(0, rootBare.size() + 1);
      if (rel.starts_with("/")) rel.erase(0, 1);
      if (rel.empty() || seen.count(rel)) continue;
      seen.insert(rel);
      e.Path = rel;
      const bool isDir = e.Type == "dir";
      out.push_back(e);
      // Links are recorded but not entered, so a link to a parent cannot send the walk round in
      // circles. With maxDepth 2 the root and its direct subdirectories are listed.
      if (isDir && level < maxDepth) {
        // Trailing slashes are cut before joining: "/www/" and "css" give "/www/css", and "/"
        // gives "/css". An empty root leaves the path relative to the login directory.
        std::string r = root;
        while (!r.empty() && r.back() == '/') r.pop_back();
        (void)walk(root.empty() ? rel : r + "/" + rel, level + 1);
      }
    }
    return {};
  }
};

}  // namespace

Result<std::vector<TovakFileEntry>> scanTovakFTP(int maxDepth, int maxItems, const TovakAccessProfile& profile) {
  const TovakAccessProfile p = normalizeTovakAccessProfile(profile);
  if (Error err = checkLogin(p)) return err;
  Result<std::unique_ptr<TovakFTPConn>> conn = dialTovakFTP(p);
  if (!conn.ok()) return conn.err;
  // The clamp comes before the cast, since a negative maxItems would turn into a huge size_t and
  // lift the limit; as zero it yields an empty result.
  FTPWalk w{*conn.value, maxDepth, static_cast<size_t>(std::max(maxItems, 0)), p.RootPath == "." ? "" : p.RootPath, {}, {}};
  Error err = w.walk(w.root, 1);
  conn.value->close();
  if (err) return err;
  sortTovakTree(w.out);
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // tree would be copied.
  return std::move(w.out);
}

Result<TovakRemoteFile> readTovakFTPFile(std::string_view relativePath, const TovakAccessProfile& profile) {
  const TovakAccessProfile p = normalizeTovakAccessProfile(profile);
  if (Error err = checkLogin(p)) return err;
  const std::optional<TovakFileEntry> entry = findTovakTreeEntry(p.Tree, relativePath);
  if (entry && entry->Type == "dir") return Error::New("укажи файл, а не папку");
  Result<std::string> rel = resolveTovakRemotePath(p.RootPath, relativePath);
  if (!rel.ok()) return rel.err;
  const std::string full = joinTovakRemoteRoot(p.RootPath, rel.value);
  Result<std::unique_ptr<TovakFTPConn>> conn = dialTovakFTP(p);
  if (!conn.ok()) return conn.err;
  TovakFTPConn& c = *conn.value;
  TovakRemoteFile out;
  out.size = entry ? entry->Size : 0;
  // SIZE is asked only when the stored tree gives no positive size. Its failure is ignored,
  // because retrieve counts the bytes itself; the size merely allows refusing a large file before
  // downloading it.
  if (out.size <= 0) {
    if (Result<int64_t> n = c.size(full); n.ok()) out.size = n.value;
  }
  if (out.size > kTovakFTPReadLimit) {
    c.close();
    return readLimitError();
  }
  Result<std::string> bytes = c.retrieve(full);
  c.close();
  // The size goes back along with the error, so the caller can still show it for a file whose
  // content could not be read.
  if (!bytes.ok()) return Result<TovakRemoteFile>(TovakRemoteFile{{}, out.size}, bytes.err);
  out.bytes = std::move(bytes.value);
  return out;
}

Result<std::string> writeTovakFTPFile(std::string_view relativePath, std::string_view content,
                                      const TovakAccessProfile& profile) {
  const TovakAccessProfile p = normalizeTovakAccessProfile(profile);
  Result<std::string> rel = resolveTovakRemotePath(p.RootPath, relativePath);
  if (!rel.ok()) return rel.err;
  Result<std::unique_ptr<TovakFTPConn>> conn = dialTovakFTP(p);
  if (!conn.ok()) return conn.err;
  TovakFTPConn& c = *conn.value;
  const std::string target = joinTovakRemoteRoot(p.RootPath, rel.value);
  const std::string backup = joinTovakRemoteRoot(p.RootPath, tovakSiblingArtifactPath(rel.value, "backup"));
  const std::string tmp = joinTovakRemoteRoot(p.RootPath, tovakSiblingArtifactPath(rel.value, "tmp"));
  // The new content is uploaded in full under another name first, so a broken upload leaves the
  // target as it was.
  if (Error err = c.store(tmp, content)) {
    c.close();
    return err;
  }
  // The old file is moved aside before its name is reused. If that is refused, the target has not
  // changed and only the temporary file needs removing.
  if (Error err = c.rename(target, backup)) {
    (void)c.remove(tmp);
    c.close();
    return err;
  }
  // At this moment nothing bears the target name, so on failure the backup is renamed back first
  // and the temporary file removed after it.
  if (Error err = c.rename(tmp, target)) {
    (void)c.rename(backup, target);
    (void)c.remove(tmp);
    c.close();
    return err;
  }
  c.close();
  // Already joined to the root; restoreTovakFTPFile expects it in this form and does not join it
  // again.
  return backup;
}

Error restoreTovakFTPFile(std::string_view relativePath, std::string_view backupPath, const TovakAccessProfile& profile) {
  const TovakAccessProfile p = normalizeTovakAccessProfile(profile);
  Result<std::string> resolved = resolveTovakRemotePath(p.RootPath, relativePath);
  if (!resolved.ok()) return resolved.err;
  const std::string relPath = resolved.value;
  Result<std::unique_ptr<TovakFTPConn>> conn = dialTovakFTP(p);
  if (!conn.ok()) return conn.err;
  TovakFTPConn& c = *conn.value;
  const std::string target = joinTovakRemoteRoot(p.RootPath, relPath);
  std::string backup = utf8::trim(backupPath);
  std::replace(backup.begin(), backup.end(), '\\', '/');
  Error err;
  if (backup.empty()) {
    err = Error::New("FTP backup path is empty");
  } else if (Result<std::string> bytes = c.retrieve(backup); !bytes.ok()) {
    err = Error::Wrapf("FTP rollback read backup", bytes.err);
  } else {
    // The backup is copied through memory into a staging file instead of being renamed, so it
    // still exists after the rollback, whether that succeeds or fails.
    const std::string staging = joinTovakRemoteRoot(p.RootPath, tovakSiblingArtifactPath(relPath, "rollback"));
    const std::string aside = joinTovakRemoteRoot(p.RootPath, tovakSiblingArtifactPath(relPath, "failed"));
    if (Error e = c.store(staging, bytes.value)) {
      err = Error::Wrapf("FTP rollback stage backup", e);
    } else if (Error e2 = c.rename(target, aside)) {
      (void)c.remove(staging);
      // The current file is set aside under its own name, and comes back if the second rename
      // fails; it is deleted only once the restored content is in place.
      err = Error::Wrapf("FTP rollback preserve current file", e2);
    } else if (Error e3 = c.rename(staging, target)) {
      (void)c.rename(aside, target);
      (void)c.remove(staging);
      err = Error::Wrapf("FTP rollback restore backup", e3);
    } else {
      (void)c.remove(aside);
    }
  }
  // All branches above record their outcome in err rather than returning, so this one close serves
  // success and failure alike.
  c.close();
  return err;
}

}  // namespace zv
