/*
 * Lists, reads, writes and restores files on a remote server, each call running one shell command
 * over a fresh SSH connection. The public operations normalise the profile, check the login and
 * build a quoted command for runTovakSSH, which verifies the server's key, authenticates, feeds
 * the input and collects the output. The shell commands that touch single files answer with marker
 * words, which the callers look for in standard output. Only a scan can be allowed to record an
 * unknown server key, so it has to succeed for a new host before reading, writing or restoring
 * can. The timeouts and the known_hosts file are shared between calls, each under its own mutex.
 */
#include "assistant/tovak_ssh.h"

#include <libssh/libssh.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "assistant/remote_paths.h"
#include "assistant/tovak_store.h"
#include "base/base64.h"
#include "base/strfmt.h"
#include "base/utf8.h"
#include "state/paths.h"

namespace zv {

namespace {

// Guards gTimeouts. Connections work on a copy, so the lock is not held while they talk to the
// network.
std::mutex gTimeoutsMu;
TovakSSHTimeouts gTimeouts;
// Held for the whole of every server-key check: reads and appends of known_hosts never overlap.
std::mutex gKnownHostsMu;

constexpr const char* kErrLogin = "укажи host и логин SSH/SFTP";
constexpr const char* kErrOutside = "путь должен оставаться внутри root path";

TovakSSHTimeouts timeouts() {
  std::lock_guard<std::mutex> lk(gTimeoutsMu);
  return gTimeouts;
}

// A host that could not stand as one plain entry of known_hosts (a pattern, a list, a comment,
// a marker) or of the command line.
bool unsafeHost(std::string_view host) {
  // The bytes are read as unsigned so that those of non-ASCII letters lie above 127 and pass; as
  // negative values they would fall under the first test.
  for (unsigned char c : host) {
    if (c <= 32 || c == 127) return true;
    if (std::string_view(",*?![]|#@").find(static_cast<char>(c)) != std::string_view::npos) return true;
  }
  return false;
}

// The shell lines that refuse a path whose real location lies outside the root's.
std::string insideRootCheck(const std::string& quotedPath) {
  return "__ks_root=$(pwd -P) && __ks_real=$(readlink -f -- " + quotedPath +
         ") && case \"$__ks_real\" in \"${__ks_root%/}\"/*) ;; *) printf '__KS_ERR__\\toutside\\n'; exit 3;; esac"
         " || exit 3; ";
}

// The known_hosts form: "example.com" for port 22, "[example.com]:2222" for port 2222. A lookup
// finds the entry only when it is written this way.
std::string hostPattern(const std::string& host, int port) {
  return port == 22 ? host : "[" + host + "]:" + std::to_string(port);
}

// One connected, verified and authenticated session; closed on every way out.
class SSHSession {
 public:
  SSHSession() : s_(ssh_new()) {}
  ~SSHSession() {
    if (s_) {
      if (ssh_is_connected(s_)) ssh_disconnect(s_);
      ssh_free(s_);
    }
  }
  // A copy would free the same session twice.
  SSHSession(const SSHSession&) = delete;
  SSHSession& operator=(const SSHSession&) = delete;
  ssh_session get() const { return s_; }
  std::string error() const { return ssh_get_error(s_); }

