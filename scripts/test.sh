#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600

# The state store's concurrency test and the lists written on several threads again under
# ThreadSanitizer, in a small build of its own that compiles only what those tests need.
cd "$root"
cmake -S . -B build-tsan -G Ninja -DZV_TSAN=ON -DZV_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --target state_concurrency_tsan base_parallel_test base_json_parallel_elements_test \
  storage_crawl_file_parallel_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/state_concurrency_tsan
# Pieces made on several threads and handed on in order, and the lists written that way (crawl
# files and history snapshots).
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/base_parallel_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/base_json_parallel_elements_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/storage_crawl_file_parallel_test

# Crawls of a site with empty pages again under AddressSanitizer and UndefinedBehaviorSanitizer.
# With clang they are built in the fuzzers' tree, whose libraries carry both sanitizers already,
# so the two sanitized runs share one build; without clang, in a gcc tree of their own.
cd "$root"
tree=0
scripts/clang-tree.sh || tree=$?
if ((tree == 0)); then
  asan_dir=build-fuzz
elif ((tree == 2)); then
  asan_dir=build-asan
  cmake -S . -B build-asan -G Ninja -DZV_ASAN=ON -DZV_BUILD_BENCH=OFF >/dev/null
else
  exit 1
fi
cmake --build "$asan_dir" --target crawler_hostile_site_crawl_test crawler_hostile_answers_test
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1 "$asan_dir"/tests/crawler_hostile_site_crawl_test
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1 "$asan_dir"/tests/crawler_hostile_answers_test

# The parsers under libFuzzer, about 20 s each, all at once (skipped without clang).
cd "$root"
scripts/fuzz.sh
