/*
 * Provides the text rules for file contents, stored lists, writable names and proposed changes.
 * Hashing and diffing both start from normalizeTovakTextContent, so a change of line ends alone
 * alters neither. The diff takes an edit script from dtl, counts line positions along it, groups
 * nearby changes into hunks and writes them out. No state is kept between calls.
 */
#include "assistant/tovak_text.h"

#include <algorithm>
#include <array>

#include <dtl/dtl.hpp>

#include "base/digest.h"
#include "base/strfmt.h"
#include "base/utf8.h"

namespace zv {

namespace {

constexpr size_t kContextLines = 3;

// The text split after every LF, each line keeping its LF; the split leaves one more, empty
// line at the end.
std::vector<std::string> splitAfterLF(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.emplace_back(text, start, i + 1 - start);
      start = i + 1;
    }
  }
  lines.emplace_back(text, start, std::string::npos);
  return lines;
}

// Guarantees a final LF, so texts that differ only in that LF give no diff; an empty text becomes
// a single LF.
std::string diffInput(std::string_view text) {
  std::string t = normalizeTovakTextContent(text);
  if (t.empty() || t.back() != '\n') t += '\n';
  return t;
}

// A unified range: "start,count"; a one-line range is its start alone; an empty range names
// the line before it.
std::string unifiedRange(size_t start, size_t count) {
  // For start 4, a count of 1 gives "5", a count of 0 gives "4,0" and a count of 3 gives "5,3".
  if (count == 1) return strf("%zu", start + 1);
  if (count == 0) return strf("%zu,0", start);
  return strf("%zu,%zu", start + 1, count);
}

struct Edit {
  int type;           // dtl::SES_COMMON, SES_DELETE or SES_ADD
  // Points into the split lines, which must outlive the edits and stay unmodified.
  const std::string* line;
};

}  // namespace

std::string normalizeTovakTextContent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // CR LF is consumed as a pair, or it would become two line ends: "a\r\nb\rc" gives
      // "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Unlike in the diff, a final LF counts here: "a" and "a\n" hash differently although their diff
// is empty.
std::string tovakContentHash(std::string_view text) { return sha256Hex(normalizeTovakTextContent(text)); }

