/*
 * Copies the harness program into a new temporary folder, runs it there as a child process and
 * talks to it over loopback HTTP. The folder outlives each process, which is how killAndRestart
 * keeps the files between runs. Setup failures don't throw: they leave process_ empty, so
 * running() is false and port() is 0.
 */
#include "support/isolated_harness.h"

#include <httplib.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <vector>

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
  start();
}

void IsolatedHarness::start() {
  process_ = std::make_unique<HarnessProcess>(std::vector<std::string>{}, folder_ + "/api_harness",
                                              std::vector<std::string>{"XDG_CONFIG_HOME=" + folder_ + "/config"});
}

void IsolatedHarness::killAndRestart() {
  if (process_ && process_->pid() > 0) ::kill(process_->pid(), SIGKILL);
  // The old process object must go before start() makes the next one in the same folder.
  process_.reset();  // reaped
  start();
}

IsolatedHarness::~IsolatedHarness() {
  process_.reset();  // ended and reaped before its folder goes
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

IsolatedHarness::Answer IsolatedHarness::get(const std::string& target) const { return send("GET", target); }

IsolatedHarness::Answer IsolatedHarness::send(const std::string& method, const std::string& target,
                                              const std::string& body) const {
  httplib::Client c("127.0.0.1", port());
  c.set_read_timeout(120, 0);
  // A method other than GET, POST or PUT is sent as DELETE, and its body is dropped, as it is for
  // GET.
  httplib::Result r = method == "GET"    ? c.Get(target)
                      : method == "POST" ? c.Post(target, body, "application/json")
                      : method == "PUT"  ? c.Put(target, body, "application/json")
                                         : c.Delete(target);
  Answer a;
  // Without an HTTP answer the status stays 0, which tells a failed connection from an error
  // status.
  if (!r) return a;
  a.status = r->status;
  a.contentType = r->get_header_value("Content-Type");
  a.body = r->body;
  return a;
}

}  // namespace zv::test
