#pragma once
// A real FTP server for tests: pyftpdlib run as a child on 127.0.0.1 with one virtual user
// whose home is a temporary folder.

#include <string>

#include "support/server_process.h"

namespace zv::test {

class FTPServer {
 public:
  FTPServer();
  ~FTPServer();
  FTPServer(const FTPServer&) = delete;
  FTPServer& operator=(const FTPServer&) = delete;

  bool ready() const { return ready_; }
  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // The virtual user's home: the site's files.
  const std::string& siteRoot() const { return siteRoot_; }
  std::string log() const;

 private:
  std::string dir_;
  std::string siteRoot_;
  std::string user_ = "site-user";
  std::string password_ = "ftp-pass-123";
  int port_ = 0;
  bool ready_ = false;
  ChildProcess child_;
};

}  // namespace zv::test
