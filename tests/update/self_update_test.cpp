// The self-update in process: every refusal with its text and nothing left behind, the
// prepared files of a started update, and one update at a time. The updater itself is not
// started here (the starter is replaced); the harness test runs it for real.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "base/digest.h"
#include "platform/process.h"
#include "state/service_bases.h"
#include "support/https_stub.h"
#include "update/release_fixture.h"
#include "update/update.h"
#include "update/updater_script.h"

using namespace zv;
using test::readBytes;

namespace {

// Runs SelfUpdate against a local HTTPS stub that plays the service server, and checks the result,
// the files next to the program and the start of the updater. In the fixture tests, announce()
// sets the /api/version answer, apply() reads it, downloads and verifies the release, and the
// replaced spawner and exit callback only record what they were asked to do. Because of that the
// test process outlives a successful update and can look at what was prepared. The plain tests
// after the fixture call the address rule, the updater script and the file verification directly.
constexpr size_t kReleaseSize = 5 * 1024 * 1024 + 4096;

// Each test gets its own stub, folders and SelfUpdate, while the spawner is global to the process.
// SetUp therefore keeps the previous spawner and TearDown puts it back; otherwise a later call
// would run a lambda whose fixture is gone.
class SelfUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stub.serveAsServiceServer();
    program = folder.file("zerurivu");
    // The odd mode 0750 is there to be recognised later: the downloaded program has to carry the
    // same bits, which a default such as 0644 or 0755 would not show.
    test::writeBytes(program, "old program", 0750);
    // The real program is padded to 5 * 1048576 + 4096 = 5246976 bytes, just over the 5 MiB floor,
    // so it passes the size checks and remains an ELF file.
    release = test::paddedProgram(ZV_RELEASE_PROGRAM, kReleaseSize);
    test::writeBytes(releaseFile.file("release"), release);
    stub.serveFile("/releases/zerurivu", releaseFile.file("release"));
    // Each command is recorded before the result is returned, so an attempt that fails through
    // spawnWorks = false still adds an entry to spawned.
    previousSpawner = platform::setSpawner([this](const std::vector<std::string>& argv) {
      spawned.push_back(argv);
      return spawnWorks;
    });
    // The exit callback only counts. A real exit here would end the test run before anything could
    // be checked.
    update = std::make_unique<SelfUpdate>(UpdateEnvironment{program, [this] { ++exits; }});
  }
  void TearDown() override { platform::setSpawner(previousSpawner); }

  // Announces the release with these answer keys changed.
  void announce(nlohmann::json changes) {
    // Starts from the complete valid answer and overwrites only the given keys, so a refusal can
    // be put down to the changed key. An empty object announces the release unchanged. Each call
    // sets the /api/version reply anew, which lets one test go through many answers.
    nlohmann::json answer;
    json::parseJSON(test::releaseAnswer(stub.url("/releases/zerurivu"), release), answer);
    for (auto& [k, v] : changes.items()) answer[k] = v;
    stub.reply("GET", "/api/version", 200, json::toJSON(answer));
  }

  // Bare names of the entries directly in the program's folder. Comparing the whole set catches a
  // leftover of any name, not just the names a test thinks of.
  std::set<std::string> filesInFolder() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) names.insert(e.path().filename().string());
    return names;
  }

  // A refusal: the message, no exit, nothing started, nothing but the program in the folder.
  void expectRefused(const UpdateApplyResult& r, const std::string& message, const std::string& why) {
    // exits and spawned add up over the whole test, so this helper fits only while no update has
    // started and no spawn has been tried in the same test. The folder must also hold no file from
    // an earlier step.
    EXPECT_FALSE(r.ok) << why;
    EXPECT_EQ(r.message, message) << why;
    EXPECT_EQ(r.path, "") << why;
    EXPECT_EQ(r.version, "") << why;
    EXPECT_EQ(exits, 0) << why;
    EXPECT_TRUE(spawned.empty()) << why;
    EXPECT_EQ(filesInFolder(), std::set<std::string>{"zerurivu"}) << why;
  }

  test::HTTPSStub stub;
  test::ScratchFolder folder{"zv-update-"};
  test::ScratchFolder releaseFile{"zv-release-"};
  std::string program;
  std::string release;
  std::unique_ptr<SelfUpdate> update;
  std::vector<std::vector<std::string>> spawned;
  bool spawnWorks = true;
  int exits = 0;
  platform::Spawner previousSpawner;
};

}  // namespace

