#pragma once
// A real SSH server for tests: sshd run as a child on 127.0.0.1 with its own configuration, host
// key, authorised keys and pid file in a temporary folder; the test's own user logs in, PAM is
// off and no system file is touched (sshd's privilege-separation folder aside). The server's
// log (verbose, so that every authentication attempt shows) is kept for the test to read.

#include <string>

#include "support/server_process.h"

namespace zv::test {

class SSHServer {
 public:
  SSHServer();
  ~SSHServer();
  SSHServer(const SSHServer&) = delete;
  SSHServer& operator=(const SSHServer&) = delete;

  bool ready() const { return ready_; }
  int port() const { return port_; }
  // The logged-in user's name.
  const std::string& user() const { return user_; }
  // The OpenSSH private key that the server accepts, and one it refuses.
  const std::string& clientKey() const { return clientKey_; }
  const std::string& foreignKey() const { return foreignKey_; }
  // The accepted key, protected by the passphrase "pass-phrase".
  const std::string& encryptedKey() const { return encryptedKey_; }
  // A folder for the site's files.
  const std::string& siteRoot() const { return siteRoot_; }
  // The host key's fingerprint as `ssh-keygen -lf` prints it ("SHA256:...").
  std::string hostKeyFingerprint() const;
  std::string log() const;
  // Restarts the server with a new host key (same port).
  bool swapHostKey();

 private:
  bool startServer();
  std::string dir_;
  std::string siteRoot_;
  std::string user_;
  std::string clientKey_;
  std::string foreignKey_;
  std::string encryptedKey_;
  int port_ = 0;
  bool ready_ = false;
  ChildProcess child_;
};

}  // namespace zv::test