 private:
  ssh_session s_;
};

// Owns a key that libssh hands out through a pointer, so that every early return frees it.
struct KeyHolder {
  ssh_key key = nullptr;
  ~KeyHolder() {
    if (key) ssh_key_free(key);
  }
};

Error prepareKnownHosts(const std::string& path) {
  if (utf8::isBlank(path)) return Error::New("known_hosts path is empty");
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    // Mode 0700 is set only on a folder created here; one that already exists keeps its mode.
    std::filesystem::create_directories(folder, ec);
    if (ec) return Error::New("mkdir " + folder.string() + ": " + ec.message());
    ::chmod(folder.c_str(), 0700);
  }
  {
    // Append mode creates a missing file and leaves the entries of an existing one alone.
    std::ofstream out(path, std::ios::app);
    if (!out) return Error::New("open " + path + ": cannot create the file");
  }
  ::chmod(path.c_str(), 0600);
  return {};
}

// Compares the server's key with known_hosts and, with allowNew, records a key for a host that has
// no entry. The lock covers both lookup and append, so of two first connections to one host the
// second finds the entry of the first. The fingerprint is filled in before the verdict.
Error checkServerKey(ssh_session s, const std::string& path, const std::string& host, int port, bool allowNew,
                     std::string& fingerprint) {
  std::lock_guard<std::mutex> lk(gKnownHostsMu);
  KeyHolder key;
  if (ssh_get_server_publickey(s, &key.key) != SSH_OK) {
    return Error::New("не удалось проверить SSH-ключ сервера: " + std::string(ssh_get_error(s)));
  }
  unsigned char* hash = nullptr;
  size_t hlen = 0;
  if (ssh_get_publickey_hash(key.key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hlen) == 0) {
    // The padding is dropped to match the form OpenSSH prints: a 32-byte hash gives 44 characters,
    // of which 43 remain.
    std::string b64 = base64Encode(std::string_view(reinterpret_cast<const char*>(hash), hlen));
    while (!b64.empty() && b64.back() == '=') b64.pop_back();
    fingerprint = "SHA256:" + b64;
    ssh_clean_pubkey_hash(&hash);
  }
  {
    // Opened only to report an unreadable file as such, since the lookup below could otherwise
    // treat it like a host without an entry.
    std::ifstream in(path);
    if (!in) return Error::New("не удалось прочитать known_hosts: open " + path + ": cannot read the file");
  }
  switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK:
      return {};
    case SSH_KNOWN_HOSTS_CHANGED:
    // A host known by a key of another type is blocked just like a changed key, and allowNew does
    // not lift either refusal.
    case SSH_KNOWN_HOSTS_OTHER:
      return Error::New(
          "SSH-ключ сервера изменился. Подключение заблокировано; проверь сервер вручную: "
          "knownhosts: key mismatch");
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND: {
      if (!allowNew) {
        return Error::New(
            "SSH-ключ сервера ещё не подтверждён. Сначала нажми «Проверить вход» в профиле доступа");
      }
      char* b64 = nullptr;
      if (ssh_pki_export_pubkey_base64(key.key, &b64) != SSH_OK || !b64) {
        return Error::New("не удалось проверить SSH-ключ сервера: cannot encode the server key");
      }
      const std::string line = hostPattern(host, port) + " " + ssh_key_type_to_char(ssh_key_type(key.key)) + " " + b64 + "\n";
      ssh_string_free_char(b64);
      std::ofstream out(path, std::ios::app | std::ios::binary);
      out << line;
      // Closing flushes the buffer, so the stream has to be tested afterwards; before that, a full
      // disk could go unnoticed.
      out.close();
      if (!out) return Error::New("write " + path + ": cannot append the server key");
      return {};
    }
    default:
      return Error::New("не удалось проверить SSH-ключ сервера: " + std::string(ssh_get_error(s)));
  }
}

// Key first, then the password.
Error authenticate(ssh_session s, const TovakAccessProfile& p, ssh_key key) {
  std::string lastErr;
  if (key) {
    if (ssh_userauth_publickey(s, nullptr, key) == SSH_AUTH_SUCCESS) return {};
    lastErr = ssh_get_error(s);
  }
  if (!utf8::isBlank(p.Secret)) {
    if (ssh_userauth_password(s, nullptr, p.Secret.c_str()) == SSH_AUTH_SUCCESS) return {};
    lastErr = ssh_get_error(s);
  }
  return Error::New("ssh: unable to authenticate" + (lastErr.empty() ? std::string() : ": " + lastErr));
}

// The result of a command that was started. A non-zero exit goes into runErr and not into the
// failed Result, so callers can still read the markers in the output; they test the Result first
// and runErr later.
struct CommandRun {
  std::string out;   // standard output
  std::string err;   // standard error
  int exitStatus = -1;
  Error runErr;      // the command failed or could not be run ("Process exited with status N")
  std::string combined() const { return out + err; }
};

struct Connected {
  std::string fingerprint;
};

