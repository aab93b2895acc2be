/*
 * Sets up a temporary folder with keys and a configuration, and runs sshd from it on a loopback
 * port. The constructor's steps build on one another, and an early return leaves ready_ false, so
 * a test must check ready() first. The test gets the client keys as strings, while sshd works from
 * the files in the folder, which therefore has to outlive the child process.
 */
#include "support/ssh_server.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zv::test {

namespace {

bool makeKey(const std::string& path, const std::string& passphrase) {
  // ssh-keygen asks before overwriting an existing key, so the old pair goes first. This matters
  // when swapHostKey makes a second key at the same path.
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".pub");
  return runProgram({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-f", path}) == 0;
}

// The first line a program prints (run without a shell through popen of a fixed command).
std::string firstOutputLine(const std::string& cmd) {
  std::string out;
  // The result is empty when the program can't be run or prints nothing.
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    if (std::fgets(buf, sizeof buf, f)) out = buf;
    ::pclose(f);
  }
  return out;
}

}  // namespace

SSHServer::SSHServer() {
  dir_ = makeTempFolder("zv-sshd");
  if (dir_.empty()) return;
  siteRoot_ = dir_ + "/site";
  std::filesystem::create_directories(siteRoot_);
  // user_ stays empty when the user id has no passwd entry.
  if (const passwd* pw = ::getpwuid(::getuid())) user_ = pw->pw_name;
  // sshd wants its privilege-separation folder.
  ::mkdir("/run/sshd", 0755);
  if (!makeKey(dir_ + "/client", "") || !makeKey(dir_ + "/foreign", "") || !makeKey(dir_ + "/host", "")) return;
  std::filesystem::copy_file(dir_ + "/client", dir_ + "/encrypted");
  // Rewrites the copy in place under the passphrase. The key pair stays the same, so the line in
  // authorized_keys accepts the encrypted key as well; the foreign key never gets there.
  if (runProgram({"/usr/bin/ssh-keygen", "-q", "-p", "-P", "", "-N", "pass-phrase", "-f", dir_ + "/encrypted"}) != 0) return;
  clientKey_ = readWholeFile(dir_ + "/client");
  foreignKey_ = readWholeFile(dir_ + "/foreign");
  encryptedKey_ = readWholeFile(dir_ + "/encrypted");
  std::filesystem::copy_file(dir_ + "/client.pub", dir_ + "/authorized_keys");
  ::chmod((dir_ + "/authorized_keys").c_str(), 0600);
  // The port is written into the configuration, so a restart by swapHostKey comes back on the same
  // one.
  port_ = freeLoopbackPort();
  // The temporary stream is closed at the end of this statement, so the whole configuration is on
  // disk before sshd reads it.
  std::ofstream(dir_ + "/sshd_config") << "Port " << port_ << "\n"
                                       << "ListenAddress 127.0.0.1\n"
                                       << "HostKey " << dir_ << "/host\n"
                                       << "PidFile " << dir_ << "/sshd.pid\n"
                                       << "AuthorizedKeysFile " << dir_ << "/authorized_keys\n"
                                       << "UsePAM no\n"
                                       << "StrictModes no\n"
                                       << "PermitRootLogin yes\n"
                                       << "PubkeyAuthentication yes\n"
                                       << "PasswordAuthentication yes\n"
                                       << "KbdInteractiveAuthentication no\n"
                                       << "LogLevel DEBUG1\n"
                                       << "MaxAuthTries 10\n";
  ready_ = startServer();
}

bool SSHServer::startServer() {
  // -D keeps sshd in the foreground, so child_ holds the server itself and not a parent that
  // exits; -e sends its log to standard error instead of syslog.
  if (!child_.start({"/usr/sbin/sshd", "-D", "-e", "-f", dir_ + "/sshd_config"}, dir_ + "/sshd.log")) return false;
  return waitForLoopbackPort(port_, std::chrono::seconds(10));
}

SSHServer::~SSHServer() {
  child_.stop();
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string SSHServer::hostKeyFingerprint() const {
  const std::string line = firstOutputLine("/usr/bin/ssh-keygen -lf '" + dir_ + "/host.pub'");
  // Takes the second field: in "256 SHA256:abc host (ED25519)" a is 3 and b is 14, which leaves
  // the 10 characters "SHA256:abc". Without any output the result is empty.
  const size_t a = line.find(' ');
  const size_t b = line.find(' ', a + 1);
  return a == std::string::npos ? std::string() : line.substr(a + 1, b - a - 1);
}

std::string SSHServer::log() const { return readWholeFile(dir_ + "/sshd.log"); }

bool SSHServer::swapHostKey() {
  child_.stop();
  if (!makeKey(dir_ + "/host", "")) return false;
  // Dropping the old log leaves log() with the new server's lines only.
  std::filesystem::remove(dir_ + "/sshd.log");
  return startServer();
}

}  // namespace zv::test