// The path of a successful update up to the handover: the new program and the script lie next to
// the old one, the command is recorded and the exit callback has run, but the old file is still in
// place because swapping it is the script's work.
TEST_F(SelfUpdateTest, StartedUpdatePreparesTheFilesAndEndsTheProcess) {
  announce({});
  UpdateApplyResult r = update->apply();
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message, "Обновление скачано. ZerurIVU сейчас закроется, заменит файл и откроется снова.");
  EXPECT_EQ(r.path, folder.file("ZerurIVU-update.exe"));
  EXPECT_EQ(r.version, "9.9.9");
  // Fixes the order of the keys as well as their values, since the serialized text is compared as
  // a whole.
  EXPECT_EQ(json::toJSON(r), R"({"ok":true,"message":")" + r.message + R"(","path":")" + r.path +
                                 R"(","version":"9.9.9"})");
  EXPECT_EQ(exits, 1);

  // The exact set also shows that the temporary .download file is gone, and that the backup and
  // the log do not exist before the script runs.
  EXPECT_EQ(filesInFolder(), (std::set<std::string>{"zerurivu", "ZerurIVU-update.exe", "ZerurIVU-updater.sh"}));
  EXPECT_EQ(readBytes(r.path), release);
  struct stat st {};
  ASSERT_EQ(stat(r.path.c_str(), &st), 0);
  // The mask 07777 includes the setuid, setgid and sticky bits, so an extra special bit would fail
  // the comparison too.
  EXPECT_EQ(st.st_mode & 07777, 0750u);  // the program's own permission bits
  ASSERT_EQ(stat(folder.file("ZerurIVU-updater.sh").c_str(), &st), 0);
  // The script needs no execute bit because it is passed to /bin/sh as an argument.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(readBytes(folder.file("ZerurIVU-updater.sh")), updaterScriptText());
  EXPECT_EQ(readBytes(program), "old program");

  ASSERT_EQ(spawned.size(), 1u);
  // The order is what the script receives as its positional arguments: current program, new
  // program, backup, log, and last the id of the process that is to be replaced.
  EXPECT_EQ(spawned[0], (std::vector<std::string>{"/bin/sh", folder.file("ZerurIVU-updater.sh"), program, r.path,
                                                  program + ".bak", folder.file("ZerurIVU-updater.log"),
                                                  std::to_string(getpid())}));

  // Once the updater has started, nothing more is downloaded.
  UpdateApplyResult again = update->apply();
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.message, "Обновление уже выполняется.");
  // Still one request after two calls, so the second apply() was turned away before it fetched the
  // release again.
  EXPECT_EQ(stub.received("/releases/zerurivu").size(), 1u);
}