// Connects, checks the key, authenticates and runs one command with the given input.
Result<CommandRun> runTovakSSH(const TovakAccessProfile& p, bool allowNew, const std::string& command,
                               const std::string* input, std::string& fingerprint) {
  // The host is checked before known_hosts is touched, since it may end up as part of a line
  // there.
  if (unsafeHost(p.Host)) return Error::New("SSH host содержит недопустимые символы: " + quote(p.Host));
  // Authentication methods are built before anything goes over the network.
  KeyHolder key;
  if (!utf8::isBlank(p.PrivateKey)) {
    // A blank passphrase is passed as null, and the error then hints that the key may be
    // protected.
    const char* pass = utf8::isBlank(p.Passphrase) ? nullptr : p.Passphrase.c_str();
    if (ssh_pki_import_privkey_base64(p.PrivateKey.c_str(), pass, nullptr, nullptr, &key.key) != SSH_OK) {
      return Error::New(std::string("SSH private key: ") +
                        (pass ? "cannot decode the key with this passphrase"
                              : "cannot decode the key (it may be protected by a passphrase)"));
    }
  }
  // A profile with neither key nor password fails here, without a connection being made.
  if (!key.key && utf8::isBlank(p.Secret)) return Error::New("укажи SSH пароль или private key");

  const std::string known = tovakKnownHostsPath();
  if (Error err = prepareKnownHosts(known)) return err;

  const TovakSSHTimeouts t = timeouts();
  SSHSession session;
  ssh_session s = session.get();
  if (!s) return Error::New("ssh: cannot create a session");
  const int port = static_cast<int>(p.Port > 0 ? p.Port : 22);
  // The option takes whole seconds: a count of 2500 gives 2, and 400 would give 0, which is raised
  // to 1.
  const long timeoutSec = std::max<long>(1, static_cast<long>(t.connect.count() / 1000));
  const int off = 0;
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &off);  // no ~/.ssh/config, no system config
  ssh_options_set(s, SSH_OPTIONS_HOST, p.Host.c_str());
  ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  ssh_options_set(s, SSH_OPTIONS_USER, p.Username.c_str());
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, known.c_str());
  // With the system-wide file switched off, only the application's own known_hosts decides about a
  // server.
  ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeoutSec);
  if (ssh_connect(s) != SSH_OK) return Error::New("ssh: connect: " + session.error());
  // The server's key is checked before any secret is offered to it.
  if (Error err = checkServerKey(s, known, p.Host, port, allowNew, fingerprint)) return err;
  if (Error err = authenticate(s, p, key.key)) return err;

  ssh_channel ch = ssh_channel_new(s);
  if (!ch) return Error::New("ssh: cannot open a channel: " + session.error());
  // Declared after the session, so it is destroyed first: the channel must be released before the
  // session it belongs to is freed.
  struct ChannelGuard {
    ssh_channel c;
    ~ChannelGuard() {
      ssh_channel_close(c);
      ssh_channel_free(c);
    }
  } guard{ch};
  if (ssh_channel_open_session(ch) != SSH_OK) return Error::New("ssh: cannot open a session: " + session.error());
  if (ssh_channel_request_exec(ch, command.c_str()) != SSH_OK) {
    return Error::New("ssh: cannot start the command: " + session.error());
  }
  CommandRun run;
  Error writeErr;
  if (input) {
    size_t off2 = 0;
    // libssh may take less than it is offered, so the offset moves by the accepted count. If every
    // piece is taken whole, 70000 bytes go out as 32768, 32768 and 4464.
    while (off2 < input->size()) {
      const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(input->size() - off2, 32768));
      const int n = ssh_channel_write(ch, input->data() + off2, chunk);
      if (n <= 0) {
        // The error is only remembered here. The remote command may have stopped early with a
        // marker or message of its own, and that output is still to be read.
        writeErr = Error::New("ssh: writing the content failed: " + session.error());
        break;
      }
      off2 += static_cast<size_t>(n);
    }
  }
  // The end of the input: without it the remote `cat` never ends.
  ssh_channel_send_eof(ch);

  // The limit is on silence and not on total time: each piece of data restarts the clock, so a
  // long transfer may run on as long as it keeps moving.
  auto lastData = std::chrono::steady_clock::now();
  char buf[16384];
  for (;;) {
    bool got = false;
    // Waits up to 200 ms for standard output. Running out of time is no error; the loop goes on to
    // the checks below.
    const int n = ssh_channel_read_timeout(ch, buf, sizeof buf, 0, 200);
    if (n > 0) {
      run.out.append(buf, static_cast<size_t>(n));
      got = true;
    } else if (n == SSH_ERROR) {
      return Error::New("ssh: reading the output failed: " + session.error());
    }
    // Standard error is emptied in every round as well. Left unread, a talkative command could
    // fill the channel's window and stall.
    for (;;) {
      const int e = ssh_channel_read_nonblocking(ch, buf, sizeof buf, 1);
      if (e <= 0) break;
      run.err.append(buf, static_cast<size_t>(e));
      got = true;
    }
    // The end is looked at only in a round that brought no data, so output already received is
    // collected before the loop stops.
    if (got) {
      lastData = std::chrono::steady_clock::now();
    } else if (ssh_channel_is_eof(ch) || !ssh_channel_is_open(ch)) {
      break;
    } else if (std::chrono::steady_clock::now() - lastData > t.idle) {
      return Error::New("ssh: the command stayed silent too long");
    }
  }
  run.exitStatus = ssh_channel_get_exit_status(ch);
  // A negative status means the server reported none, for example because a signal ended the
  // command.
  if (run.exitStatus != 0) {
    run.runErr = Error::New(run.exitStatus < 0 ? std::string("wait: remote command exited without exit status")
                                               : strf("Process exited with status %d", run.exitStatus));
  }
  // A failed write is reported only if the command itself ended with status 0; otherwise its own
  // status and output explain more.
  if (writeErr && !run.runErr) return writeErr;
  return run;
}

