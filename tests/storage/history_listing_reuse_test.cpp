// The history listing keeps what it read of each file while the file is unchanged, and reads a
// header by a quick validating pass: both must answer exactly as the document parser reading
// every file afresh.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "storage/crawl_file.h"
#include "storage/history_store.h"
#include "storage/json_header.h"
#include "storage/test_folder.h"

using namespace zv;
using zv::testing_support::readFile;
using zv::testing_support::setModTime;
using zv::testing_support::TestFolder;
using zv::testing_support::writeFile;

namespace {

// Each call gives a new store that has not read anything yet, which is what makes it usable as the
// fresh side of a comparison.
historyStore storeAt(const std::string& dir) {
  historyStore s;
  s.dir = dir;
  return s;
}

// Turns an outcome into one string, so that a single comparison covers the error text or all the
// header fields. After an error the header is left out, as it may be partly filled.
std::string headerText(const Error& e, const historyFileHeader& h) {
  if (e) return "error: " + e.text();
  json::Writer w;
  w.beginObject();
  w.field("version", h.Version);
  w.field("created_at", h.CreatedAt);
  w.field("base_url", h.BaseURL);
  w.field("site_base_url", h.SiteInfoBaseURL);
  w.field("has_summary", h.HasSummary);
  w.key("summary");
  json::write(w, h.Summary);
  w.endObject();
  return w.take();
}

// The reference answer: the other ways of reading a header are measured against this one.
std::string parsed(const std::string& text) {
  historyFileHeader h;
  Error e = parseCrawlFileHeader(text, h);
  return headerText(e, h);
}

std::string decoded(const std::string& text) {
  historyFileHeader h;
  Error e = decodeCrawlFileHeader(text, h);
  return headerText(e, h);
}

// The quick reading from a file (in pieces of pieceBytes, 0 for the usual size), or
// "undecided" when it leaves the file to the parser.
std::string readFromFile(const std::string& path, size_t pieceBytes = 0) {
  historyFileHeader h;
  json::PieceOptions pieces;
  if (pieceBytes) {
    // Pieces this small make the cuts fall inside keys, strings and numbers, so a token has to be
    // carried over from one piece to the next. One thread is enough for that.
    pieces.pieceBytes = pieceBytes;
    pieces.threads = 1;
  }
  if (decodeCrawlFileHeaderQuickly(path, h, pieces)) return headerText({}, h);
  return "undecided";
}

// A complete snapshot to damage. Its titles hold Cyrillic letters, quotes and markup, so random
// edits can also hit multi-byte characters and escapes, and one of the times has a fraction of a
// second.
std::string snapshotText() {
  CrawlFile f;
  f.Version = "5.1.2";
  f.CreatedAt = "2026-03-14T09:05:07+03:00";
  f.BaseURL = "https://example.com";
  f.SiteInfo.BaseURL = "https://example.com/";
  for (int i = 0; i < 3; ++i) {
    PageResult p;
    p.URL = "https://example.com/" + std::to_string(i);
    p.Status = 200 + i;
    p.Title = "Страница \"" + std::to_string(i) + "\" <b>";
    f.Internal.push_back(p);
    LinkRecord l;
    l.Source = p.URL;
    l.Target = "https://example.com/";
    l.Anchor = "home & away";
    f.Links.push_back(l);
  }
  HistorySummary s;
  s.CrawlID = "example-com-1";
  s.BaseURL = "https://example.com";
  s.Status = "completed";
  s.StartedAt = "2026-03-14T06:05:07Z";
  s.FinishedAt = "2026-03-14T06:15:07.5Z";
  s.Pages = 3;
  Result<std::string> text = encodeHistorySnapshot(f, s);
  EXPECT_FALSE(text.err);
  return text.value;
}

// Writes summaries and problems in the order the store returned them, so a difference in order
// counts as a difference too.
std::string listingText(const Result<HistoryListing>& list) {
  if (list.err) return "error: " + list.err.text();
  json::Writer w;
  w.beginObject();
  w.key("history");
  w.beginArray();
  for (const HistorySummary& s : list.value.summaries) json::write(w, s);
  w.endArray();
  w.key("problems");
  w.beginArray();
  for (const HistoryFileError& p : list.value.problems) json::write(w, p);
  w.endArray();
  w.endObject();
  return w.take();
}

// The listing of a fresh folder of hard links to the same files: read anew, same file times.
std::string freshListing(const std::string& dir, const std::string& scratch) {
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch);
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string to = scratch + "/" + e.path().filename().string();
    // is_regular_file() follows links, so the link test must come first. A symbolic link is copied
    // as a link and stays one in the scratch folder.
    if (e.is_symlink() || !e.is_regular_file()) {
      std::filesystem::copy(e.path(), to, std::filesystem::copy_options::copy_symlinks);
    } else {
      // Hard links work only within one file system, so the scratch folder has to be on the same
      // one as the listed folder.
      EXPECT_EQ(::link(e.path().c_str(), to.c_str()), 0) << to;
    }
  }
  return listingText(storeAt(scratch).listSummaries());
}

}  // namespace