// Each case spoils one key of a valid answer. The size limits are inclusive: 5242880 (5 MiB) to
// 262144000 (250 MiB), so the cases use one byte below, one byte above, and zero. Only
// latest_version is changed in the version case while version stays 9.9.9, which shows that
// latest_version decides. The localhost address leads to the same stub, but the host is compared
// as written.
TEST_F(SelfUpdateTest, AnnouncedReleaseRefusals) {
  const std::string base = stub.baseURL();
  struct Case {
    nlohmann::json changes;
    std::string message;
  } cases[] = {
      {{{"size_bytes", 5242879}}, "Сервер вернул недопустимый размер новой сборки. Обновление отменено."},
      {{{"size_bytes", 262144001}}, "Сервер вернул недопустимый размер новой сборки. Обновление отменено."},
      {{{"size_bytes", 0}}, "Сервер вернул недопустимый размер новой сборки. Обновление отменено."},
      {{{"latest_version", "5.1.2"}}, "Установлена актуальная версия 5.1.2."},
      {{{"available", false}}, "Новая сборка ещё не загружена на сервер обновлений."},
      {{{"download_url", "  "}}, "Сервер не вернул ссылку на новую сборку."},
      {{{"sha256", " "}}, "Сервер не вернул SHA-256 новой сборки. Небезопасное обновление отменено."},
      {{{"download_url", "https://127.0.0.1:443/releases/zerurivu"}},
       "Ссылка обновления не прошла проверку: неожиданный порт"},
      {{{"download_url", base + "/"}}, "Ссылка обновления не прошла проверку: путь к файлу не задан"},
      {{{"download_url", base}}, "Ссылка обновления не прошла проверку: путь к файлу не задан"},
      {{{"download_url", "http" + base.substr(5) + "/releases/zerurivu"}},
       "Ссылка обновления не прошла проверку: разрешён только HTTPS"},
      {{{"download_url", "https://user:pw@" + base.substr(8) + "/releases/zerurivu"}},
       "Ссылка обновления не прошла проверку: данные пользователя в ссылке запрещены"},
      {{{"download_url", "https://localhost:" + std::to_string(stub.port()) + "/releases/zerurivu"}},
       "Ссылка обновления не прошла проверку: неожиданный домен \"localhost\""},
  };
  for (const auto& c : cases) {
    announce(c.changes);
    // The dumped changes label the failure, as the messages repeat between cases.
    expectRefused(update->apply(), c.message, c.changes.dump());
  }
  EXPECT_TRUE(stub.received("/releases/zerurivu").empty());  // refused before any download

  // The upper bound itself passes the size step; this download then fails its own check.
  announce({{"size_bytes", 262144000}});
  // The announced size is allowed in itself, so the refusal comes only after the download, when
  // the 5246976 bytes received are compared with the announcement. The file must then be removed
  // again, which expectRefused checks.
  expectRefused(update->apply(),
                "Файл обновления не прошёл проверку: размер не совпал: получено 5246976, ожидалось 262144000",
                "upper bound");
  EXPECT_EQ(stub.received("/releases/zerurivu").size(), 1u);
}

TEST_F(SelfUpdateTest, DownloadRefusals) {
  const std::string port = std::to_string(stub.port());
  // Redirect chains: /r<n>-1 -> ... -> the release, n redirects.
  auto chain = [&](int n) {
    std::string from = "/redirect" + std::to_string(n) + "-1";
    const std::string first = from;
    for (int i = 2; i <= n; ++i) {
      std::string to = "/redirect" + std::to_string(n) + "-" + std::to_string(i);
      stub.redirect("GET", from, stub.url(to));
      from = to;
    }
    stub.redirect("GET", from, stub.url("/releases/zerurivu"));
    return stub.url(first);
  };
  // Same server and port under another host name, so only the host rule can stop it. It shows that
  // the rule holds for redirect targets and not just for the announced address.
  stub.redirect("GET", "/elsewhere", "https://localhost:" + port + "/releases/zerurivu");
  stub.reply("GET", "/missing", 404, "no");

  announce({{"download_url", stub.url("/elsewhere")}});
  UpdateApplyResult away = update->apply();
  // Passing the result's own message makes the text comparison trivially true and keeps the other
  // checks. The text is then tested in two parts, its prefix and the reason, leaving whatever
  // stands between them open.
  expectRefused(away, away.message, "other host");
  EXPECT_EQ(away.message.rfind("Не удалось скачать обновление: ", 0), 0u) << away.message;
  EXPECT_NE(away.message.find("неожиданный домен \"localhost\""), std::string::npos) << away.message;

  announce({{"download_url", chain(5)}});
  UpdateApplyResult five = update->apply();
  expectRefused(five, five.message, "five redirects");
  EXPECT_EQ(five.message.rfind("Не удалось скачать обновление: ", 0), 0u) << five.message;
  EXPECT_NE(five.message.find("слишком много перенаправлений"), std::string::npos) << five.message;

  announce({{"download_url", stub.url("/missing")}});
  expectRefused(update->apply(), "Сервер обновлений вернул HTTP 404", "404");

  // Wrong digests: the file's own digest is named; no download file stays behind.
  announce({{"sha256", std::string(64, 'a')}});
  expectRefused(update->apply(), "Файл обновления не прошёл проверку: SHA-256 не совпал: получено " + sha256Hex(release),
                "wrong digest");
  announce({{"sha256", "abc"}});
  expectRefused(update->apply(), "Файл обновления не прошёл проверку: сервер вернул некорректный SHA-256", "short");

  // A matching digest does not make a file that is not a program of this machine acceptable.
  std::string notELF = release;
  notELF[0] = 'M';
  notELF[1] = 'Z';
  std::string otherMachine = release;
  otherMachine[18] = static_cast<char>(otherMachine[18] ^ 0x40);
  std::string otherClass = release;
  otherClass[4] = otherClass[4] == 2 ? 1 : 2;
  for (const std::string* bytes : {&notELF, &otherMachine, &otherClass}) {
    test::writeBytes(releaseFile.file("odd"), *bytes);
    stub.serveFile("/releases/odd", releaseFile.file("odd"));
    nlohmann::json answer;
    // The answer is built from the changed bytes, so size and digest match and only the program
    // check is left to refuse the file.
    json::parseJSON(test::releaseAnswer(stub.url("/releases/odd"), *bytes), answer);
    stub.reply("GET", "/api/version", 200, json::toJSON(answer));
    expectRefused(update->apply(), "Файл обновления не прошёл проверку: файл не является Linux-приложением", "not ELF");
  }
}

