// Self-update download: a 200 MiB release fetched from the loopback HTTPS stand-in of the
// service server through the "update/apply" route, streamed to disk and verified. Prints the
// time and how far the peak resident size grew (the download must never be held in memory).
// The updater is not started and the process does not end (both are replaced here).
//
//   build/bench/update_bench [MiB]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "api/api.h"
#include "base/digest.h"
#include "base/json.h"
#include "platform/process.h"
#include "support/https_stub.h"
#include "support/process_figures.h"
#include "update/release_fixture.h"
#include "update/update.h"

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200;
  const size_t size = static_cast<size_t>(mib) * 1024 * 1024;

  zv::test::ScratchFolder program("zv-update-bench-");
  zv::test::ScratchFolder releases("zv-update-bench-release-");
  zv::test::writeBytes(program.file("zerurivu"), "old", 0755);

  // The release: this program's own file, padded to the size, written and hashed block by block.
  const std::string releasePath = releases.file("release");
  zv::SHA256Stream hash;
  {
    std::string head = zv::test::readBytes("/proc/self/exe");
    if (head.size() > size) head.resize(size);
    std::ofstream out(releasePath, std::ios::binary);
    out << head;
    hash.update(head);
    std::string block(1 << 20, '\x5a');
    for (size_t done = head.size(); done < size;) {
      size_t n = std::min(block.size(), size - done);
      out.write(block.data(), static_cast<std::streamsize>(n));
      hash.update(std::string_view(block.data(), n));
      done += n;
    }
  }

  zv::test::HTTPSStub stub;
  stub.serveAsServiceServer();
  stub.serveFile("/releases/zerurivu", releasePath);
  nlohmann::json answer = {{"available", true},
                           {"latest_version", "9.9.9"},
                           {"download_url", stub.url("/releases/zerurivu")},
                           {"sha256", zv::digestHex(hash.finish())},
                           {"size_bytes", static_cast<int64_t>(size)}};
  stub.reply("GET", "/api/version", 200, zv::json::toJSON(answer));
  zv::platform::setSpawner([](const std::vector<std::string>&) { return true; });
  zv::replaceProcessUpdate(zv::UpdateEnvironment{program.file("zerurivu"), [] {}});

  zv::http::Request req;
  req.method = "POST";
  req.path = "/api/update/apply";
  zv::http::BufferedWriter w;
  const long rssBefore = zv::test::currentRSSKB();
  zv::test::resetPeakRSS();
  auto start = std::chrono::steady_clock::now();
  zv::handleAPI(w, req);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = zv::test::peakRSSKB();

  std::printf("answer: %s", w.body().c_str());
  std::printf("release: %ld MiB\n", mib);
  std::printf("download and verify: %.2f s (%.1f MiB/s)\n", seconds, static_cast<double>(mib) / seconds);
  std::printf("peak resident growth: %.1f MiB (resident before %.1f MiB, peak %.1f MiB)\n",
              static_cast<double>(peak - rssBefore) / 1024.0, static_cast<double>(rssBefore) / 1024.0,
              static_cast<double>(peak) / 1024.0);
  return w.body().find("\"ok\":true") != std::string::npos ? 0 : 1;
}
