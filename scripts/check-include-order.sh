#!/usr/bin/env bash
# Fails when a source file includes a header of a library above its own in the order below,
# naming the file and line. Runs with the tests; `scripts/check-include-order.sh [src-dir]`.
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/.." && pwd)/src}

# The order of the libraries, lowest first. A library may include its own headers and those of
# the levels below it; libraries on one level do not include each other. A new library gets
# its level here.
#   base       helpers that know nothing of crawls (JSON, UTF-8, URLs, errors, time, locks...)
#   platform   the Linux layers that stand in for the desktop platform
#   state      the records and the application's state store
#   analysis   checks, issue library, comparison of two crawls
#   storage    crawl files, history, exports
#   crawler    fetching, extraction, the crawl run
#   report, assistant, update
#   frontend   the page's sources and their routes
#   api        the local API's route table
#   app        the two programs
levels=(
  "base platform"
  "state"
  "analysis"
  "storage"
  "crawler"
  "report assistant update"
  "frontend"
  "api"
  "app"
)

ranks=""
for i in "${!levels[@]}"; do
  for lib in ${levels[$i]}; do ranks+="$lib=$i "; done
done

status=0
while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  lib=${rel%%/*}
  awk -v ranks="$ranks" -v lib="$lib" -v file="src/$rel" '
    BEGIN {
      n = split(ranks, pairs, " ")
      for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); rank[kv[1]] = kv[2] }
      if (!(lib in rank)) { printf "%s: library \"%s\" has no place in the include order\n", file, lib; bad = 1; exit }
    }
    /^[ \t]*#[ \t]*include[ \t]*"[a-z_]+\// {
      target = $0
      sub(/^[^"]*"/, "", target)
      header = target
      sub(/".*$/, "", header)
      sub(/\/.*$/, "", target)
      if (!(target in rank) || target == lib) next
      if (rank[target] >= rank[lib]) {
        printf "%s:%d: %s includes %s, which is not below it\n", file, FNR, lib, header
        bad = 1
      }
    }
    END { exit bad }
  ' "$file" || status=1
done < <(find "$src" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0 | sort -z)

if ((status == 0)); then echo "include order: every include points down"; fi
exit $status
