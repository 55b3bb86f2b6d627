#!/usr/bin/env bash
# Runs a command beside a throw-away PostgreSQL server of its own:
#   with-postgres.sh COMMAND [ARGS...]
# The server listens on 127.0.0.1 at a free port (and on a socket in its
# folder), lets its user "vantrel" in without a password, and is stopped
# and removed afterwards. The command finds it through
# VANTREL_TEST_PG_PORT, and through ODBCINI an ODBC data source
# "vantrel_test" for it. As root the server runs as the system's "postgres"
# user: PostgreSQL refuses to run as root.
set -euo pipefail
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "with-postgres.sh: no PostgreSQL server is installed (package postgresql)" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-pg.XXXXXX")
as=()
if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$dir"
    as=(runuser -u postgres --)
fi
stop() {
    [ -f "$dir/data/postmaster.pid" ] && "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap stop EXIT
"${as[@]}" "$bin/initdb" -D "$dir/data" -U vantrel -A trust -E UTF8 --no-sync >/dev/null
# A port another program takes between the look and the start fails the
# start: try a few.
port=
for _ in 1 2 3 4 5; do
    candidate=$(shuf -i 20000-60000 -n 1)
    (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null && continue
    if "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 180 \
        -o "-p $candidate -k $dir -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null; then
        port=$candidate
        break
    fi
done
[ -n "$port" ] || { echo "with-postgres.sh: the server did not start:" >&2; cat "$dir/server.log" >&2; exit 1; }
cat >"$dir/odbc.ini" <<INI
[vantrel_test]
Driver = PostgreSQL Unicode
Servername = 127.0.0.1
Port = $port
Database = postgres
Username = vantrel
INI
export VANTREL_TEST_PG_PORT=$port ODBCINI=$dir/odbc.ini
"$@"
