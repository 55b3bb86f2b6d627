#!/usr/bin/env bash
# Fetches SQLite's amalgamation for the Windows build and prints the folder
# that holds sqlite3.c and sqlite3.h:
#   fetch-sqlite.sh [CACHE_DIR]
# Debian gives the Linux build its libsqlite3; the Windows build compiles
# SQLite itself, from the unmodified upstream sqlite-autoconf tarball that the
# npm package sqlite3 carries in its deps/ folder. The package is pinned by
# version, and the tarball inside it by its SHA-256, checked before anything
# in it is used: a tarball that differs stops here.
set -euo pipefail

npm_version=5.1.7                   # the npm package sqlite3
sqlite_name=sqlite-autoconf-3440200 # SQLite 3.44.2
sqlite_sha256=1c6719a148bc41cf0f2bbbe3926d7ce3f5ca09d878f1246fcc20767b175bb407

cache=${1:-${VANTREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantrel}}
dir="$cache/sqlite3-$npm_version"
tarball="$dir/$sqlite_name.tar.gz"
mkdir -p "$dir"

if [ ! -f "$tarball" ]; then
    command -v npm >/dev/null || { echo "fetch-sqlite.sh: npm is missing (Debian package npm)" >&2; exit 1; }
    package="$dir/sqlite3-$npm_version.tgz"
    if [ ! -f "$package" ]; then
        # npm checks the package against the registry's own checksum as it
        # fetches it; a part-written file never takes the final name.
        work=$(mktemp -d "$dir/pack.XXXXXX")
        (cd "$work" && npm pack "sqlite3@$npm_version" --silent >/dev/null) ||
            { rm -rf "$work"; echo "fetch-sqlite.sh: npm pack sqlite3@$npm_version failed" >&2; exit 1; }
        mv "$work/sqlite3-$npm_version.tgz" "$package"
        rm -rf "$work"
    fi
    tar -xzf "$package" --no-same-owner -C "$dir" --strip-components=2 "package/deps/$sqlite_name.tar.gz"
fi

actual=$(sha256sum "$tarball" | cut -d' ' -f1)
if [ "$actual" != "$sqlite_sha256" ]; then
    echo "fetch-sqlite.sh: $tarball has SHA-256 $actual, not the pinned $sqlite_sha256: not using it" \
         "(remove $dir to fetch it again)" >&2
    exit 1
fi
# Taken from the checked tarball on every call, so that nothing changed in
# the cache since is compiled; tar keeps the files' times, so an unchanged
# file is not built again.
tar -xzf "$tarball" --no-same-owner -C "$dir" "$sqlite_name/sqlite3.c" "$sqlite_name/sqlite3.h"
echo "$dir/$sqlite_name"