// Expects a normalised profile, as all callers pass one.
Error checkLogin(const TovakAccessProfile& p) {
  if (p.Host.empty() || p.Username.empty()) return Error::New(kErrLogin);
  return {};
}

// Puts the shell into the root, which the relative paths of the later steps rely on. If that
// fails, the command ends with status 1 before touching a file.
std::string rootCd(const TovakAccessProfile& p) { return "cd " + quoteTovakShellPath(p.RootPath) + " 2>/dev/null || exit 1; "; }

}  // namespace

// Takes effect for connections that start later; a running one keeps the copy it took.
void setTovakSSHTimeouts(TovakSSHTimeouts t) {
  std::lock_guard<std::mutex> lk(gTimeoutsMu);
  gTimeouts = t;
}

std::string tovakKnownHostsPath() { return (std::filesystem::path(kestrumConfigDir()) / "known_hosts").string(); }

std::string quoteTovakShellPath(std::string_view path) {
  std::string p = path.empty() ? std::string(".") : std::string(path);
  // A name such as "-rf" becomes "./-rf", so no command can read it as an option. An empty path
  // stands for the current folder.
  if (p.front() == '-') p = "./" + p;
  std::string out = "'";
  for (char c : p) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the string is closed, the quote
      // is added in double quotes, and the string is reopened: it's becomes 'it'"'"'s'.
      out += "'\"'\"'";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

std::vector<TovakFileEntry> parseSSHFindTree(std::string_view output) {
  std::vector<TovakFileEntry> out;
  while (!output.empty()) {
    const size_t lf = output.find('\n');
    std::string_view line = utf8::trimSpace(output.substr(0, lf));
    // A last line without a line feed leaves nothing behind, which ends the loop.
    output = lf == std::string_view::npos ? std::string_view() : output.substr(lf + 1);
    if (line.empty()) continue;
    // Only the first two tabs separate fields, so a path may contain tabs itself. The fields "f",
    // "120" and "./a.txt" give a file of size 120 with path "a.txt"; a line with fewer than two
    // tabs is skipped.
    const size_t t1 = line.find('\t');
    if (t1 == std::string_view::npos) continue;
    const size_t t2 = line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) continue;
    const std::string_view type = line.substr(0, t1);
    const std::string_view size = line.substr(t1 + 1, t2 - t1 - 1);
    std::string path(line.substr(t2 + 1));
    if (path.starts_with("./")) path.erase(0, 2);
    // find lists the root itself as ".", which is not an entry of the tree.
    if (path.empty() || path == ".") continue;
    TovakFileEntry e;
    // Types other than folder and link, sockets and devices included, are listed as files.
    e.Type = type == "d" ? "dir" : type == "l" ? "link" : "file";
    int64_t n = 0;
    auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), n);
    // The size counts only if the whole field is a number; "12x" gives 0.
    e.Size = ec == std::errc() && end == size.data() + size.size() ? n : 0;
    e.Path = std::move(path);
    out.push_back(std::move(e));
  }
  sortTovakTree(out);
  return out;
}

