#!/usr/bin/env bash
# Takes a picture of the Win32 dialog halfway through a download into the
# simulator (the line with the next serial number shown), under Wine on a
# virtual display, and saves it as PNG (ImageMagick's convert, else Python's
# zlib; else the BMP file as taken):
#   wine-screenshot.sh [OUTPUT.png] [WINDOWS_BUILD_DIR] [LINUX_BIN_DIR]
# Or pictures of the dialog and its about box as they open in each language
# (win-zh.png, win-en.png, win-about-zh.png, ...) into a folder:
#   wine-screenshot.sh --languages FOLDER [WINDOWS_BUILD_DIR] [LINUX_BIN_DIR]
# The dialog's font, 宋体, is not on a Linux machine: the throw-away prefix
# alone maps it to WenQuanYi Zen Hei Mono (fonts-wqy-zenhei), whose Latin
# letters are of one width as 宋体's are (VANTREL_SCREENSHOT_FONT chooses
# another; the proportional WenQuanYi Zen Hei draws no hyphen at this size
# under Wine, which hides every "-- " of the log).
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
languages=
if [ "${1:-}" = --languages ]; then
    languages=1
    shift
fi
output=$(realpath -m "${1:-vantrel-dialog.png}")
build=$(realpath "${2:-$root/build/win}")
host_bin=$(realpath "${3:-$root/build/plain/bin}")
program="$build/bin/win_dialog_tests.exe"
[ -x "$program" ] || { echo "wine-screenshot.sh: no $program: build the Windows tests first" >&2; exit 1; }
[ -x "$host_bin/vantrel-sim" ] || { echo "wine-screenshot.sh: no vantrel-sim in $host_bin" >&2; exit 1; }

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
wineserver -f -p &
wineboot -i >/dev/null 2>&1
font=${VANTREL_SCREENSHOT_FONT:-WenQuanYi Zen Hei Mono}
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v '宋体' /t REG_SZ /d "$font" /f >/dev/null
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'SimSun' /t REG_SZ /d "$font" /f >/dev/null

# BMP to PNG; false when neither converter works.
to_png() {
    convert "$1" "$2" 2>/dev/null || python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
offset = struct.unpack_from('<I', data, 10)[0]
width, height, _, bits = struct.unpack_from('<iiHH', data, 18)
assert bits == 24
row = (width * 3 + 3) & ~3
rows = bytearray()
for y in range(abs(height)):
    at = offset + (abs(height) - 1 - y if height > 0 else y) * row
    rows.append(0)
    for x in range(width):
        b, g, r = data[at + 3 * x:at + 3 * x + 3]
        rows += bytes((r, g, b))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, abs(height), 8, 2, 0, 0, 0))
open(sys.argv[2], 'wb').write(png + chunk(b'IDAT', zlib.compress(bytes(rows), 9)) + chunk(b'IEND', b''))
PY
}

if [ -n "$languages" ]; then
    mkdir -p "$output" "$WINEPREFIX/drive_c/vantrel-pictures"
    VANTREL_SCREENSHOTS='C:\vantrel-pictures' "$root/tests/win32/with-sim.sh" "$host_bin/vantrel-sim" 11 --baud 57600 -- \
        wine "$program" --gtest_filter=WinDialogLayout.EveryTextFitsItsControlInEachLanguage
    for picture in "$WINEPREFIX"/drive_c/vantrel-pictures/*.bmp; do
        name=$(basename "$picture" .bmp)
        to_png "$picture" "$output/$name.png" || cp "$picture" "$output/$name.bmp"
    done
    ls "$output"
    exit 0
fi

picture="$WINEPREFIX/drive_c/vantrel-dialog.bmp"
VANTREL_SCREENSHOT='C:\vantrel-dialog.bmp' "$root/tests/win32/with-sim.sh" "$host_bin/vantrel-sim" 11 --baud 57600 -- \
    wine "$program" --gtest_filter=WinDialogSerialTest.TheNextSerialLineShowsTheStoresNumberAndFits
if ! to_png "$picture" "$output"; then
    output="${output%.*}.bmp"
    cp "$picture" "$output"
fi
echo "$output"