// The accepting side of two limits. Three links from the loop and one to the release make four
// redirects, one fewer than the chain that is refused. The address and the digest also carry
// blanks or a tab around them, and the digest is in upper case.
TEST_F(SelfUpdateTest, FourRedirectsAndDigestsInAnyCasePass) {
  std::string from = "/hop1";
  const std::string first = from;
  for (int i = 2; i <= 4; ++i) {
    std::string to = "/hop" + std::to_string(i);
    stub.redirect("GET", from, stub.url(to));
    from = to;
  }
  stub.redirect("GET", from, stub.url("/releases/zerurivu"));
  std::string upper = sha256Hex(release);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  announce({{"download_url", " " + stub.url(first) + " "}, {"sha256", "  " + upper + "\t"}});
  UpdateApplyResult r = update->apply();
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(stub.received("/releases/zerurivu").size(), 1u);
}

TEST_F(SelfUpdateTest, TooLargeDownloadLeavesNoFile) {
  // The answer announces the upper bound but sends one byte more, so reading stops there.
  const size_t sent = 262144001;
  stub.on("GET", "/releases/huge", [sent](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(sent, "application/octet-stream", [](size_t, size_t length, httplib::DataSink& sink) {
      // One shared block is written again and again, so the stub never holds the 250 MiB body in
      // memory.
      static const std::string zeros(64 * 1024, '\0');
      return sink.write(zeros.data(), std::min(length, zeros.size()));
    });
  });
  announce({{"download_url", stub.url("/releases/huge")}, {"size_bytes", 262144000}});
  expectRefused(update->apply(), "Файл обновления превышает допустимый размер. Замена отменена.", "too large");
}

