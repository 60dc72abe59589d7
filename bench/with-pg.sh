#!/usr/bin/env bash
# Runs a benchmark command against a throwaway PostgreSQL 15 cluster on
# loopback, with the server's default settings, and removes the cluster
# afterwards. The server's URI is added to the command as `--pg URI`:
#
#   bench/with-pg.sh build-bench/bin/quirv_bench compare --sizes 200000 --drivers pg
#
# QUIRV_PG_OPTIONS adds server settings, to try a setting against the
# defaults: QUIRV_PG_OPTIONS="-c wal_buffers=64MB" bench/with-pg.sh ...
set -euo pipefail

pg_bin=${QUIRV_PG_BIN:-/usr/lib/postgresql/15/bin}
pg_dir=$(mktemp -d "${TMPDIR:-/tmp}/quirv-bench-pg.XXXXXX")
# The server refuses to run as root: there it runs as the postgres user.
as_owner=()
if [[ $(id -u) -eq 0 ]]; then
  owner=${QUIRV_PG_USER:-postgres}
  chown "$owner" "$pg_dir"
  as_owner=(runuser -u "$owner" --)
fi
stop_pg() {
  "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$pg_dir"
}
trap stop_pg EXIT
trap 'exit 1' INT TERM
"${as_owner[@]}" "$pg_bin/initdb" -D "$pg_dir/data" -U quirv -A trust -E UTF8 \
    --locale=C.UTF-8 >"$pg_dir/initdb.log" 2>&1 ||
  { cat "$pg_dir/initdb.log" >&2; exit 1; }
port=
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  try=$((20000 + RANDOM % 20000))
  if "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -w -t 30 -l "$pg_dir/server.log" \
      -o "-c listen_addresses=127.0.0.1 -p $try -k $pg_dir ${QUIRV_PG_OPTIONS:-}" start >/dev/null 2>&1; then
    port=$try
    break
  fi
done
if [[ -z $port ]]; then
  cat "$pg_dir/server.log" >&2
  exit 1
fi
echo "bench/with-pg.sh: PostgreSQL 15 on 127.0.0.1:$port" >&2
"$@" --pg "postgresql://quirv@127.0.0.1:$port"
