#!/usr/bin/env bash
# Runs the whole test suite in a build directory (default: build): every test
# program on SQLite and on PostgreSQL. Unless QUIRV_TEST_PG_URI already names
# a server, a throwaway PostgreSQL 15 cluster is started on loopback for the
# run and removed afterwards, also when a test fails.
set -euo pipefail

build_dir=${1:-build}
pg_bin=${QUIRV_PG_BIN:-/usr/lib/postgresql/15/bin}

if [[ -z ${QUIRV_TEST_PG_URI:-} ]]; then
  if [[ ! -x $pg_bin/initdb ]]; then
    echo "scripts/test.sh: no PostgreSQL server programs in $pg_bin (package postgresql-15);" \
         "the PostgreSQL runs of the tests are skipped" >&2
  else
    pg_dir=$(mktemp -d "${TMPDIR:-/tmp}/quirv-pg.XXXXXX")
    # The server refuses to run as root: there it runs as the postgres user.
    as_owner=()
    if [[ $(id -u) -eq 0 ]]; then
      owner=${QUIRV_PG_USER:-postgres}
      chown "$owner" "$pg_dir"
      as_owner=(runuser -u "$owner" --)
    fi
    stop_pg() {
      "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -m immediate stop >/dev/null 2>&1 || true
      rm -rf "$pg_dir"
    }
    trap stop_pg EXIT
    "${as_owner[@]}" "$pg_bin/initdb" -D "$pg_dir/data" -U quirv -A trust -E UTF8 \
        --locale=C.UTF-8 >"$pg_dir/initdb.log" 2>&1 ||
      { cat "$pg_dir/initdb.log" >&2; exit 1; }
    # A free port on loopback.
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
      port=$((20000 + RANDOM % 20000))
      if "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -w -t 30 -l "$pg_dir/server.log" \
          -o "-c listen_addresses=127.0.0.1 -p $port -k $pg_dir -c max_connections=200 -c fsync=off" \
          start >/dev/null 2>&1; then
        break
      fi
      port=
    done
    if [[ -z $port ]]; then
      cat "$pg_dir/server.log" >&2
      exit 1
    fi
    export QUIRV_TEST_PG_URI="postgresql://quirv@127.0.0.1:$port/postgres"
    echo "scripts/test.sh: PostgreSQL 15 on 127.0.0.1:$port for this run"
  fi
fi

jobs=$(nproc)
((jobs > 8)) && jobs=8
cd "$build_dir"
ctest --output-on-failure -j"$jobs"
