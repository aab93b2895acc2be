/*
 * Checks how crawl IDs are made and validated, how summaries are normalised before writing, and
 * how snapshots are written, listed and located again. Most tests work on a temporary folder: they
 * put files there through the store or by hand, then compare returned summaries, problem records
 * and error texts with exact expected values. A fixed clock and predictable random bytes make
 * generated IDs, and so file names, known in advance. Listing and locating are run over the same
 * files, since both must derive an ID from the file name and judge the content alike.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/strfmt.h"
#include "base/timefmt.h"
#include "storage/crawl_file.h"
#include "storage/history_store.h"
#include "storage/test_folder.h"

using namespace zv;
using zv::testing_support::permissionBits;
using zv::testing_support::readFile;
using zv::testing_support::setModTime;
using zv::testing_support::TestFolder;
using zv::testing_support::writeFile;

namespace {

// A text that does not parse marks the test as failed but still returns a time. EXPECT is needed
// here because the ASSERT macros return without a value, which a function with a result does not
// allow.
TimePoint utcTime(const char* rfc3339) {
  TimePoint t;
  EXPECT_TRUE(parseRFC3339(rfc3339, t)) << rfc3339;
  return t;
}

// A store over the folder with a fixed clock and random bytes that count up from `first`.
historyStore fixedStore(const std::string& dir, TimePoint now, unsigned char first = 0x10) {
  // The counter lives behind a shared pointer so that copies of the lambda go on counting from one
  // place instead of each starting again at `first`.
  auto next = std::make_shared<unsigned char>(first);
  return historyStore{dir, [now] { return now; },
                      [next](unsigned char* buf, size_t n) {
                        // Bytes rise by one within a draw, and the starting byte rises by one
                        // between draws. From 0x10, eight bytes read 1011121314151617 in hex and
                        // the next eight 1112131415161718, so two draws in a row differ.
                        for (size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(*next + i);
                        ++*next;
                        return Error();
                      }};
}

// A random source that always gives the same bytes.
historyStore::RandomFn sameBytes() {
  // Together with a fixed clock this makes each generated ID for the same host equal, which is how
  // a test forces collisions that drawing again cannot resolve.
  return [](unsigned char* buf, size_t n) {
    for (size_t i = 0; i < n; ++i) buf[i] = 0xab;
    return Error();
  };
}

// Two values here serve later checks: created_at carries a +03:00 offset, so it must come out as
// 06:05:07Z, and the title holds angle brackets, which the written text must escape. An empty
// baseURL leaves room to test where else the address is taken from.
CrawlFile smallCrawl(const std::string& baseURL = "https://example.com") {
  CrawlFile f;
  f.Version = "5.1.2";
  f.CreatedAt = "2026-03-14T09:05:07+03:00";
  f.BaseURL = baseURL;
  PageResult p;
  p.URL = baseURL + "/";
  p.Status = 200;
  p.Title = "Home <1>";
  f.Internal = {p};
  return f;
}

// The directory iterator gives entries in no set order, so the names are sorted before a test
// compares them with a fixed list.
std::vector<std::string> listNames(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// A generated ID is the host slug, the UTC time and sixteen hex digits of random bytes, joined by
// dashes. The fraction is padded to nine digits, so .04125 becomes .041250000 and the time part
// keeps one width.
TEST(HistoryCrawlID, GeneratedFormAndSlugs) {
  historyStore store = fixedStore("/unused", utcTime("2026-03-14T06:15:07.04125Z"));
  Result<std::string> id = store.newCrawlID("http://192.168.0.10:8080/x", utcTime("2026-03-14T06:15:07.04125Z"));
  ASSERT_FALSE(id.err) << id.err.text();
  EXPECT_EQ(id.value, "192-168-0-10-20260314T061507.041250000Z-1011121314151617");

  struct Case {
    std::string url, slug;
  };
  // The slug lowers ASCII letters, turns each run of other characters into one dash and drops
  // dashes at the ends; scheme, port and path do not count. When nothing is left, as with a
  // Cyrillic host, it is "crawl". It is cut to 48 characters: 60 letters become 48, while 47
  // letters and a dot would end in a dash at place 48, which is dropped, leaving 47.
  const std::vector<Case> cases = {
      {"https://192.168.0.10", "192-168-0-10"},
      {"https://xn--e1afmkfd.xn--p1ai/", "xn-e1afmkfd-xn-p1ai"},
      {"https://пример.рф/", "crawl"},
      {"https://Example.COM:443/path", "example-com"},
      {"http://[::1]:8080/", "1"},
      {"", "crawl"},
      {"not a url", "crawl"},
      {"  https://a_b--c.example  ", "a-b-c-example"},
      {"https://" + std::string(60, 'a') + ".com", std::string(48, 'a')},
      {"https://" + std::string(47, 'a') + ".b.com", std::string(47, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(historyHostSlug(c.url), c.slug) << c.url;

  // The longest generated ID still has the accepted form.
  Result<std::string> longID = store.newCrawlID("https://" + std::string(70, 'z') + ".com", Clock::now());
  // A host of 70 letters fills the slug to its limit. The sum is 48 for the slug, 26 for the time
  // (8 + T + 6 + dot + 9 + Z), 16 hex digits and two dashes, 92 in all, which stays below the 160
  // characters an ID may have.
  ASSERT_FALSE(longID.err);
  EXPECT_EQ(longID.value.size(), 48u + 1 + 26 + 1 + 16);
  EXPECT_TRUE(RE2::FullMatch(longID.value, "z{48}-\\d{8}T\\d{6}\\.\\d{9}Z-[0-9a-f]{16}"));
  EXPECT_FALSE(validateHistoryCrawlID(longID.value));
}

// When the random source fails no ID may be made from a partly filled buffer: the error comes back
// with the step put before its text. The time is passed as an argument, so the store gets a null
// clock.
TEST(HistoryCrawlID, RandomFailureIsWrapped) {
  historyStore store{"/unused", nullptr, [](unsigned char*, size_t) { return Error::New("no entropy"); }};
  Result<std::string> id = store.newCrawlID("https://a", Clock::now());
  ASSERT_TRUE(id.err);
  EXPECT_EQ(id.err.text(), "generate crawl id: no entropy");
}

// An ID becomes part of a file name, so its form is narrow: 1 to 160 ASCII letters, digits, dots,
// underscores and dashes, with a letter or digit at both ends and no two dots in a row. An Error
// that tests false means the ID is accepted.
TEST(HistoryCrawlID, AcceptedForm) {
  for (const std::string& ok : std::vector<std::string>{"a", "A.b_c-9", "legacy-0123456789abcdef01234567", std::string(160, 'x')}) {
    EXPECT_FALSE(validateHistoryCrawlID(ok)) << ok;
  }
  // Each entry breaks one side of the form: dots alone, path separators, blanks, a bad first or
  // last character, letters outside ASCII, or length, where 161 is one past the longest accepted
  // ID above.
  const std::vector<std::string> bad = {".", "..", "a..b", "-ab", "ab-", "a/b", "a\\b", " ab", "", std::string(161, 'x'),
                                        "ab ", "a b", "ab.", "_ab", "пример"};
  for (const auto& id : bad) {
    Error e = validateHistoryCrawlID(id);
    ASSERT_TRUE(e) << id;
    // The kind of error and its text are checked apart, since callers can tell errors by kind
    // while the text carries the quoted ID.
    EXPECT_TRUE(e.is(errBadCrawlID));
    EXPECT_EQ(e.text(), "invalid crawl id: " + quote(id));
  }
}

// The suffix is matched without regard to letter case, must be the very end of the name and must
// have something before it. The last rule keeps a bare suffix from giving an empty ID; the end
// rule keeps temporary files out.
TEST(HistoryCrawlID, FromFileName) {
  EXPECT_TRUE(isHistorySnapshotName("a.kscrawl.json"));
  EXPECT_TRUE(isHistorySnapshotName("a.KSCRAWL.JSON"));
  EXPECT_FALSE(isHistorySnapshotName(".kscrawl.json"));
  EXPECT_FALSE(isHistorySnapshotName("a.kscrawl.json.tmp"));
  EXPECT_EQ(historyCrawlIDFromFileName("example.com_2026-03-14_09-05-07_41250000.kscrawl.json"),
            "example.com_2026-03-14_09-05-07_41250000");
  EXPECT_EQ(historyCrawlIDFromFileName("x.KScrawl.json"), "x");
  // Names that are no accepted ID get a digest-based ID.
  const std::string legacy = historyCrawlIDFromFileName("пример.рф_2026.kscrawl.json");
  EXPECT_TRUE(RE2::FullMatch(legacy, "legacy-[0-9a-f]{24}")) << legacy;
  // The digest depends on the name alone, so the same file gets the same ID at each call, and
  // different names get different ones.
  EXPECT_EQ(legacy, historyCrawlIDFromFileName("пример.рф_2026.kscrawl.json"));
  EXPECT_NE(legacy, historyCrawlIDFromFileName("другой.kscrawl.json"));
}

// Blanks around the text are ignored, an offset is converted to UTC, and the two forms without a
// zone are read as UTC. On output the fraction loses its trailing zeros: .120000000 becomes .12,
// and a zero fraction disappears.
TEST(HistoryTime, Forms) {
  TimePoint t;
  ASSERT_TRUE(parseHistoryTime(" 2026-03-14T09:05:07+03:00 ", t));
  EXPECT_EQ(historySummaryTime(t), "2026-03-14T06:05:07Z");
  ASSERT_TRUE(parseHistoryTime("2026-03-14T06:05:07.120000000Z", t));
  EXPECT_EQ(historySummaryTime(t), "2026-03-14T06:05:07.12Z");
  ASSERT_TRUE(parseHistoryTime("2026-03-14 06:05:07", t));
  EXPECT_EQ(historySummaryTime(t), "2026-03-14T06:05:07Z");
  ASSERT_TRUE(parseHistoryTime("2026-03-14_06-05-07", t));
  EXPECT_EQ(historySummaryTime(t), "2026-03-14T06:05:07Z");
  // Near misses matter here: a date without a time, month 13, and the underscore form with colons
  // in its time, which mixes two accepted forms.
  for (const char* bad : {"", "  ", "yesterday", "2026-03-14", "2026-13-14 06:05:07", "2026-03-14_06:05:07"}) {
    EXPECT_FALSE(parseHistoryTime(bad, t)) << bad;
  }
  // Blank strings are passed over and the value found is trimmed; if all are blank the result is
  // empty.
  EXPECT_EQ(firstHistoryValue({"", "  ", " b ", "c"}), "b");
  EXPECT_EQ(firstHistoryValue({" "}), "");
}

TEST(HistorySummaryNormalisation, StatusTimesAndBaseURL) {
  const TimePoint now = utcTime("2026-03-14T10:00:00Z");
  // With base_url empty, the address has to come from the site info, trimmed of its blanks.
  CrawlFile f = smallCrawl("");
  f.SiteInfo.BaseURL = " https://site.example ";
  HistorySummary s;
  s.Status = "  Completed ";
  // The caller's version and legacy mark are both meant to lose: the version is that of the crawl
  // file, and a snapshot being written now is not a legacy one.
  s.Version = "0.1";
  s.Legacy = true;
  Result<HistorySummary> n = normalizeWrittenHistorySummary(f, s, now);
  ASSERT_FALSE(n.err) << n.err.text();
  EXPECT_EQ(n.value.BaseURL, "https://site.example");
  EXPECT_EQ(n.value.Status, "completed");
  EXPECT_EQ(n.value.Version, "5.1.2");
  EXPECT_FALSE(n.value.Legacy);
  EXPECT_EQ(n.value.StartedAt, "2026-03-14T06:05:07Z");  // from created_at
  EXPECT_EQ(n.value.FinishedAt, "2026-03-14T10:00:00Z");  // now

  // A running crawl has no end yet, so an empty finish time must stay empty here, while the
  // completed one above had it filled from the clock.
  s = HistorySummary{};
  s.Status = "running";
  s.StartedAt = "2026-03-14T09:00:00.5+00:00";
  n = normalizeWrittenHistorySummary(f, s, now);
  ASSERT_FALSE(n.err);
  EXPECT_EQ(n.value.StartedAt, "2026-03-14T09:00:00.5Z");
  EXPECT_EQ(n.value.FinishedAt, "");

  struct Bad {
    HistorySummary s;
    std::string text;
  };
  HistorySummary bang;
  bang.Status = "done!";
  HistorySummary tooLong;
  tooLong.Status = std::string(33, 'a');
  HistorySummary badStart;
  badStart.StartedAt = "soon";
  HistorySummary badFinish;
  badFinish.FinishedAt = "later";
  // Both times are valid by themselves; the finish lies an hour before the start, so just the
  // comparison of the two can refuse it.
  HistorySummary backwards;
  backwards.StartedAt = "2026-03-14T09:00:00Z";
  backwards.FinishedAt = "2026-03-14T08:00:00Z";
  const std::vector<Bad> bad = {
      {bang, "invalid history status \"done!\""},
      {tooLong, "invalid history status \"" + std::string(33, 'a') + "\""},
      {badStart, "invalid started_at \"soon\""},
      {badFinish, "invalid finished_at \"later\""},
      {backwards, "finished_at precedes started_at"},
  };
  // The crawl file and the clock are the same for each entry, so the error can come from the
  // summary's one bad field alone.
  for (const auto& b : bad) {
    Result<HistorySummary> r = normalizeWrittenHistorySummary(f, b.s, now);
    ASSERT_TRUE(r.err) << b.text;
    EXPECT_EQ(r.err.text(), b.text);
  }
}

TEST(HistoryWrite, SnapshotFileNameFormAndReadBack) {
  TestFolder dir;
  const TimePoint now = utcTime("2026-03-14T06:15:07.04125Z");
  // The "audits" folder does not exist at this point; the write has to create it.
  historyStore store = fixedStore(dir.path() + "/audits", now);
  HistorySummary s;
  s.Status = "Cancelled";
  s.StartedAt = "2026-03-14T06:00:00Z";
  s.Pages = 1;
  Result<HistorySummary> w = store.writeSnapshot(smallCrawl(), s);
  ASSERT_FALSE(w.err) << w.err.text();
  EXPECT_EQ(w.value.CrawlID, "example-com-20260314T061507.041250000Z-1011121314151617");
  EXPECT_EQ(w.value.Status, "cancelled");
  // No finish time was given, so a cancelled crawl takes it from the store's clock, with the
  // fraction shortened.
  EXPECT_EQ(w.value.FinishedAt, "2026-03-14T06:15:07.04125Z");

  const std::string path = dir.path() + "/audits/" + w.value.CrawlID + ".kscrawl.json";
  EXPECT_EQ(listNames(dir.path() + "/audits"), std::vector<std::string>{w.value.CrawlID + ".kscrawl.json"});
  EXPECT_EQ(permissionBits(path), 0644u);
  const std::string text = readFile(path);
  ASSERT_GE(text.size(), 7u);
  EXPECT_EQ(text.substr(text.size() - 7), "\n  }\n}\n");  // exactly one line feed after the closing brace
  // Searching for the indentation, the key and the first field as one text also fixes the layout:
  // the summary is a top-level key and crawl_id comes first in it.
  const size_t summaryAt = text.find("  \"history_summary\": {\n    \"crawl_id\": \"" + w.value.CrawlID + "\",\n");
  ASSERT_NE(summaryAt, std::string::npos) << text;
  // This also fails if the sitemap key is absent: find then gives npos, the largest value, and no
  // position is greater.
  EXPECT_GT(summaryAt, text.find("  \"sitemap_urls\": null,\n"));
  EXPECT_NE(text.find("    \"status\": \"cancelled\",\n    \"started_at\": \"2026-03-14T06:00:00Z\",\n"),
            std::string::npos);
  EXPECT_NE(text.find("\\u003c1\\u003e"), std::string::npos);
  // A false legacy mark is left out of the file altogether, not written as false.
  EXPECT_EQ(text.find("\"legacy\""), std::string::npos);

  // The same store now reads the file back, so writer and reader are checked against each other,
  // and the problem list must be empty for a file the store wrote itself.
  Result<HistoryListing> list = store.listSummaries();
  ASSERT_FALSE(list.err);
  ASSERT_EQ(list.value.summaries.size(), 1u);
  EXPECT_TRUE(list.value.problems.empty());
  const HistorySummary& got = list.value.summaries[0];
  EXPECT_EQ(got.CrawlID, w.value.CrawlID);
  EXPECT_EQ(got.BaseURL, "https://example.com");
  EXPECT_EQ(got.Status, "cancelled");
  EXPECT_EQ(got.StartedAt, "2026-03-14T06:00:00Z");
  EXPECT_EQ(got.FinishedAt, "2026-03-14T06:15:07.04125Z");
  EXPECT_EQ(got.Version, "5.1.2");
  EXPECT_EQ(got.Pages, 1);
  EXPECT_FALSE(got.Legacy);

  Result<LocatedSnapshot> loc = store.locateSnapshot(w.value.CrawlID);
  ASSERT_FALSE(loc.err) << loc.err.text();
  EXPECT_EQ(loc.value.path, path);
  EXPECT_EQ(loc.value.summary.CrawlID, w.value.CrawlID);
}

TEST(HistoryWrite, ExistingNamesAndCollisions) {
  TestFolder dir;
  const TimePoint now = utcTime("2026-03-14T06:15:07Z");
  // A caller-given ID whose file exists fails at once, naming the file.
  historyStore store = fixedStore(dir.path(), now);
  writeFile(dir.file("given-id.kscrawl.json"), "{}");
  HistorySummary given;
  given.CrawlID = "given-id";
  Result<HistorySummary> w = store.writeSnapshot(smallCrawl(), given);
  ASSERT_TRUE(w.err);
  EXPECT_TRUE(w.err.is(errSnapshotExists));
  EXPECT_EQ(w.err.text(), "history snapshot already exists: given-id.kscrawl.json");
  EXPECT_EQ(readFile(dir.file("given-id.kscrawl.json")), "{}");

  // A given ID that is not accepted is refused before anything is written.
  given.CrawlID = "../escape";
  // Joined to the folder, this ID would name a file in the parent folder; the slash alone already
  // breaks the accepted form.
  w = store.writeSnapshot(smallCrawl(), given);
  ASSERT_TRUE(w.err);
  EXPECT_TRUE(w.err.is(errBadCrawlID));

  // Without a given ID a collision draws again; eight collisions in a row give up.
  historyStore stuck{dir.path(), [now] { return now; }, sameBytes()};
  const std::string taken = "example-com-20260314T061507.000000000Z-abababababababab.kscrawl.json";
  // A check that follows links would find no target and take the name as free, so the entry itself
  // has to be looked at.
  ASSERT_EQ(::symlink("/nonexistent/target", dir.file(taken).c_str()), 0);  // even a dangling link counts
  w = stuck.writeSnapshot(smallCrawl(), HistorySummary{});
  ASSERT_TRUE(w.err);
  EXPECT_TRUE(w.err.is(errSnapshotExists));
  // Unlike the error for a given ID, this one names no file, yet `is` must still find the original
  // kind beneath the added text.
  EXPECT_EQ(w.err.text(), "allocate unique crawl id: history snapshot already exists");

  // One collision, then a fresh random part.
  historyStore counting = fixedStore(dir.path(), now, 0x20);
  // The first draw from 0x20 gives 2021222324252627, which this file occupies; the second starts
  // at 0x21, hence the ID expected below.
  writeFile(dir.file("example-com-20260314T061507.000000000Z-2021222324252627.kscrawl.json"), "{}");
  w = counting.writeSnapshot(smallCrawl(), HistorySummary{});
  ASSERT_FALSE(w.err) << w.err.text();
  EXPECT_EQ(w.value.CrawlID, "example-com-20260314T061507.000000000Z-2122232425262728");

  // No temporary file is left behind by any of these attempts.
  for (const auto& name : listNames(dir.path())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// The target must be created without replacing an existing one. A plain rename would overwrite it
// silently, so the old content is read again after the second write, and the listing shows that
// the refused write left no temporary file.
TEST(HistoryWrite, AtomicWriteRefusesExistingTargetAndCleansUp) {
  TestFolder dir;
  const std::string target = dir.file("a.kscrawl.json");
  ASSERT_FALSE(atomicWriteHistoryFile(target, "one\n"));
  EXPECT_EQ(readFile(target), "one\n");
  Error again = atomicWriteHistoryFile(target, "two\n");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again.is(errSnapshotExists));
  EXPECT_EQ(readFile(target), "one\n");
  EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{"a.kscrawl.json"});

  // This function does not create a missing parent folder. Just the start of the message is
  // compared, as the rest depends on the system and on the temporary name.
  Error missingDir = atomicWriteHistoryFile(dir.file("nope/b.kscrawl.json"), "x");
  ASSERT_TRUE(missingDir);
  EXPECT_EQ(missingDir.text().rfind("create history temp file: ", 0), 0u) << missingDir.text();

  // A folder name of blanks counts as empty and is refused before any file is touched.
  EXPECT_EQ(historyStore{"  "}.writeSnapshot(smallCrawl(), {}).err.text(), "history directory is empty");
}

// A folder that is not there yet means an empty history, not an error, so listing succeeds with no
// entries while locating an ID reports it as not found.
TEST(HistoryList, MissingFolderIsEmptyAndLocateSaysNotFound) {
  TestFolder dir;
  historyStore store{dir.file("audits")};
  Result<HistoryListing> list = store.listSummaries();
  ASSERT_FALSE(list.err);
  EXPECT_TRUE(list.value.summaries.empty());
  EXPECT_TRUE(list.value.problems.empty());

  Result<LocatedSnapshot> loc = store.locateSnapshot("some-id");
  ASSERT_TRUE(loc.err);
  EXPECT_TRUE(loc.err.is(errSnapshotNotFound));
  EXPECT_EQ(loc.err.text(), "history snapshot not found: some-id");

  // The folder is missing here too, so this shows that the ID's form is checked first: otherwise
  // the answer would be "not found".
  loc = store.locateSnapshot("bad/id");
  ASSERT_TRUE(loc.err);
  EXPECT_TRUE(loc.err.is(errBadCrawlID));
}

// One folder holds good, legacy and faulty files side by side, to show that a faulty file becomes
// a problem record and does not keep the others from being listed.
TEST(HistoryList, ProblemRecordsLegacyEntriesAndOrder) {
  TestFolder dir;
  const std::string d = dir.path();
  historyStore store{d};

  // Two proper snapshots with the same finish time: the larger ID comes first.
  const std::string same =
      "\"history_summary\": {\"status\": \"completed\", \"started_at\": \"2026-03-01T10:00:00Z\", "
      "\"finished_at\": \"2026-03-01T11:00:00Z\"}";
  // The summary has no crawl_id, so the ID comes from the file name alone.
  writeFile(d + "/aaa-1.kscrawl.json", "{\"version\": \"5.1.2\", " + same + "}");
  // Line feeds after the closing brace are blank space, not a second value, so this file is still
  // good.
  writeFile(d + "/bbb-1.kscrawl.json", "{\"version\": \"5.1.2\", " + same + "}\n\n");
  // A running snapshot sorts by its start.
  writeFile(d + "/run-1.kscrawl.json",
            "{\"base_url\": \"https://r\", \"history_summary\": {\"crawl_id\": \"run-1\", \"status\": \"RUNNING\", "
            "\"started_at\": \"2026-03-02T00:00:00Z\"}}");
  // A saved crawl file: legacy, times from created_at.
  writeFile(d + "/example.com_2026-03-14_09-05-07_41250000.kscrawl.json",
            "{\"version\": \"5.1.2\", \"created_at\": \"2026-03-14T09:05:07+03:00\", \"base_url\": \"\", "
            "\"site_info\": {\"base_url\": \"https://example.com\"}, \"internal\": [{\"url\": \"x\"}]}");
  // A legacy file with an unreadable created_at takes its modification time.
  writeFile(d + "/old.kscrawl.json", "{\"version\": \"4.0\", \"created_at\": \"someday\"}");
  setModTime(d + "/old.kscrawl.json", 1700000000);  // 2023-11-14T22:13:20Z

  // Problems.
  writeFile(d + "/notsnap.kscrawl.json", "{\"hello\": 1}");
  writeFile(d + "/two.kscrawl.json", "{\"version\": \"5.1.2\"} {\"version\": \"5.1.2\"}");
  writeFile(d + "/garbage.kscrawl.json", "{\"version\": \"5.1.2\"} x");
  writeFile(d + "/broken.kscrawl.json", "{\"version\": ");
  writeFile(d + "/mismatch.kscrawl.json", "{\"version\": \"5.1.2\", \"history_summary\": {\"crawl_id\": \"other\"}}");
  writeFile(d + "/badid.kscrawl.json", "{\"version\": \"5.1.2\", \"history_summary\": {\"crawl_id\": \"a..b\"}}");
  writeFile(d + "/badstatus.kscrawl.json", "{\"version\": \"5.1.2\", \"history_summary\": {\"status\": \"ok!\"}}");
  // The two names differ just in the case of the suffix, so both give the ID "dup". This needs a
  // file system that tells letter case apart; elsewhere the second write would replace the first
  // file.
  writeFile(d + "/dup.kscrawl.json", "{\"version\": \"5.1.2\"}");
  writeFile(d + "/dup.KSCRAWL.JSON", "{\"version\": \"5.1.2\"}");
  // The link points to a good snapshot, so it can be refused for being a link but not for its
  // content.
  ASSERT_EQ(::symlink((d + "/aaa-1.kscrawl.json").c_str(), (d + "/link.kscrawl.json").c_str()), 0);
  ASSERT_EQ(::mkdir((d + "/folder.kscrawl.json").c_str(), 0755), 0);
  // These two names lack the suffix at their end, so they must appear neither among the summaries
  // nor among the problems.
  writeFile(d + "/ignored.txt", "not listed");
  writeFile(d + "/.hidden.kscrawl.json.123.tmp", "not listed");

  Result<HistoryListing> list = store.listSummaries();
  ASSERT_FALSE(list.err) << list.err.text();

  std::vector<std::string> ids;
  for (const auto& s : list.value.summaries) ids.push_back(s.CrawlID);
  // Newest first, by finish time or, for the running crawl, by start: 14 March, 2 March, then the
  // two of 1 March with the larger ID ahead, and last the file dated 2023 by its modification
  // time.
  EXPECT_EQ(ids, (std::vector<std::string>{"example.com_2026-03-14_09-05-07_41250000", "run-1", "bbb-1", "aaa-1",
                                           "old"}));
  // Without a history summary the entry is built from the crawl itself: the status is taken as
  // completed, the address comes from site_info because base_url is empty, and created_at,
  // 09:05:07+03:00, serves as both start and finish.
  const HistorySummary& legacy = list.value.summaries[0];
  EXPECT_TRUE(legacy.Legacy);
  EXPECT_EQ(legacy.Status, "completed");
  EXPECT_EQ(legacy.BaseURL, "https://example.com");
  EXPECT_EQ(legacy.StartedAt, "2026-03-14T06:05:07Z");
  EXPECT_EQ(legacy.FinishedAt, "2026-03-14T06:05:07Z");
  EXPECT_EQ(legacy.Version, "5.1.2");
  const HistorySummary& running = list.value.summaries[1];
  EXPECT_EQ(running.Status, "running");
  EXPECT_EQ(running.FinishedAt, "");
  EXPECT_FALSE(running.Legacy);
  const HistorySummary& old = list.value.summaries[4];
  EXPECT_EQ(old.StartedAt, "2023-11-14T22:13:20Z");
  EXPECT_EQ(old.FinishedAt, "2023-11-14T22:13:20Z");

  std::vector<std::pair<std::string, std::string>> problems;
  for (const auto& p : list.value.problems) problems.push_back({p.FileName, p.Message});
  // Nine files with bad content or a shared ID, one link and one folder; both "dup" files count.
  ASSERT_EQ(problems.size(), 11u);
  auto messageOf = [&](const std::string& name) {
    for (const auto& p : problems) {
      if (p.first == name) return p.second;
    }
    // A marker that no real message equals, so a file without a problem record fails the
    // comparison instead of passing by chance.
    return std::string("<none>");
  };
  EXPECT_EQ(messageOf("notsnap.kscrawl.json"), "file does not contain a crawl snapshot");
  EXPECT_EQ(messageOf("two.kscrawl.json"), "multiple JSON values in snapshot");
  // The trailing x is not a JSON value, so the message must differ from that for two values. The
  // check against the marker is needed as well, because a missing record would also differ.
  EXPECT_NE(messageOf("garbage.kscrawl.json"), "multiple JSON values in snapshot");
  EXPECT_NE(messageOf("garbage.kscrawl.json"), "<none>");
  EXPECT_NE(messageOf("broken.kscrawl.json"), "<none>");
  EXPECT_EQ(messageOf("mismatch.kscrawl.json"), "metadata crawl id \"other\" does not match filename id \"mismatch\"");
  EXPECT_EQ(messageOf("badid.kscrawl.json"), "invalid crawl id: \"a..b\"");
  EXPECT_EQ(messageOf("badstatus.kscrawl.json"), "invalid history status \"ok!\"");
  // Neither of the two is preferred: both are reported and the ID is missing from the summaries.
  EXPECT_EQ(messageOf("dup.kscrawl.json"), "duplicate crawl id");
  EXPECT_EQ(messageOf("dup.KSCRAWL.JSON"), "duplicate crawl id");
  EXPECT_EQ(messageOf("link.kscrawl.json"), "snapshot is a symbolic link");
  EXPECT_EQ(messageOf("folder.kscrawl.json"), "snapshot is not a regular file");
  // Sorted by file name, each with the ID derived from its name.
  for (size_t i = 1; i < list.value.problems.size(); ++i) {
    // Strictly less also rules out two records for one file. The order is by bytes, so
    // "dup.KSCRAWL.JSON" precedes "dup.kscrawl.json".
    EXPECT_LT(list.value.problems[i - 1].FileName, list.value.problems[i].FileName);
  }
  // This file's metadata holds the ID "a..b"; the record carries the ID from the file name
  // instead.
  EXPECT_EQ(list.value.problems.front().CrawlID, "badid");

  // Locating follows the same rules.
  struct Locate {
    std::string id, text;
  };
  // The messages name the ID asked for, not the file, and a fault in the content is wrapped with
  // the step that met it.
  const std::vector<Locate> cases = {
      {"dup", "crawl id \"dup\" is ambiguous"},
      {"link", "history snapshot \"link\" is a symbolic link"},
      {"folder", "history snapshot \"folder\" is not a regular file"},
      {"two", "read history metadata \"two\": multiple JSON values in snapshot"},
      {"nothing", "history snapshot not found: nothing"},
  };
  for (const auto& c : cases) {
    Result<LocatedSnapshot> loc = store.locateSnapshot(c.id);
    ASSERT_TRUE(loc.err) << c.id;
    EXPECT_EQ(loc.err.text(), c.text);
  }
  Result<LocatedSnapshot> legacyLoc = store.locateSnapshot("example.com_2026-03-14_09-05-07_41250000");
  ASSERT_FALSE(legacyLoc.err) << legacyLoc.err.text();
  EXPECT_TRUE(legacyLoc.value.summary.Legacy);
}

TEST(HistoryList, DeeplyNestedFileDoesNotStopTheListing) {
  TestFolder dir;
  std::string deep = "{\"version\": \"5.1.2\", \"internal\": ";
  // 200000 arrays inside each other: a reader that calls itself once per level could run out of
  // stack and end the process, not just fail on this file.
  deep += std::string(200000, '[') + std::string(200000, ']') + "}";
  writeFile(dir.file("deep.kscrawl.json"), deep);
  Result<HistoryListing> list = historyStore{dir.path()}.listSummaries();
  ASSERT_FALSE(list.err);
  // The header reader skips what it does not need, so the file lists as a legacy entry.
  ASSERT_EQ(list.value.summaries.size(), 1u);
  EXPECT_TRUE(list.value.summaries[0].Legacy);
}

// Valid JSON of the wrong shape must give a message naming the key's full path, the type found and
// the type expected; a number is also quoted as it stands in the file.
TEST(HistoryList, HeaderOfTheWrongShapeIsADecodeProblem) {
  struct Case {
    std::string name, content, message;
  };
  const std::string summary = "{\"version\": \"5.1.2\", \"history_summary\": ";
  // Each name serves as file name and so as ID. The two long integers are 2^64 and 2^63, each too
  // large for a signed 64-bit count. In "counts" two fields are wrong and the first is reported.
  // In "syntax" the shared opening takes 40 characters and the stray brace is the 30th after it,
  // hence column 70.
  const std::vector<Case> cases = {
      {"array", "[{\"version\": \"5.1.2\"}]", "crawl snapshot: array instead of an object"},
      {"text", "\"5.1.2\"", "crawl snapshot: string instead of an object"},
      {"number", "7", "crawl snapshot: number 7 instead of an object"},
      {"pages", summary + "{\"pages\": \"12\"}}",
       "crawl snapshot: string in key history_summary.pages, integer expected"},
      {"errors", summary + "{\"errors\": 1.5}}",
       "crawl snapshot: number 1.5 in key history_summary.errors, integer expected"},
      {"external", summary + "{\"external\": 18446744073709551616}}",
       "crawl snapshot: number 18446744073709551616 in key history_summary.external, integer expected"},
      {"huge", summary + "{\"pages\": 9223372036854775808}}",
       "crawl snapshot: number 9223372036854775808 in key history_summary.pages, integer expected"},
      {"counts", summary + "{\"pages\": [], \"errors\": {}}}",
       "crawl snapshot: array in key history_summary.pages, integer expected"},
      {"legacy", summary + "{\"legacy\": 1}}", "crawl snapshot: number 1 in key history_summary.legacy, boolean expected"},
      {"status", summary + "{\"status\": true}}",
       "crawl snapshot: boolean in key history_summary.status, string expected"},
      {"summarylist", summary + "[]}", "crawl snapshot: array in key history_summary, object expected"},
      {"version", "{\"version\": 5}", "crawl snapshot: number 5 in key version, string expected"},
      {"siteinfo", "{\"version\": \"5.1.2\", \"site_info\": \"x\"}",
       "crawl snapshot: string in key site_info, object expected"},
      {"sitebase", "{\"site_info\": {\"base_url\": [\"https://a\"]}}",
       "crawl snapshot: array in key site_info.base_url, string expected"},
      // A syntax error anywhere in the value takes precedence over a field of the wrong type.
      {"syntax", summary + "{\"pages\": \"1\"}, \"internal\": [}",
       "parse error at line 1, column 70: syntax error while parsing value - unexpected '}'; expected '[', '{', or a "
       "literal"},
      // The first value is decoded before a second one is looked for.
      {"twice", "[] {}", "crawl snapshot: array instead of an object"},
      // Null stands for a missing value everywhere; a top-level null holds no snapshot.
      {"null", "null", "file does not contain a crawl snapshot"},
  };
  TestFolder dir;
  for (const auto& c : cases) writeFile(dir.file(c.name + ".kscrawl.json"), c.content);
  // Null fields, integral counts and unknown keys of any type decode.
  writeFile(dir.file("fine.kscrawl.json"),
            "{\"version\": \"5.1.2\", \"base_url\": null, \"site_info\": null, \"internal\": [1, \"x\"], "
            "\"history_summary\": {\"pages\": 3, \"errors\": null, \"external\": -1, \"legacy\": false, "
            "\"extra\": [\"y\"]}}");

  Result<HistoryListing> list = historyStore{dir.path()}.listSummaries();
  ASSERT_FALSE(list.err) << list.err.text();
  ASSERT_EQ(list.value.summaries.size(), 1u);
  EXPECT_EQ(list.value.summaries[0].CrawlID, "fine");
  EXPECT_EQ(list.value.summaries[0].Pages, 3);
  // A negative count is read as it is; the reader checks that the number is an integer that fits,
  // not its sign.
  EXPECT_EQ(list.value.summaries[0].External, -1);
  std::map<std::string, std::string> problems;
  for (const auto& p : list.value.problems) problems[p.FileName] = p.Message;
  // Equal sizes mean one record per case and none for the good file. The lookup below would add an
  // empty message for a missing name, so the size has to be compared first.
  EXPECT_EQ(problems.size(), cases.size());
  for (const auto& c : cases) EXPECT_EQ(problems[c.name + ".kscrawl.json"], c.message) << c.name;

  // Locating the snapshot by its ID gives the same text, wrapped.
  Result<LocatedSnapshot> located = historyStore{dir.path()}.locateSnapshot("pages");
  ASSERT_TRUE(located.err);
  EXPECT_EQ(located.err.text(),
            "read history metadata \"pages\": crawl snapshot: string in key history_summary.pages, integer expected");
}
