#!/bin/sh
# Takes the screenshots named in the AppStream metainfo again, from the program itself
# against the simulated meter: packaging/screenshots/analyser_{en,ru}.png.
# Usage: packaging/make_screenshots.sh BUILD_DIR   (needs the analyser_show_demo target and xvfb-run)
set -eu
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)
tool="$build/bin/analyser_show_demo"
[ -x "$tool" ] || cmake --build "$build" --target analyser_show_demo
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
xvfb-run -a -s "-screen 0 1600x1000x24" "$tool" "$out" en
xvfb-run -a -s "-screen 0 1600x1000x24" "$tool" "$out"
cp "$out/analyser_en.png" "$out/analyser_ru.png" "$here/screenshots/"
echo "packaging/screenshots updated"