TEST(HistoryHeaderReading, QuickReadingsAnswerAsTheParser) {
  const std::string snapshot = snapshotText();
  // Hand-made edge cases: repeated keys with values of different kinds, key names written with
  // escapes, a "version" nested in a list, values of the wrong type, numbers out of range, text
  // after the document, a byte order mark, invalid UTF-8 and empty input.
  std::vector<std::string> texts = {
      snapshot,
      "{\"version\": \"5.1.2\", \"history_summary\": null}",
      "{\"history_summary\": {\"crawl_id\": \"a\"}, \"history_summary\": null, \"version\": \"1\"}",
      "{\"history_summary\": {\"crawl_id\": \"a\"}, \"history_summary\": [1], \"version\": \"1\"}",
      "{\"history_summary\": {\"crawl_id\": \"a\"}, \"history_summary\": \"x\", \"version\": \"1\"}",
      "{\"vers\\u0069on\": \"escaped key\", \"base_\\u0075rl\": \"u\", \"internal\": [{\"version\": \"inner\"}]}",
      "{\"version\": 5, \"created_at\": null, \"base_url\": [\"x\"], \"site_info\": \"s\"}",
      "{\"site_info\": [{\"base_url\": \"in a list\"}], \"version\": \"v\"}",
      "{\"history_summary\": {\"pages\": 2.0, \"errors\": 1.5, \"external\": 18446744073709551615, \"legacy\": true}}",
      "{\"history_summary\": {\"pages\": -3, \"started_at\": \"2026-01-01T00:00:00Z\", \"nested\": {\"crawl_id\": \"no\"}}}",
      "[{\"version\": \"5.1.2\"}]",
      "\"just text\"",
      "{}",
      "{\"version\": \"5.1.2\"} {\"version\": \"5.1.2\"}",
      "{\"version\": \"5.1.2\"} x",
      "{\"version\": ",
      "\xef\xbb\xbf{\"version\": \"bom\"}",
      "{\"version\": \"5.1.2\", \"n\": 1e400}",
      "{\"version\": \"bad \xc3\x28 utf-8\"}",
      "",
  };
  // The fixed seed yields the same damaged texts on each run, so a failure can be repeated.
  std::mt19937 rng(3802);
  for (int i = 0; i < 1500; ++i) {
    std::string t = snapshot;
    const size_t at = rng() % t.size();
    switch (rng() % 3) {
      // The literal has 12 characters, and its closing zero is the thirteenth, so the remainder by
      // 13 can also put a NUL byte into the text.
      case 0: t[at] = "{}[],:\"\\ 0a\x80"[rng() % 13]; break;
      // Removes one to three bytes, or fewer when the end of the text is nearer.
      case 1: t.erase(at, 1 + rng() % 3); break;
      default: t.resize(at); break;
    }
    texts.push_back(t);
  }

  TestFolder dir;
  const std::string path = dir.file("x.kscrawl.json");
  int decidedQuickly = 0;
  for (const std::string& text : texts) {
    const std::string want = parsed(text);
    EXPECT_EQ(decoded(text), want) << text;
    writeFile(path, text);
    const std::string quick = readFromFile(path);
    // Cut into pieces of a few bytes, the file reads the same.
    EXPECT_EQ(readFromFile(path, 5), quick) << text;
    // The quick reading may decline, but once it answers it must agree with the parser. Declining
    // is accepted only for texts that the parser rejects as well, apart from those with a byte
    // order mark.
    if (quick != "undecided") {
      ++decidedQuickly;
      EXPECT_EQ(quick, want) << text;
    } else if (text.rfind("\xef\xbb\xbf", 0) != 0) {  // a byte order mark is the parser's to pass over
      EXPECT_EQ(want.rfind("error: ", 0), 0u) << "a valid file left to the parser: " << text;
    }
  }
  // Makes sure that the comparison of answers took place for at least 11 texts, and was not
  // skipped by declining.
  EXPECT_GT(decidedQuickly, 10);
}