TEST_F(SelfUpdateTest, FilesThatCannotBeMadeOrStarted) {
  // A link where the download goes is not followed.
  ASSERT_EQ(symlink(releaseFile.file("elsewhere").c_str(), folder.file("ZerurIVU-update.exe.download").c_str()), 0);
  announce({});
  UpdateApplyResult linked = update->apply();
  EXPECT_FALSE(linked.ok);
  EXPECT_EQ(linked.message.rfind("Не удалось создать файл обновления: ", 0), 0u) << linked.message;
  EXPECT_FALSE(std::filesystem::exists(releaseFile.file("elsewhere")));
  // Removes the link itself, not its target. The refused update left it in place, which is also
  // why expectRefused does not fit here, and the name has to be free for the next attempt.
  std::filesystem::remove(folder.file("ZerurIVU-update.exe.download"));

  // The updater does not start: the verified program stays for the next update.
  spawnWorks = false;
  UpdateApplyResult notStarted = update->apply();
  EXPECT_FALSE(notStarted.ok);
  EXPECT_EQ(notStarted.message.rfind("Не удалось запустить updater: ", 0), 0u) << notStarted.message;
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(readBytes(folder.file("ZerurIVU-update.exe")), release);
  EXPECT_FALSE(std::filesystem::exists(folder.file("ZerurIVU-update.exe.download")));
  spawnWorks = true;
  // Succeeds with the file of the failed attempt still there, and shows that a failure ends the
  // "already running" state, unlike a started update.
  EXPECT_TRUE(update->apply().ok);
}

// Holds the first update inside its version request and calls a second one meanwhile. The gate is
// a shared_future because the handler is stored as a copyable function, and a plain future cannot
// be copied.
TEST_F(SelfUpdateTest, OneUpdateAtATime) {
  std::promise<void> release_;
  auto gate = release_.get_future().share();
  std::string answer = test::releaseAnswer(stub.url("/releases/zerurivu"), release);
  stub.on("GET", "/api/version", [gate, answer](const httplib::Request&, httplib::Response& res) {
    gate.wait();
    res.set_content(answer, "application/json");
  });
  auto first = std::async(std::launch::async, [this] { return update->apply(); });
  // Waits until the first request has reached the stub. Without this the second apply() could run
  // first and be the one that is held at the gate.
  ASSERT_TRUE(stub.waitFor("/api/version", 1, std::chrono::seconds(10)));
  UpdateApplyResult second = update->apply();
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.message, "Обновление уже выполняется.");
  // Must come before first.get(), which would otherwise wait for an answer the stub is still
  // holding back.
  release_.set_value();
  EXPECT_TRUE(first.get().ok);
  EXPECT_EQ(stub.received("/api/version").size(), 1u);
}

TEST(ReleaseDownloadRuleTest, AddressesAgainstABaseWithoutPort) {
  // The base is written with capitals and without a port. Host letters are therefore compared
  // regardless of case, and even an explicit :443 is refused although it is the HTTPS default. A
  // host that merely begins with the right name, such as service.example.evil, does not pass.
  overrideServiceBase(OutsideService::ServiceServer, "https://Service.Example");
  struct Case {
    const char* address;
    const char* error;  // "" passes
  } cases[] = {
      {"https://service.example/r/z.exe", ""},
      {"  https://SERVICE.example/r/z.exe?x=1#f  ", ""},
      {"https://service.example:443/r/z.exe", "неожиданный порт"},
      {"https://service.example/", "путь к файлу не задан"},
      {"https://service.example", "путь к файлу не задан"},
      {"HTTP://service.example/r", "разрешён только HTTPS"},
      {"ftp://service.example/r", "разрешён только HTTPS"},
      {"https://u@service.example/r", "данные пользователя в ссылке запрещены"},
      {"https://evil.example/r", "неожиданный домен \"evil.example\""},
      {"https://service.example.evil/r", "неожиданный домен \"service.example.evil\""},
      {"/r/z.exe", "разрешён только HTTPS"},
      {"https://service.example/%zz", "parse \"https://service.example/%zz\": invalid URL"},
  };
  for (const auto& c : cases) {
    Error e = validateReleaseDownloadURL(c.address);
    EXPECT_EQ(e ? e.text() : "", c.error) << c.address;
  }
}

