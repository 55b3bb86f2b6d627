#!/usr/bin/env bash
# Builds the Windows programs with mingw-w64 and runs their tests under Wine:
#   wine-tests.sh [WINDOWS_BUILD_DIR] [LINUX_BIN_DIR]
# LINUX_BIN_DIR holds the Linux build's vantrel-sim (the device the Windows
# programs talk to through a COM port) and vantrel-cli (to compare logs with).
# Each run makes a throw-away Wine prefix and removes it at the end.
set -euo pipefail
# The dialog's tests make windows, and the prefix's desktop, started by
# wineboot, keeps the display it was started with: the whole run gets one.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/win}
host_bin=$(realpath "${2:-build/plain/bin}")
[ -x "$host_bin/vantrel-sim" ] || { echo "wine-tests.sh: no vantrel-sim in $host_bin: build Linux first" >&2; exit 1; }

# SQLite's amalgamation, fetched once into the cache and checked on every run.
sqlite=${VANTREL_SQLITE_AMALGAMATION:-$(bash tools/fetch-sqlite.sh)}

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTREL_BUILD_BENCH=OFF -DVANTREL_HOST_BIN="$host_bin" -DVANTREL_SQLITE_AMALGAMATION="$sqlite" >/dev/null
cmake --build "$build" -j "$(nproc)"

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
# One server for the whole run, in the foreground of this session: a server
# that daemonises becomes a session leader, takes the first pseudo-terminal
# it opens as its controlling terminal, and is hung up (dumping its objects)
# whenever a simulator closes its end.
wineserver -f -p &
wineboot -i >/dev/null 2>&1
# The dialogs' font, 宋体, is not on a Linux machine: the prefix maps it to
# WenQuanYi Zen Hei Mono (fonts-wqy-zenhei), whose letters are half a
# Chinese character wide as 宋体's are, so that the dialog's layout tests
# measure the widths a Chinese Windows shows.
for name in '宋体' 'SimSun'; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$name" /t REG_SZ /d 'WenQuanYi Zen Hei Mono' /f >/dev/null
done
wine --version
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
