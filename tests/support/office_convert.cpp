/*
 * Runs the suite as a child process and repeats the run once, only when its output shows that it
 * died of a signal; ordinary failures and timeouts are returned as they are.
 */
#include "support/office_convert.h"

#include <gtest/gtest.h>

namespace zv::testing_support {

namespace {

// The signal is recognised by the suite's own message in its output, together with a nonzero exit
// code.
bool diedOfASignal(const ChildResult& r) {
  return !r.timedOut && r.exitCode != 0 && r.output.find("Fatal exception: Signal") != std::string::npos;
}

}  // namespace

std::optional<ChildResult> runOfficeConversion(const std::string& folder, const std::vector<std::string>& args,
                                               std::chrono::seconds timeout) {
  const std::string soffice = findProgram({"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"});
  if (soffice.empty()) {
    ADD_FAILURE() << "LibreOffice is missing: run scripts/install-deps.sh";
    return std::nullopt;
  }
  auto run = [&](const std::string& profile) {
    std::vector<std::string> argv = {soffice, "-env:UserInstallation=file://" + folder + "/" + profile, "--headless",
                                     "--norestore", "--nologo", "--nolockcheck"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runChild(argv, timeout, {"HOME=" + folder});
  };
  ChildResult first = run("lo-profile-1");
  if (!diedOfASignal(first)) return first;
  ChildResult second = run("lo-profile-2");
  second.output = "first run, which died:\n" + first.output + "\nsecond run:\n" + second.output;
  return second;
}

}  // namespace zv::testing_support
