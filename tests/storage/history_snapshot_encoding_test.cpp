// The history snapshot's text is made on several threads, its lists in pieces that each go to the
// file from the thread that made them; the file must hold byte for byte what the writing thread
// alone writes, however the text is cut into pieces and buffers, and a write that fails must
// leave no snapshot and no temporary file behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/digest.h"
#include "state/state.h"
#include "storage/crawl_file.h"
#include "storage/history_store.h"
#include "storage/test_folder.h"

using namespace zv;
using zv::testing_support::readFile;
using zv::testing_support::TestFolder;

namespace {

// Text that makes the escaper work: Russian letters, markup escaped as \u003c, quotes, control
// bytes, U+2028, and bytes that are not UTF-8 (a lone continuation byte, a cut two-byte letter,
// a cut three-byte sequence).
std::string mixedText(size_t i) {
  return "<p class=\"x\">Страница №" + std::to_string(i) + " — «ёлка» &amp;\t\r\n\x01\xe2\x80\xa8" +
         "\xff\x80 \xd0 \xe2\x82 конец</p>";
}

enum class Clip { Empty, Short, Mixed, Huge };

// A page row as the crawler stores it: its clips deflated.
PageResult pageRow(size_t i, Clip clip) {
  PageResult p;
  p.URL = "https://site.example/p/" + std::to_string(i) + (i % 4 ? "" : "?q=«x»&y=<z>");
  p.Status = i % 7 == 0 ? 404 : 200;
  p.Title = i % 5 == 0 ? "" : "Заголовок " + std::to_string(i % 3);
  p.Desc = "Описание\xff " + std::to_string(i);
  p.HeaderText = "Content-Type: text/html\nSet-Cookie: secret=" + std::to_string(i);
  p.CookiesText = "secret=" + std::to_string(i);
  switch (clip) {
    case Clip::Empty: break;
    case Clip::Short: p.SourceHTML = "<b>кратко</b>"; break;
    case Clip::Mixed: {
      std::string html;
      for (size_t k = 0; k < 40 + i % 17; ++k) html += mixedText(i + k);
      p.SourceHTML = html;
      p.TextSnippet = "Текст страницы " + std::to_string(i) + " \xc3";
      break;
    }
    case Clip::Huge: {
      // Several megabytes, with sequences cut at no particular place of the text.
      std::string html;
      while (html.size() < (3u << 20) + 7) html += mixedText(html.size());
      p.SourceHTML = html;
      p.TextSnippet = html.substr(0, (1u << 20) + 3);
      break;
    }
  }
  p.CrawlPath = {"https://site.example/", p.URL};
  p.SourceHTML.pack();
  p.TextSnippet.pack();
  p.CrawlPath.pack();
  return p;
}

LinkRecord linkRow(size_t i) {
  LinkRecord l;
  l.Source = "https://site.example/p/" + std::to_string(i / 30);
  l.Target = "https://site.example/p/" + std::to_string(i % 89);
  l.Anchor = i % 3 ? "ссылка\xff " + std::to_string(i) : "";
  l.IsInternal = true;
  l.Type = "html";
  return l;
}

struct Fixture {
  const char* name;
  size_t pages;
  Clip clip;
  size_t external;
  size_t links;
};

// Fills the state with the fixture crawl, as a crawl leaves it.
void fillState(const Fixture& fx) {
  AppState& st = appState();
  st.reset();
  st.write([](AppState::Fields& s) {
    s.baseURL = "https://site.example";
    s.settings.URL = s.baseURL;
    s.siteInfo.BaseURL = s.baseURL;
    s.siteInfo.Title = "Сайт <главная>";
  });
  for (size_t i = 0; i < fx.pages; ++i) {
    // The huge clip goes to a few rows among ordinary ones, so that it meets the pieces' edges.
    const Clip clip = fx.clip == Clip::Huge && i % 5 != 2 ? Clip::Mixed : (fx.clip == Clip::Mixed && i % 9 == 4 ? Clip::Empty : fx.clip);
    st.addInternal(pageRow(i, clip));
  }
  for (size_t i = 0; i < fx.external; ++i) {
    PageResult e = pageRow(1000 + i, Clip::Short);
    e.IsExternal = true;
    st.addExternal(e);
  }
  std::vector<LinkRecord> links;
  for (size_t i = 0; i < fx.links; ++i) links.push_back(linkRow(i));
  st.addLinks(std::move(links));
}

HistorySummary summaryFor(const std::string& id) {
  HistorySummary s;
  s.CrawlID = id;
  s.Status = "completed";
  s.StartedAt = "2026-12-16T06:00:00Z";
  s.FinishedAt = "2026-12-16T06:10:00.5Z";
  return s;
}

// The snapshot of the crawl written into a folder of its own with the given encoding; written,
// when given, receives the summary as written.
std::string writtenWith(const CrawlFileRows& rows, const SnapshotEncoding& encoding, HistorySummary* written = nullptr) {
  TestFolder dir;
  historyStore store{dir.path(), nullptr, nullptr, encoding};
  Result<HistorySummary> w = store.writeSnapshot(rows, summaryFor("site-example-1"));
  EXPECT_FALSE(w.err) << w.err.text();
  if (written) *written = w.value;
  return readFile(dir.file("site-example-1.kscrawl.json"));
}

}  // namespace

