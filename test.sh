#!/usr/bin/env bash
# Sets up, builds (with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test,
# then runs the threaded tests again in a ThreadSanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
# ccache (when installed) shares compiled objects between clones: paths are taken
# relative to the checkout, and the build folder's own path is left out of the hash.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRAVION_SANITIZE=ON -DDRAVION_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$build" && ctest --output-on-failure -j"$(nproc)" -LE soak "$@")
./scripts/tsan_tests.sh
