#!/usr/bin/env bash
# Takes pictures of the Qt dialog and its about box at 1x in every language
# the program carries, on a virtual X display, as PNG files:
#   dialog-screenshots.sh [OUTPUT_DIR] [BUILD_DIR]
# (default build/plain/screens and build/plain). The pictures come from the
# layout test, which also checks that every text fits its control.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${2:-$root/build/plain}")
output=$(realpath -m "${1:-$build/screens}")
program="$build/bin/gui_layout_tests"
[ -x "$program" ] || { echo "dialog-screenshots.sh: no $program: build gui_layout_tests first" >&2; exit 1; }
mkdir -p "$output"
# The machine's locale and scale stay out of the pictures.
env -u LC_ALL -u LC_MESSAGES -u LANGUAGE -u QT_SCALE_FACTOR LANG=C.UTF-8 QT_QPA_PLATFORM=xcb \
    QT_AUTO_SCREEN_SCALE_FACTOR=0 VANTREL_SCREENSHOTS="$output" "$program" EveryTextFitsItsControlInEachLanguage
ls "$output"/*.png