// The updater on its own, for a program that has already ended.
TEST(UpdaterScriptTest, AFailedBackupTouchesNothingAndStartsTheOldProgram) {
  test::ScratchFolder dir{"zv-updater-"};
  const std::string program = dir.file("prog"), fresh = dir.file("new"), log = dir.file("log");
  test::writeBytes(program, "#!/bin/sh\necho old > started\n", 0755);
  test::writeBytes(fresh, "#!/bin/sh\necho new > started\n", 0755);
  ASSERT_FALSE(writeUpdaterScript(dir.file("updater.sh")));
  // Yields the id of a process that has ended. waitpid is needed because an unreaped child stays
  // in the process table and its id would still exist. The child leaves by _exit, so it runs none
  // of the test program's exit handlers.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);

  // Runs the script in the foreground and returns its exit code, or -1 if a signal ended it. The
  // pointers in argv refer to the strings in cmd, so cmd must stay unchanged until execv. Code 127
  // means that the shell itself could not be started.
  auto run = [&](const std::string& backup) {
    std::vector<std::string> cmd = updaterCommand(dir.file("updater.sh"), program, fresh, backup, log, gone);
    std::vector<char*> argv;
    for (auto& a : cmd) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The started program may write its file after the script has ended, so this polls for up to 250
  // * 20 ms = 5 s. Both programs write to a relative path, so finding the file in dir also shows
  // which working folder they were given.
  auto started = [&] {
    for (int i = 0; i < 250 && !std::filesystem::exists(dir.file("started")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return test::readBytes(dir.file("started"));
  };

  // The backup's folder does not exist, so the copy must fail before the program is touched. The
  // old program is started again, and the new one is kept.
  EXPECT_EQ(run(dir.file("no-such-folder/prog.bak")), 1);
  EXPECT_EQ(started(), "old\n");
  EXPECT_EQ(test::readBytes(log).rfind("ZerurIVU update started\n", 0), 0u);
  EXPECT_NE(test::readBytes(log).find("Failed to back up the executable"), std::string::npos);
  EXPECT_EQ(test::readBytes(program), "#!/bin/sh\necho old > started\n");
  EXPECT_TRUE(std::filesystem::exists(fresh));

  // Without this the second started() would find the first run's file at once and return "old".
  std::filesystem::remove(dir.file("started"));
  EXPECT_EQ(run(program + ".bak"), 0);
  EXPECT_EQ(started(), "new\n");
  EXPECT_EQ(test::readBytes(program + ".bak"), "#!/bin/sh\necho old > started\n");
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

// Several cases could fail more than one check, and the expected text shows which comes first.
TEST(VerifyDownloadedUpdateTest, ChecksInTheirOrder) {
  test::ScratchFolder dir{"zv-verify-"};
  const std::string release = test::paddedProgram(ZV_RELEASE_PROGRAM, kReleaseSize);
  const std::string digest = sha256Hex(release);
  test::writeBytes(dir.file("release"), release);
  // One byte under the floor, 5242879 bytes. Its digest does not match either, so "too small" as
  // the answer means the floor is tested before the digest.
  test::writeBytes(dir.file("small"), release.substr(0, 5 * 1024 * 1024 - 1));
  struct Case {
    std::string file, digest;
    int64_t size;
    std::string error;  // "" passes
  } cases[] = {
      {"release", digest, static_cast<int64_t>(release.size()), ""},
      {"release", digest, 0, ""},
      {"release", " " + digest + "\n", 0, ""},
      {"release", digest.substr(2), 0, "сервер вернул некорректный SHA-256"},
      {"release", digest + "00", 0, "сервер вернул некорректный SHA-256"},
      {"release", "zz" + digest.substr(2), 0, "сервер вернул некорректный SHA-256"},
      {"small", digest, 0, "файл слишком маленький"},
      {"release", digest, 6 * 1024 * 1024,
       "размер не совпал: получено " + std::to_string(release.size()) + ", ожидалось 6291456"},
  };
  for (const auto& c : cases) {
    Error e = verifyDownloadedUpdate(dir.file(c.file), c.digest, c.size);
    EXPECT_EQ(e ? e.text() : "", c.error) << c.file << " " << c.digest << " " << c.size;
  }
  Error missing = verifyDownloadedUpdate(dir.file("missing"), digest, 0);
  // Only the beginning is compared, since the rest is the system's reason for the failed open.
  EXPECT_EQ(missing.text().rfind("open " + dir.file("missing") + ": ", 0), 0u) << missing.text();
}
