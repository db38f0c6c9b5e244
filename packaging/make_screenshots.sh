#!/bin/sh
# Takes the program's pictures again, from the program itself against the simulated meter
# with the demo scenario, under a virtual X display:
#  - the screenshots named in the AppStream metainfo: packaging/screenshots/analyser_{en,ru}.png;
#  - the user manual's pictures of every window: data/help/images/<window>_{en,ru}.png.
# Usage: packaging/make_screenshots.sh BUILD_DIR
# (a build configured with -DDRAVION_TESTS=ON; needs xvfb-run and the Liberation fonts)
set -eu
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)
images="$here/../data/help/images"
for target in analyser_show_demo window_shots; do
  [ -x "$build/bin/$target" ] || cmake --build "$build" --target "$target"
done
command -v xvfb-run >/dev/null || { echo "make_screenshots.sh: xvfb-run is missing (package xvfb)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/metainfo" "$out/manual"
run() { xvfb-run -a -s "-screen 0 1600x1000x24" "$@"; }

for lang in en ru; do
  run "$build/bin/analyser_show_demo" "$out/metainfo" "$lang"
  # Every window; the tool names the window that did not open or fill in time.
  run "$build/bin/window_shots" "$out/manual" "$lang" >/dev/null
done

cp "$out/metainfo/analyser_en.png" "$out/metainfo/analyser_ru.png" "$here/screenshots/"
mkdir -p "$images"
cp "$out"/manual/*.png "$images/"
echo "packaging/screenshots and data/help/images updated"