// The listing goes through a pipe whose status is that of head, so folders find cannot open do not
// fail the scan, while a root that cannot be entered does. The line for the root counts towards
// maxItems although the parser drops it.
Result<TovakSSHScan> scanTovakSSHWithTrust(int maxDepth, int maxItems, bool allowNewHostKey,
                                           const TovakAccessProfile& profile) {
  const TovakAccessProfile p = normalizeTovakAccessProfile(profile);
  if (Error err = checkLogin(p)) return err;
  const std::string cmd = strf("cd %s 2>/dev/null && find . -maxdepth %d -printf '%%y\\t%%s\\t%%p\\n' | head -n %d",
                               quoteTovakShellPath(p.RootPath).c_str(), maxDepth, maxItems);
  TovakSSHScan out;
  // The fingerprint is written straight into the result while the server key is being checked.
  Result<CommandRun> run = runTovakSSH(p, allowNewHostKey, cmd, nullptr, out.fingerprint);
  if (!run.ok()) return run.err;
  if (run.value.runErr) {
    return Error::New("SSH list failed: " + run.value.runErr.text() + ": " + utf8::trim(run.value.combined()));
  }
  out.entries = parseSSHFindTree(run.value.out);
  out.fingerprint = utf8::trim(out.fingerprint);
  return out;
}

Result<TovakRemoteFile> readTovakSSHFile(std::string_view relativePath, const TovakAccessProfile& profile) {
  const TovakAccessProfile p = normalizeTovakAccessProfile(profile);
  if (Error err = checkLogin(p)) return err;
  Result<std::string> rel = resolveTovakRemotePath(p.RootPath, relativePath);
  if (!rel.ok()) return rel.err;
  const std::string f = quoteTovakShellPath(rel.value);
  // The tests for a regular file and for the root come before any content is read. On success the
  // answer is one header line, such as __KS_META__, a tab and 120, followed directly by the file's
  // bytes up to the read limit.
  const std::string cmd = rootCd(p) + "if [ ! -f " + f + " ]; then printf '__KS_ERR__\\tnot_file\\n'; exit 3; fi; " +
                          insideRootCheck(f) + "__ks_size=$({ wc -c < " + f + "; } 2>/dev/null || stat -c '%s' -- " + f +
                          " 2>/dev/null || echo 0); printf '__KS_META__\\t%s\\n' $__ks_size; head -c " +
                          std::to_string(kTovakSSHReadLimit) + " -- " + f;
  std::string fp;
  // Passing false means that an unknown server key is refused here, as it is for writing and
  // restoring.
  Result<CommandRun> run = runTovakSSH(p, false, cmd, nullptr, fp);
  if (!run.ok()) return run.err;
  const CommandRun& r = run.value;
  // The file's bytes come from standard output alone; the error output only explains failures.
  const std::string& out = r.out;
  // Content cannot be mistaken for these markers, even if a file starts with one, because the
  // header line is printed before it.
  if (out.starts_with("__KS_ERR__\tnot_file")) return Error::New("файл не найден или это не обычный файл");
  if (out.starts_with("__KS_ERR__\toutside")) return Error::New(kErrOutside);
  if (r.runErr && !out.starts_with("__KS_META__\t")) {
    return Error::New("SSH read failed: " + r.runErr.text() + ": " + utf8::trim(r.combined()));
  }
  const size_t lf = out.find('\n');
  if (lf == std::string::npos) return Error::New("SSH read failed: invalid response");
  TovakRemoteFile file;
  const std::string meta = utf8::trim(out.substr(0, lf));
  const size_t tab = meta.find('\t');
  if (tab != std::string::npos && meta.find('\t', tab + 1) == std::string::npos) {
    const std::string num = utf8::trim(meta.substr(tab + 1));
    int64_t n = 0;
    auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), n);
    file.size = ec == std::errc() && end == num.data() + num.size() ? n : 0;
  }
  // The bytes after the first line feed are taken untrimmed, line ends included. file.size is the
  // size on the server and so exceeds bytes.size() when the read limit cut the content.
  file.bytes = out.substr(lf + 1);
  return file;
}

