#pragma once
// Word reports: one report text becomes one complete Word package written to a byte sink.
//
//   StringSink buf;
//   if (Error e = generateDocxToWriter(buf, text)) ...   // buf.data is then to be discarded
//
// No text is refused. The only errors are the sink's; the first is returned once the package
// has been closed, and the caller keeps nothing of what was written.

#include <string_view>

#include "base/error.h"
#include "report/byte_sink.h"

namespace zv {

Error generateDocxToWriter(ByteSink& sink, std::string_view reportText);

}  // namespace zv
