// A stand-in release for the self-update tests: when started, it writes a marker file into its
// working folder and ends.

#include <cstdio>

int main() {
  FILE* f = std::fopen("update-marker.txt", "w");
  if (!f) return 1;
  std::fputs("started\n", f);
  std::fclose(f);
  return 0;
}
