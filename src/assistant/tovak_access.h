#pragma once
// The site-access layer of the assistant: by the profile's kind it tests a login, scans the
// remote file tree, reads one file and builds the preview the workspace shows and from which a
// change may later be built. Every entry point normalises the profile it is given first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/tovak_types.h"
#include "base/error.h"

namespace zv {

struct TovakTestOutcome {
  bool ok = false;
  std::string message;
};

TovakTestOutcome testTovakAccessProfile(const TovakAccessProfile& profile);
TovakTestOutcome testTovakWordPressAccess(const TovakAccessProfile& profile);
// A depth of 0 or less becomes 6, a limit of 0 or less 800.
Result<std::vector<TovakFileEntry>> scanTovakAccessProfile(int maxDepth, int maxItems, const TovakAccessProfile& profile);
Result<std::optional<TovakFilePreview>> readTovakAccessFile(std::string_view path, const TovakAccessProfile& profile);
// The same, telling also whether the bytes read were valid UTF-8 (the preview replaces the
// invalid ones, so its text alone cannot tell).
struct TovakAccessRead {
  std::optional<TovakFilePreview> preview;
  bool validUTF8 = true;
};
Result<TovakAccessRead> readTovakAccessFileChecked(std::string_view path, const TovakAccessProfile& profile);
TovakFilePreview buildTovakFilePreview(std::string_view profileID, std::string_view path, std::string_view type,
                                       int64_t size, std::string_view bytes);
bool looksBinaryTovakPath(std::string_view path);

// Each run of bytes that is not valid UTF-8 becomes one U+FFFD.
std::string tovakValidText(std::string_view bytes);

}  // namespace zv
