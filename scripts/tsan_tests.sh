#!/usr/bin/env bash
# Builds the core and simulator tests with ThreadSanitizer and runs the ones that drive
# worker threads, the link lock and the simulated meter's threads. Called by ./test.sh;
# extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVION_TSAN=ON \
  -DDRAVION_GUI=OFF -DDRAVION_TESTS=ON >/dev/null
targets=(test_core_common test_core_link test_core_measure test_core_satdir test_core_spectrum test_sim)
available="$(cmake --build "$build" --target help)"
existing=()
for t in "${targets[@]}"; do
  if grep -q "^$t:" <<<"$available"; then existing+=("$t"); fi
done
cmake --build "$build" -j"$(nproc)" --target "${existing[@]}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
cd "$build"
# The threaded suites: worker threads and their jobs, the sweep and measurement cycles,
# the link lock and busy path, the simulator on its pseudo-terminal, and the command
# tests whose scripted meter answers from its own thread.
pattern="${DRAVION_TSAN_TESTS:-Worker|LiveEngine|SweepWorker|MeasThread|ChannelTablePoller|MeasVectorRetry|Jobs|SatTransfer|AnalyserLive|SimWithLink|Concurren|Busy|Lock|MeasCommands|SatCommands|SpectrumCommands}"
ctest --output-on-failure -j"$(nproc)" -R "$pattern" -LE soak "$@"
