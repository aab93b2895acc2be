/*
 * Writes a small Python script into a temporary folder, runs it as a child on a free loopback port
 * and waits up to 10 seconds for that port to open. A failed step leaves ready() false instead of
 * throwing, so tests ask it first.
 */
#include "support/ftp_server.h"

#include <filesystem>
#include <fstream>

namespace zv::test {

namespace {

// Arguments are taken by position: port, root, user, password, the order in which the constructor
// passes them.
constexpr const char* kServerScript = R"(import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
port, root, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
auth = DummyAuthorizer()
auth.add_user(user, password, root, perm="elradfmwMT")
handler = FTPHandler
handler.authorizer = auth
handler.masquerade_address = None
server = FTPServer(("127.0.0.1", port), handler)
server.serve_forever()
)";

}  // namespace

FTPServer::FTPServer() {
  dir_ = makeTempFolder("zv-ftpd");
  if (dir_.empty()) return;
  siteRoot_ = dir_ + "/site";
  std::filesystem::create_directories(siteRoot_);
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python opens it.
  std::ofstream(dir_ + "/server.py") << kServerScript;
  port_ = freeLoopbackPort();
  if (!child_.start({"/usr/bin/python3", dir_ + "/server.py", std::to_string(port_), siteRoot_, user_, password_},
                    dir_ + "/ftpd.log")) {
    return;
  }
  ready_ = waitForLoopbackPort(port_, std::chrono::seconds(10));
}

FTPServer::~FTPServer() {
  // The child goes first, since it works inside the folder removed below. The error code keeps a
  // failed removal from throwing out of the destructor.
  child_.stop();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string FTPServer::log() const { return readWholeFile(dir_ + "/ftpd.log"); }

}  // namespace zv::test
