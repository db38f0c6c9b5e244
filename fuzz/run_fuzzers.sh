#!/bin/sh
# Runs the libFuzzer programs one after the other.
#   fuzz/run_fuzzers.sh <build dir> [seconds per target] [target ...]
# New inputs go to <build dir>/fuzz-work/<target>/ (the seed corpus in fuzz/corpus/ is
# only read); crashes, leaks and time-outs to <build dir>/fuzz-artifacts/<target>-*.
set -u
build=${1:?usage: run_fuzzers.sh <build dir> [seconds] [target ...]}
seconds=${2:-300}
shift; [ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
targets=${*:-"trr tmf chl bsk profile sat_list satellites_xml lnb_dictionary loc replies link link_serial link_ezusb backup"}
mkdir -p "$build/fuzz-artifacts"
status=0
for t in $targets; do
  # fuzz_backup exists only in a tree configured with the command-line tool (Qt).
  if [ ! -x "$build/bin/fuzz_$t" ]; then echo "== $t: not built, skipped"; continue; fi
  mkdir -p "$build/fuzz-work/$t"
  echo "== $t ($seconds s)"
  # The three transports of the link read the same seeds.
  case $t in link_*) seeds=link ;; *) seeds=$t ;; esac
  "$build/bin/fuzz_$t" "$build/fuzz-work/$t" "$here/corpus/$seeds" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -artifact_prefix="$build/fuzz-artifacts/$t-" -print_final_stats=1 \
    >"$build/fuzz-artifacts/$t.log" 2>&1 || { status=1; echo "   FAILED, see $build/fuzz-artifacts/$t.log"; }
  grep -E "stat::number_of_executed_units|cov:" "$build/fuzz-artifacts/$t.log" | tail -2
done
exit $status