TEST(HistoryListingReuse, ChangedFilesAreListedAsAFreshListingDoes) {
  TestFolder dir, scratchRoot;
  const std::string d = dir.path();
  const std::string scratch = scratchRoot.file("fresh");
  // This one store lives through all the changes below, while each fresh listing uses a new one. A
  // reading kept for too long therefore shows up as a difference between the two.
  historyStore store = storeAt(d);
  const std::string snapshot = snapshotText();
  auto named = [&](const std::string& id) {
    std::string text = snapshot;
    // Must match the encoder's spacing exactly: if the text is not found, replace() throws for a
    // position out of range.
    const std::string from = "\"crawl_id\": \"example-com-1\"";
    text.replace(text.find(from), from.size(), "\"crawl_id\": \"" + id + "\"");
    return text;
  };
  writeFile(d + "/keep-1.kscrawl.json", named("keep-1"));
  writeFile(d + "/replace-1.kscrawl.json", named("replace-1"));
  writeFile(d + "/remove-1.kscrawl.json", named("remove-1"));
  writeFile(d + "/truncate-1.kscrawl.json", named("truncate-1"));
  writeFile(d + "/damage-1.kscrawl.json", named("damage-1"));
  // Cut off at first, so that a later change can turn an unreadable file into a good one.
  writeFile(d + "/repair-1.kscrawl.json", "{\"version\": ");
  // There is no summary here and the creation time cannot be parsed. The later change of the
  // file's time alone must alter the listing, so this entry depends on that time.
  writeFile(d + "/saved.kscrawl.json", "{\"version\": \"5.1.2\", \"created_at\": \"not a time\"}");
  setModTime(d + "/saved.kscrawl.json", 1700000000);
  // The listing keeps only what was read of files changed well before it.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));

  const std::string first = listingText(store.listSummaries());
  EXPECT_EQ(first, freshListing(d, scratch));
  // The second listing is the one that can answer from kept readings; it must not differ from the
  // first.
  EXPECT_EQ(listingText(store.listSummaries()), first);

  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  // The changes build on one another and their order matters: the last one links to the file that
  // "repaired" has made valid.
  const std::vector<Change> changes = {
      {"replaced by another file",
       [&] {
         std::string text = named("replace-1");
         // Both words are 11 characters long with their quotes, so the new file has the same size
         // as the old one and the size cannot give the change away.
         text.replace(text.find("\"completed\""), 11, "\"cancelled\"");
         writeFile(d + "/.tmp", text);
         // The rename puts a different file under the old name, whereas the damage below rewrites
         // the existing file.
         std::filesystem::rename(d + "/.tmp", d + "/replace-1.kscrawl.json");
       }},
      {"removed", [&] { std::filesystem::remove(d + "/remove-1.kscrawl.json"); }},
      {"truncated", [&] { std::filesystem::resize_file(d + "/truncate-1.kscrawl.json", snapshot.size() / 2); }},
      {"damaged in place, same size",
       [&] {
         std::string text = readFile(d + "/damage-1.kscrawl.json");
         // JSON does not allow a raw control character inside or outside strings, so this byte
         // breaks the file wherever the middle falls.
         text[text.size() / 2] = '\x01';
         // "r+" opens the file without emptying it, so the bytes are overwritten in place and the
         // size stays the same.
         FILE* f = std::fopen((d + "/damage-1.kscrawl.json").c_str(), "r+");
         // A failed ASSERT returns only from this lambda, not from the test, and it needs a lambda
         // that returns void.
         ASSERT_NE(f, nullptr);
         std::fwrite(text.data(), 1, text.size(), f);
         std::fclose(f);
       }},
      {"repaired", [&] { writeFile(d + "/repair-1.kscrawl.json", named("repair-1")); }},
      {"touched", [&] { setModTime(d + "/saved.kscrawl.json", 1800000000); }},
      {"turned into a link", [&] {
         std::filesystem::remove(d + "/keep-1.kscrawl.json");
         std::filesystem::create_symlink(d + "/repair-1.kscrawl.json", d + "/keep-1.kscrawl.json");
       }},
  };
  std::string before = first;
  for (const Change& c : changes) {
    c.apply();
    const std::string now = listingText(store.listSummaries());
    EXPECT_EQ(now, freshListing(d, scratch)) << c.what;
    // Each change has to be visible in the listing; otherwise the comparison above would pass
    // without having tested anything.
    EXPECT_NE(now, before) << c.what;
    before = now;
    // Locating a snapshot answers from the same reading.
    for (const char* id : {"replace-1", "truncate-1", "damage-1", "repair-1", "remove-1", "keep-1"}) {
      Result<LocatedSnapshot> kept = store.locateSnapshot(id);
      // Reads the scratch folder that freshListing() has just filled, so it has to come after that
      // call to see the same state.
      Result<LocatedSnapshot> fresh = storeAt(scratch).locateSnapshot(id);
      // Stops the test on a mismatch, because the branches below read either both errors or both
      // values.
      ASSERT_EQ(static_cast<bool>(kept.err), static_cast<bool>(fresh.err)) << c.what << " " << id;
      if (kept.err) {
        EXPECT_EQ(kept.err.text(), fresh.err.text()) << c.what << " " << id;
      } else {
        EXPECT_EQ(kept.value.summary.Status, fresh.value.summary.Status) << c.what << " " << id;
      }
    }
  }
}
