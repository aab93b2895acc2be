#include <cstdio>

#include "state/version.h"

int main() {
  std::printf("%s\n", zv::kAppDisplayName);
  return 0;
}