std::vector<std::string> trimTovakStringList(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const std::string& s : list) {
    std::string t = utf8::trim(s);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

bool tovakWritableTextPath(std::string_view path) {
  std::string p(utf8::trimSpace(path));
  std::replace(p.begin(), p.end(), '\\', '/');
  std::string_view v = p;
  while (!v.empty() && v.front() == '/') v.remove_prefix(1);
  while (!v.empty() && v.back() == '/') v.remove_suffix(1);
  if (v.empty()) return false;
  size_t slash = v.rfind('/');
  // Only the last path component decides, regardless of case: "conf\App.PHP" is judged as
  // "app.php" and accepted by its extension.
  const std::string name = utf8::toLower(slash == std::string_view::npos ? v : v.substr(slash + 1));
  static const std::array<std::string_view, 4> names = {".env", ".htaccess", "robots.txt", "sitemap.xml"};
  static const std::array<std::string_view, 19> extensions = {
      ".js",  ".md",  ".php",  ".tpl",  ".txt",  ".xml", ".yml",  ".css",   ".cjs",   ".htm",
      ".mjs", ".ini", ".json", ".twig", ".yaml", ".conf", ".html", ".phtml", ".config"};
  // Whole names are needed for dot files: the extension of ".env" is ".env" itself, which is not
  // among the extensions.
  if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string_view ext = std::string_view(name).substr(dot);
  return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

// The result is empty for equal texts and also when an exception is caught, so an empty diff alone
// does not prove that nothing changed.
std::string buildTovakUnifiedDiff(std::string_view path, std::string_view oldText, std::string_view newText) {
  const std::string a = diffInput(oldText);
  const std::string b = diffInput(newText);
  if (a == b) return {};
  try {
    const std::vector<std::string> oldLines = splitAfterLF(a);
    const std::vector<std::string> newLines = splitAfterLF(b);

    // Only dtl's edit script is used; the hunks are grouped and written here.
    dtl::Diff<std::string, std::vector<std::string>> diff(oldLines, newLines);
    // Prepares dtl for long inputs and has to be set before compose() runs the comparison.
    diff.onHuge();
    diff.compose();
    std::vector<Edit> edits;
    for (const auto& [line, info] : diff.getSes().getSequence()) {
      (void)line;
      // An added line exists only in the new text, so it is looked up there; the others come from
      // the old text. The positions in dtl count from 1.
      if (info.type == dtl::SES_ADD) {
        edits.push_back({dtl::SES_ADD, &newLines[static_cast<size_t>(info.afterIdx - 1)]});
      } else {
        edits.push_back({static_cast<int>(info.type), &oldLines[static_cast<size_t>(info.beforeIdx - 1)]});
      }
    }

    std::string label(path);
    std::replace(label.begin(), label.end(), '\\', '/');
    std::string_view lv = label;
    while (!lv.empty() && lv.front() == '/') lv.remove_prefix(1);
    while (!lv.empty() && lv.back() == '/') lv.remove_suffix(1);
    std::string out = "--- a/" + std::string(lv) + "\n+++ b/" + std::string(lv) + "\n";

    // Line numbers (0-based) on each side before every edit.
    std::vector<size_t> oldAt(edits.size() + 1), newAt(edits.size() + 1);
    // Common, delete, add, common gives old positions 0, 1, 2, 2, 3 and new positions 0, 1, 1, 2,
    // 3. The extra last entry is read when a hunk reaches the end of the script.
    for (size_t k = 0; k < edits.size(); ++k) {
      oldAt[k + 1] = oldAt[k] + (edits[k].type != dtl::SES_ADD);
      newAt[k + 1] = newAt[k] + (edits[k].type != dtl::SES_DELETE);
    }
    std::vector<size_t> changes;
    for (size_t k = 0; k < edits.size(); ++k) {
      if (edits[k].type != dtl::SES_COMMON) changes.push_back(k);
    }
    bool any = false;
    size_t c = 0;
    while (c < changes.size()) {
      // Changes at most 2 × context equal lines apart share a hunk.
      size_t last = c;
      while (last + 1 < changes.size() && changes[last + 1] - changes[last] - 1 <= 2 * kContextLines) ++last;
      // The test avoids unsigned wrap-around near the start. Changes at edits 5 and 12 have 6
      // equal lines between them and share a hunk from 2 up to, not including, 16; at 5 and 13
      // they form two hunks that do not overlap.
      const size_t from = changes[c] >= kContextLines ? changes[c] - kContextLines : 0;
      const size_t to = std::min(edits.size(), changes[last] + kContextLines + 1);  // exclusive
      out += "@@ -" + unifiedRange(oldAt[from], oldAt[to] - oldAt[from]) + " +" +
             unifiedRange(newAt[from], newAt[to] - newAt[from]) + " @@\n";
      size_t k = from;
      while (k < to) {
        if (edits[k].type == dtl::SES_COMMON) {
          out += ' ';
          out += *edits[k].line;
          ++k;
          continue;
        }
        // One run of changes: the removed lines first, then the added ones.
        size_t end = k;
        while (end < to && edits[end].type != dtl::SES_COMMON) ++end;
        // Two passes over the run put removals first even where the script mixes them with
        // additions.
        for (size_t m = k; m < end; ++m) {
          if (edits[m].type == dtl::SES_DELETE) out += '-' + *edits[m].line;
        }
        for (size_t m = k; m < end; ++m) {
          if (edits[m].type == dtl::SES_ADD) out += '+' + *edits[m].line;
        }
        k = end;
      }
      // A line without its LF (the split's last, empty line) ends the hunk's text.
      if (!out.empty() && out.back() != '\n') out += '\n';
      any = true;
      c = last + 1;
    }
    if (!any) return {};
    // Trimming also takes off the last LF, so the returned diff does not end in one.
    return utf8::trim(out);
  } catch (...) {
    return {};
  }
}

}  // namespace zv