TEST(HistorySnapshotEncoding, BytesAreThoseOfTheWritingThreadAloneHoweverTheTextIsCut) {
  const Fixture fixtures[] = {
      {"no pages, only links", 0, Clip::Short, 0, 40},
      {"no pages, only external rows", 0, Clip::Short, 3, 0},
      {"one page", 1, Clip::Mixed, 1, 1},
      {"many pages, mixed and empty clips", 150, Clip::Mixed, 23, 5000},
      {"pages with huge clips", 12, Clip::Huge, 0, 300},
  };
  const SnapshotEncoding encodings[] = {
      {0, 0, 0},     // as the end of a crawl writes it
      {0, 1, 0},     // a piece per element
      {3, 2, 7},     // odd pieces and a tiny buffer
      {8, 7, 4096},  // more threads than pieces of some lists
      {2, 1000, 1},  // lists of one piece, a buffer of one byte
  };
  for (const Fixture& fx : fixtures) {
    SCOPED_TRACE(fx.name);
    fillState(fx);
    const CrawlFileRows rows = currentCrawlRows();
    HistorySummary summary;
    const std::string alone = writtenWith(rows, {1, 0, 0}, &summary);
    ASSERT_FALSE(alone.empty());
    // The writing thread alone writes what the in-memory encoder makes of a copy of the crawl.
    Result<std::string> copied = encodeHistorySnapshot(crawlFileOf(rows), summary);
    ASSERT_FALSE(copied.err);
    ASSERT_EQ(sha256Hex(alone), sha256Hex(copied.value));
    for (const SnapshotEncoding& e : encodings) {
      SCOPED_TRACE(::testing::Message() << "threads " << e.threads << ", elements a piece " << e.elementsPerPiece
                                        << ", buffer " << e.bufferBytes);
      EXPECT_EQ(sha256Hex(writtenWith(rows, e)), sha256Hex(alone));
    }
  }
  appState().reset();
}

TEST(HistorySnapshotEncoding, FailedWriteLeavesNoSnapshotAndSaysWhy) {
  fillState({"many pages", 150, Clip::Mixed, 5, 5000});
  // The file may not grow beyond a few hundred kilobytes: the write fails in the middle of the
  // lists, on whichever thread writes then.
  struct sigaction ignore{}, before{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
  struct rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  for (const SnapshotEncoding& e : {SnapshotEncoding{0, 0, 0}, SnapshotEncoding{1, 0, 0}, SnapshotEncoding{4, 3, 100}}) {
    TestFolder dir;
    historyStore store{dir.path(), nullptr, nullptr, e};
    struct rlimit small = was;
    small.rlim_cur = 300 << 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Result<HistorySummary> w = store.writeSnapshot(currentCrawlRows(), summaryFor("site-example-2"));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
    ASSERT_TRUE(w.err) << "threads " << e.threads;
    EXPECT_EQ(w.err.text().rfind("write history temp file: write ", 0), 0u) << w.err.text();
    EXPECT_NE(w.err.text().find("file too large"), std::string::npos) << w.err.text();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "threads " << e.threads;
  }
  ::sigaction(SIGXFSZ, &before, nullptr);
  appState().reset();
}