Result<std::string> writeTovakSSHFile(std::string_view relativePath, std::string_view content,
                                      const TovakAccessProfile& profile) {
  const TovakAccessProfile p = normalizeTovakAccessProfile(profile);
  if (Error err = checkLogin(p)) return err;
  Result<std::string> resolved = resolveTovakRemotePath(p.RootPath, tovakSlashPath(relativePath));
  if (!resolved.ok()) return resolved.err;
  const std::string rel = resolved.value;
  const std::string backup = tovakSiblingArtifactPath(rel, "backup");
  const std::string tmp = tovakSiblingArtifactPath(rel, "tmp");
  const std::string f = quoteTovakShellPath(rel);
  const std::string b = quoteTovakShellPath(backup);
  const std::string t = quoteTovakShellPath(tmp);
  // The steps are chained with &&, so a step that fails leaves the target with its old content:
  // back up, receive the new content in a temporary file, copy the mode, then move it over the
  // target. The backup made with cp -p carries the original mode, which the temporary file would
  // not have by itself.
  const std::string cmd = rootCd(p) + "if [ ! -f " + f + " ]; then printf '__KS_ERR__\\tnot_file\\n'; exit 3; fi; " +
                          insideRootCheck(f) + "cp -p -- " + f + " " + b + " && cat > " + t + " && chmod --reference=" + b +
                          " " + t + " && mv -f -- " + t + " " + f + " && printf '__KS_OK__\\t%s\\n' " + b;
  // Empty content is sent too: the pointer is not null, the end of input follows at once, and the
  // file becomes empty.
  const std::string input(content);
  std::string fp;
  Result<CommandRun> run = runTovakSSH(p, false, cmd, &input, fp);
  if (!run.ok()) return run.err;
  const CommandRun& r = run.value;
  if (r.out.starts_with("__KS_ERR__\toutside")) return Error::New(kErrOutside);
  if (r.runErr) return Error::New("SSH write failed: " + r.runErr.text() + ": " + utf8::trim(r.combined()));
  // The marker is printed by the last step of the chain, so its absence means that the replacement
  // was not confirmed.
  if (r.out.find("__KS_OK__") == std::string::npos) return Error::New("SSH write failed: " + utf8::trim(r.combined()));
  // The returned path is the one to hand to restoreTovakSSHFile as backupPath.
  return backup;
}

Error restoreTovakSSHFile(std::string_view relativePath, std::string_view backupPath, const TovakAccessProfile& profile) {
  const TovakAccessProfile p = normalizeTovakAccessProfile(profile);
  if (Error err = checkLogin(p)) return err;
  Result<std::string> rel = resolveTovakRemotePath(p.RootPath, relativePath);
  if (!rel.ok()) return rel.err;
  // The backup path comes from the caller, so it is resolved against the root like the target.
  Result<std::string> bak = resolveTovakRemotePath(p.RootPath, backupPath);
  if (!bak.ok()) return bak.err;
  const std::string rollback = tovakSiblingArtifactPath(rel.value, "rollback");
  const std::string f = quoteTovakShellPath(rel.value);
  const std::string b = quoteTovakShellPath(bak.value);
  const std::string rb = quoteTovakShellPath(rollback);
  // The backup is copied first and the copy is moved over the target, so the backup itself stays
  // and can be restored again. Both real locations must lie inside the root. Only the backup has
  // to exist as a file; a target that was deleted can still be put back.
  const std::string cmd = rootCd(p) + "if [ ! -f " + b + " ]; then printf '__KS_ERR__\\tbackup_missing\\n'; exit 3; fi; " +
                          insideRootCheck(b) + insideRootCheck(f) + "cp -p -- " + b + " " + rb + " && mv -f -- " + rb +
                          " " + f + " && printf '__KS_OK__\\n'";
  std::string fp;
  Result<CommandRun> run = runTovakSSH(p, false, cmd, nullptr, fp);
  if (!run.ok()) return run.err;
  const CommandRun& r = run.value;
  if (r.out.starts_with("__KS_ERR__\toutside")) return Error::New(kErrOutside);
  if (r.runErr || r.out.find("__KS_OK__") == std::string::npos) {
    // "<nil>" appears when the command ended with status 0 but did not print its marker.
    return Error::New("SSH rollback failed: " + (r.runErr ? r.runErr.text() : std::string("<nil>")) + ": " +
                      utf8::trim(r.combined()));
  }
  return {};
}

}  // namespace zv
