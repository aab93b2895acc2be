#!/usr/bin/env bash
# Configures build-fuzz/, the clang tree whose every library carries AddressSanitizer,
# UndefinedBehaviorSanitizer and the fuzzers' coverage: the libFuzzer targets (scripts/fuzz.sh)
# and the crawls under AddressSanitizer (scripts/test.sh) are built there.
# Exits 2 when clang is not installed, 1 when the configuration fails.
set -uo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then exit 2; fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZV_FUZZ=ON -DZV_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
