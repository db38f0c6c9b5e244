#!/bin/sh
# Builds the benchmarks in a Release tree (build/bench) and runs every
# dravion_bench_* program found there, printing one table.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
# BENCH_BUILD picks another build tree; BENCH_CMAKE_ARGS adds configure options
# (for example -DDRAVION_GUI=OFF).
build=${BENCH_BUILD:-"$root/build/bench"}
jobs=${JOBS:-2}

# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVION_BENCH=ON -DDRAVION_TESTS=OFF ${BENCH_CMAKE_ARGS:-} >/dev/null
targets=$(ninja -C "$build" -t targets all | sed -n 's/^\(dravion_bench_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
if [ -z "$targets" ]; then
  echo "no benchmark targets" >&2
  exit 1
fi
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets

export QT_QPA_PLATFORM=offscreen
table=$(mktemp)
trap 'rm -f "$table"' EXIT
for exe in "$build"/bin/dravion_bench_*; do
  [ -x "$exe" ] || continue
  prog=$(basename "$exe")
  # The CSV header names the columns; a benchmark that sets the counters "ratio" (its
  # time against its limit) and "limit" gets them in the table, others show "-".
  # A row whose ratio exceeds its limit is marked "OVER".
  "$exe" --benchmark_format=csv 2>/dev/null |
    awk -F, -v prog="$prog" '
      /^name,/ { for (i = 1; i <= NF; ++i) { h = $i; gsub(/"/, "", h); col[h] = i } next }
      NF >= 5 {
        gsub(/"/, "", $1)
        ratio = ("ratio" in col && $(col["ratio"]) != "") ? $(col["ratio"]) : ""
        limit = ("limit" in col && $(col["limit"]) != "") ? $(col["limit"]) : ""
        mbs = ("bytes_per_second" in col && $(col["bytes_per_second"]) != "") ? sprintf("%.4g", $(col["bytes_per_second"]) / 1e6) : "-"
        verdict = (ratio == "" || limit == "") ? "-" : (ratio + 0 <= limit + 0 ? "ok" : "OVER")
        err = ("error_occurred" in col && $(col["error_occurred"]) == "true") ? " ERROR" : ""
        printf "%s|%s|%.3f|%.3f|%s|%s|%s|%s|%s|%s%s\n", prog, $1, $3, $4, $5, $2, mbs,
          ratio == "" ? "-" : sprintf("%.3f", ratio), limit == "" ? "-" : sprintf("%.2f", limit), verdict, err
      }' >>"$table"
done
{
  echo "program|benchmark|real|cpu|unit|iterations|MB/s|ratio|limit|verdict"
  cat "$table"
} | column -t -s '|'
