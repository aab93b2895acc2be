#include "support/isolated_harness.h"

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

extern char** environ;

namespace zv::test {

IsolatedHarness::IsolatedHarness() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zv-harness-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return;
  folder_ = tmpl;
  const std::string bin = folder_ + "/api_harness";
  std::error_code ec;
  std::filesystem::copy_file(std::string(ZV_HARNESS_PATH), bin, ec);
  if (ec) return;
  std::filesystem::create_directories(folder_ + "/config", ec);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) env.emplace_back(*e);
  }
  env.push_back("XDG_CONFIG_HOME=" + folder_ + "/config");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string binArg = bin;
  char* argv[] = {binArg.data(), const_cast<char*>("--port"), const_cast<char*>("0"), nullptr};
  if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  out_ = fdopen(fds[0], "r");
  char line[256] = {};
  if (pid_ > 0 && out_ && fgets(line, sizeof line, out_)) {
    const std::string first = line;
    const std::string prefix = "listening on 127.0.0.1:";
    if (first.rfind(prefix, 0) == 0) port_ = std::stoi(first.substr(prefix.size()));
  }
}

IsolatedHarness::~IsolatedHarness() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (out_) fclose(out_);
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

IsolatedHarness::Answer IsolatedHarness::get(const std::string& target) const { return send("GET", target); }

IsolatedHarness::Answer IsolatedHarness::send(const std::string& method, const std::string& target,
                                              const std::string& body) const {
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(120, 0);
  httplib::Result r = method == "GET"    ? c.Get(target)
                      : method == "POST" ? c.Post(target, body, "application/json")
                      : method == "PUT"  ? c.Put(target, body, "application/json")
                                         : c.Delete(target);
  Answer a;
  if (!r) return a;
  a.status = r->status;
  a.contentType = r->get_header_value("Content-Type");
  a.body = r->body;
  return a;
}

}  // namespace zv::test
