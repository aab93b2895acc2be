#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz/ and runs each one for a short,
# bounded time (FUZZ_SECONDS, default 20), all at once, starting from the committed seed corpus
# in fuzz/corpus/<name>/. New inputs go to a scratch folder, never into the committed corpus.
# A crash, a leak or a time-out of one input fails the run; the input is kept in build-fuzz/.
# Skipped (status 0) when clang is not installed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-20}

scripts/clang-tree.sh
case $? in
  0) ;;
  2) echo "fuzz: clang not installed, skipped"; exit 0 ;;
  *) exit 1 ;;
esac
targets=()
for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
cmake --build build-fuzz -j"${FUZZ_JOBS:-$(nproc)}" --target "${targets[@]}" || exit 1

pids=()
for t in "${targets[@]}"; do
  name=${t%_fuzz}
  scratch=build-fuzz/corpus/$name
  artifacts=build-fuzz/artifacts/$name/
  mkdir -p "$scratch" "$artifacts"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "build-fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$scratch" "fuzz/corpus/$name" \
    >"build-fuzz/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${targets[$i]} ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/${targets[$i]}.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz: ${targets[$i]} FAILED, see build-fuzz/${targets[$i]}.log"
    tail -40 "build-fuzz/${targets[$i]}.log"
    failed=1
  fi
done
exit $failed
