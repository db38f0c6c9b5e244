#!/bin/sh
# Builds the benchmarks in a Release tree (build/bench) and runs every
# dravion_bench_* program found there, printing one table.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
jobs=${JOBS:-2}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVION_BENCH=ON -DDRAVION_TESTS=OFF >/dev/null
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
  "$exe" --benchmark_format=csv 2>/dev/null |
    awk -F, -v prog="$prog" '/^name,/ { next } NF >= 5 { gsub(/"/, "", $1); printf "%s|%s|%.3f|%.3f|%s|%s\n", prog, $1, $3, $4, $5, $2 }' >>"$table"
done
{
  echo "program|benchmark|real|cpu|unit|iterations"
  cat "$table"
} | column -t -s '|'
