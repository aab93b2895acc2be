#pragma once
// Where a written document's bytes go: a caller's buffer, a file, or a test sink that fails.

#include <string>
#include <string_view>

#include "base/error.h"

namespace zv {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends bytes; an error ends the writing.
  virtual Error write(std::string_view bytes) = 0;
};

// Collects everything in memory.
class StringSink : public ByteSink {
 public:
  Error write(std::string_view bytes) override {
    data.append(bytes);
    return {};
  }
  std::string data;
};

}  // namespace zv
