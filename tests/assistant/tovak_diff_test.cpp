#include <gtest/gtest.h>

#include <random>

#include "support/config_home.h"
#include "assistant/proposed_diff.h"
#include "assistant/tovak_store.h"
#include "assistant/tovak_text.h"

namespace zv {
namespace {

using testing_support::ConfigHomeTest;

TEST(TovakUnifiedDiffTest, ExactForms) {
  EXPECT_EQ(buildTovakUnifiedDiff("x.txt", "a\nb\n", "a\nc\n"), "--- a/x.txt\n+++ b/x.txt\n@@ -1,3 +1,3 @@\n a\n-b\n+c");
  // The last line of a two-line file, without a final LF: three lines a side.
  EXPECT_EQ(buildTovakUnifiedDiff("\\dir\\x.txt/", "a\nb", "a\nB"),
            "--- a/dir/x.txt\n+++ b/dir/x.txt\n@@ -1,3 +1,3 @@\n a\n-b\n+B");
  EXPECT_EQ(buildTovakUnifiedDiff("e.txt", "", "hello\n"), "--- a/e.txt\n+++ b/e.txt\n@@ -1,2 +1,2 @@\n-\n+hello");
  EXPECT_EQ(buildTovakUnifiedDiff("e.txt", "hello\n", ""), "--- a/e.txt\n+++ b/e.txt\n@@ -1,2 +1,2 @@\n-hello\n+");
  EXPECT_EQ(buildTovakUnifiedDiff("x.txt", "a\r\nb\r\n", "a\nb\n"), "");
  EXPECT_EQ(buildTovakUnifiedDiff("x.txt", "same", "same\n"), "");
  // A one-line range is its start alone; an added line names the line before it.
  EXPECT_EQ(buildTovakUnifiedDiff("x.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\n5\n6\n7\n8\n9\n"), "");
  EXPECT_EQ(buildTovakUnifiedDiff("x.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "1\n2\n3\n4\nX\n5\n6\n7\n8\n9\n10\n"),
            "--- a/x.txt\n+++ b/x.txt\n@@ -2,6 +2,7 @@\n 2\n 3\n 4\n+X\n 5\n 6\n 7");
}

TEST(TovakUnifiedDiffTest, HunkGrouping) {
  std::string old;
  for (int i = 1; i <= 30; ++i) old += std::to_string(i) + "\n";
  auto change = [&](std::vector<int> lines) {
    std::string out;
    for (int i = 1; i <= 30; ++i) {
      bool c = std::find(lines.begin(), lines.end(), i) != lines.end();
      out += (c ? "x" : "") + std::to_string(i) + "\n";
    }
    return out;
  };
  auto hunks = [](const std::string& d) {
    size_t n = 0;
    for (size_t p = d.find("\n@@ "); p != std::string::npos; p = d.find("\n@@ ", p + 1)) ++n;
    return n;
  };
  // Six equal lines between two changes: one hunk; seven: two.
  EXPECT_EQ(hunks(buildTovakUnifiedDiff("f", old, change({5, 12}))), 1u);
  EXPECT_EQ(hunks(buildTovakUnifiedDiff("f", old, change({5, 13}))), 2u);
  EXPECT_EQ(buildTovakUnifiedDiff("f", old, change({5, 13})).find("@@ -2,7 +2,7 @@"), 16u);
}

// Applies a diff as this program writes it (trimmed, final context possibly cut) to old.
std::vector<std::string> splitLines(const std::string& t) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\n') {
      lines.push_back(t.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  lines.push_back(t.substr(start));
  return lines;
}

std::string applyUnified(const std::string& oldText, const std::string& diff) {
  std::vector<std::string> oldLines = splitLines(oldText);
  std::vector<std::string> d;
  size_t start = 0;
  for (size_t i = 0; i <= diff.size(); ++i) {
    if (i == diff.size() || diff[i] == '\n') {
      d.push_back(diff.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string out;
  size_t pos = 0;
  size_t k = 2;  // after the two labels
  while (k < d.size()) {
    EXPECT_EQ(d[k].rfind("@@ -", 0), 0u) << d[k];
    size_t s = 0, c = 1;
    const char* p = d[k].c_str() + 4;
    s = std::strtoul(p, const_cast<char**>(&p), 10);
    if (*p == ',') c = std::strtoul(p + 1, nullptr, 10);
    const size_t begin = c == 0 ? s : s - 1;
    while (pos < begin) out += oldLines[pos++];
    size_t used = 0;
    for (++k; k < d.size() && d[k].rfind("@@ ", 0) != 0; ++k) {
      const std::string content = d[k].substr(1) + "\n";
      if (d[k][0] == '+') {
        out += content;
        continue;
      }
      EXPECT_TRUE(d[k][0] == ' ' || d[k][0] == '-') << d[k];
      EXPECT_EQ(oldLines[pos], content);
      if (d[k][0] == ' ') out += oldLines[pos];
      ++pos;
      ++used;
    }
    while (used < c) {  // context cut off by the final trim
      out += oldLines[pos++];
      ++used;
    }
  }
  while (pos < oldLines.size()) out += oldLines[pos++];
  return out;
}

TEST(TovakUnifiedDiffTest, GeneratedEditsApplyBack) {
  std::mt19937 rng(25);
  const std::vector<std::string> alphabet = {"a", "b", "c", "", "d"};
  auto text = [&](size_t maxLines) {
    std::string t;
    size_t n = rng() % (maxLines + 1);
    for (size_t i = 0; i < n; ++i) t += alphabet[rng() % alphabet.size()] + "\n";
    return t;
  };
  for (int round = 0; round < 400; ++round) {
    const std::string a = text(round < 200 ? 8 : 40);
    std::string b = a;
    // Mutate: a few replaced, inserted or removed lines.
    std::vector<std::string> lines = splitLines(b);
    lines.pop_back();
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = lines.empty() ? 0 : rng() % (lines.size() + 1);
      switch (rng() % 3) {
        case 0:
          lines.insert(lines.begin() + static_cast<long>(at), alphabet[rng() % alphabet.size()] + "\n");
          break;
        case 1:
          if (at < lines.size()) lines.erase(lines.begin() + static_cast<long>(at));
          break;
        default:
          if (at < lines.size()) lines[at] = "z" + std::to_string(rng() % 3) + "\n";
      }
    }
    b.clear();
    for (const std::string& l : lines) b += l;
    const std::string diff = buildTovakUnifiedDiff("f.txt", a, b);
    const std::string aIn = a.empty() ? "\n" : a;
    const std::string bIn = b.empty() ? "\n" : b;
    if (aIn == bIn) {
      EXPECT_EQ(diff, "");
      continue;
    }
    ASSERT_FALSE(diff.empty());
    EXPECT_EQ(applyUnified(aIn, diff), bIn) << "old:\n" << a << "new:\n" << b << "diff:\n" << diff;
  }
}

TEST(TovakTextRulesTest, WritablePathsHashAndLists) {
  struct Case {
    const char* path;
    bool writable;
  };
  for (Case c : {Case{"index.PHP", true}, Case{".htaccess", true}, Case{"config/app.YAML", true},
                 Case{"robots.txt", true}, Case{"/a/sitemap.xml/", true}, Case{"a\\b\\.env", true},
                 Case{"web.config", true}, Case{"t.phtml", true}, Case{"image.svg", false}, Case{"Makefile", false},
                 Case{"", false}, Case{"  /  ", false}, Case{"archive.tar.gz", false}, Case{"php", false}}) {
    EXPECT_EQ(tovakWritableTextPath(c.path), c.writable) << c.path;
  }
  EXPECT_EQ(normalizeTovakTextContent("a\r\nb\rc\n\r\n"), "a\nb\nc\n\n");
  EXPECT_EQ(tovakContentHash("a\r\n"), tovakContentHash("a\n"));
  EXPECT_EQ(tovakContentHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(trimTovakStringList({" a ", "", "  ", "b"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(trimTovakStringList({" "}).empty());
}

class ProposedDiffTest : public ConfigHomeTest {
 protected:
  void SetUp() override {
    ConfigHomeTest::SetUp();
    TovakAccessState access;
    TovakAccessProfile p;
    p.ID = "va_1";
    p.SiteURL = "https://example.com";
    access.Profiles.push_back(p);
    access.SelectedFile = file("index.php", "<?php\necho 1;\n");
    access.LastApply = TovakApplyResult{.ProfileID = "va_1", .FilePath = "old.php"};
    ASSERT_FALSE(saveTovakAccessState(access));
  }
  static TovakFilePreview file(const std::string& path, const std::string& content) {
    return TovakFilePreview{.ProfileID = "va_1", .Path = path, .Type = "file", .Size = 14, .ReadAt = "2026-01-01T00:00:00Z",
                            .Content = content};
  }
  static TovakServiceResponse suggestion(const std::string& content) {
    TovakServiceResponse r;
    r.OK = true;
    r.Reply = " done ";
    r.Verification = {" check it "};
    r.ProposedDiff = TovakSuggestedDiff{.FilePath = "ignored.php", .Risks = {" r1 ", ""}, .Content = content};
    return r;
  }
};

TEST_F(ProposedDiffTest, BuildRefusals) {
  const TovakServiceResponse good = suggestion("<?php\necho 2;\n");
  struct Case {
    const char* name;
    std::optional<TovakFilePreview> selected;
    TovakServiceResponse response;
    const char* error;
  };
  TovakFilePreview binary = file("a.php", "x");
  binary.Binary = true;
  TovakFilePreview cut = file("a.php", std::string(16001, 'x'));
  std::vector<Case> cases = {
      {"missing", std::nullopt, good, "selected file is missing; re-read the file before saving diff"},
      {"binary", binary, good, "selected file must be a small full text preview before creating diff"},
      {"blank", file("a.php", " \n"), good, "selected file must be a small full text preview before creating diff"},
      {"cut at 16000", cut, good, "selected file must be a small full text preview before creating diff"},
      {"svg", file("image.svg", "x"), good, "apply сейчас разрешён только для текстовых файлов"},
      {"Makefile", file("Makefile", "x"), good, "apply сейчас разрешён только для текстовых файлов"},
      {"no content", file("a.php", "x"), suggestion(""), "AI не вернул итоговое содержимое файла"},
      {"line ends only", file("a.php", "<?php\r\necho 1;\r\n"), suggestion("<?php\necho 1;\n"),
       "AI не предложил изменений в файле"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = buildStoredTovakProposedDiff("ft_1", c.response, c.selected);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.err.text(), c.error);
  }
  auto none = buildStoredTovakProposedDiff("ft_1", TovakServiceResponse{}, std::nullopt);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value);
}

TEST_F(ProposedDiffTest, StoreApproveClear) {
  TovakServiceResponse r = suggestion("<?php\r\necho 2;\n");
  ASSERT_FALSE(storeTovakProposedDiff(" ft_1 ", r));
  TovakAccessState access = loadTovakAccessState().value;
  ASSERT_TRUE(access.ProposedDiff);
  const TovakProposedDiff& d = *access.ProposedDiff;
  EXPECT_EQ(d.ID.rfind("vd_", 0), 0u);
  EXPECT_EQ(d.TaskID, "ft_1");
  EXPECT_EQ(d.ProfileID, "va_1");
  EXPECT_EQ(d.FilePath, "index.php");
  EXPECT_EQ(d.Status, "draft");
  EXPECT_EQ(d.SourceSize, 14);
  EXPECT_EQ(d.SourceReadAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(d.ProposedContent, "<?php\necho 2;\n");
  EXPECT_EQ(d.SourceHash, tovakContentHash("<?php\necho 1;\n"));
  EXPECT_EQ(d.UnifiedDiff, "--- a/index.php\n+++ b/index.php\n@@ -1,3 +1,3 @@\n <?php\n-echo 1;\n+echo 2;");
  EXPECT_EQ(d.Summary, "Подготовлен diff для index.php");
  EXPECT_EQ(d.Risks, std::vector<std::string>{"r1"});
  EXPECT_EQ(d.Checks, std::vector<std::string>{"check it"});
  EXPECT_EQ(d.ProviderReply, "done");
  EXPECT_FALSE(access.LastApply) << "a new diff removes the last apply";

  // A failed build keeps the stored diff.
  access.LastApply = TovakApplyResult{.ProfileID = "va_1", .FilePath = "x.php"};
  ASSERT_FALSE(saveTovakAccessState(access));
  EXPECT_TRUE(storeTovakProposedDiff("ft_2", suggestion("<?php\necho 1;\n")));
  TovakAccessState kept = loadTovakAccessState().value;
  EXPECT_EQ(kept.ProposedDiff->ID, d.ID);
  EXPECT_TRUE(kept.LastApply);

  ASSERT_FALSE(setTovakProposedDiffError(" ft_1 ", " boom "));
  EXPECT_EQ(loadTovakAccessState().value.ProposedDiff->LastError, "boom");

  auto other = approveTovakProposedDiff("ft_2");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.err.text(), "выбран другой FixTask");
  auto approved = approveTovakProposedDiff("");
  ASSERT_TRUE(approved.ok()) << approved.err.text();
  EXPECT_EQ(approved.value.Status, "approved");
  EXPECT_FALSE(approved.value.ApprovedAt.empty());
  EXPECT_TRUE(approved.value.LastError.empty());
  EXPECT_TRUE(approveTovakProposedDiff("ft_1").ok());

  ASSERT_FALSE(clearTovakProposedDiff());
  TovakAccessState cleared = loadTovakAccessState().value;
  EXPECT_FALSE(cleared.ProposedDiff);
  EXPECT_TRUE(cleared.SelectedFile);
  EXPECT_TRUE(cleared.LastApply);
  auto missing = approveTovakProposedDiff("ft_1");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.err.text(), "черновик diff не найден");
}

TEST_F(ProposedDiffTest, SummaryAndChecksFromTheSuggestion) {
  TovakServiceResponse r = suggestion("new\n");
  r.ProposedDiff->Summary = "  Поменял  ";
  r.ProposedDiff->Checks = {" open page "};
  auto built = buildStoredTovakProposedDiff("", r, file("a.txt", "old\n"));
  ASSERT_TRUE(built.ok());
  ASSERT_TRUE(built.value);
  EXPECT_EQ(built.value->Summary, "Поменял");
  EXPECT_EQ(built.value->Checks, std::vector<std::string>{"open page"});
  EXPECT_TRUE(built.value->TaskID.empty());
}

}  // namespace
}  // namespace zv
