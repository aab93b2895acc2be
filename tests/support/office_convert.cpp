#include "support/office_convert.h"

#include <gtest/gtest.h>

namespace zv::testing_support {

namespace {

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
  std::string earlier;
  for (int attempt = 1;; ++attempt) {
    std::vector<std::string> argv = {soffice,
                                     "-env:UserInstallation=file://" + folder + "/lo-profile-" + std::to_string(attempt),
                                     "--headless", "--norestore", "--nologo", "--nolockcheck"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildResult r = runChild(argv, timeout, {"HOME=" + folder});
    if (attempt == 1 && diedOfASignal(r)) {
      earlier = "first run, which died:\n" + r.output + "\nsecond run:\n";
      continue;
    }
    r.output = earlier + r.output;
    return r;
  }
}

}  // namespace zv::testing_support
