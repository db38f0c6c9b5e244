#!/usr/bin/env bash
# Sets up, builds and starts Dravion with its built-in simulated meter.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVION_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
if [ ! -x "$build/bin/dravion" ]; then
  echo "run.sh: the Dravion window program is not built yet." >&2
  exit 1
fi
exec "$build/bin/dravion" --demo "$@"
