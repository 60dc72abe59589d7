# Sourced by the test scripts: starts a throwaway PostgreSQL 15 cluster on
# loopback unless QUIRV_TEST_PG_URI already names a server, and exports
# QUIRV_TEST_PG_URI for it. The cluster is removed when the calling script
# exits, also when a test fails. Without the server programs nothing is
# started and QUIRV_TEST_PG_URI stays empty.
#
# After the call, QUIRV_PG_CLUSTER_DIR names the cluster's folder when this
# script started it (empty for a server given from outside), and
# pg_as_owner runs a command as the cluster's owner.

pg_bin=${QUIRV_PG_BIN:-/usr/lib/postgresql/15/bin}
QUIRV_PG_CLUSTER_DIR=

pg_as_owner() { "${_pg_as_owner[@]}" "$@"; }

start_pg_cluster() {
  local who=$1
  _pg_as_owner=()
  [[ -z ${QUIRV_TEST_PG_URI:-} ]] || return 0
  if [[ ! -x $pg_bin/initdb ]]; then
    echo "$who: no PostgreSQL server programs in $pg_bin (package postgresql-15);" \
         "the PostgreSQL runs of the tests are skipped" >&2
    return 0
  fi
  local pg_dir
  pg_dir=$(mktemp -d "${TMPDIR:-/tmp}/quirv-pg.XXXXXX")
  # The server refuses to run as root: there it runs as the postgres user.
  if [[ $(id -u) -eq 0 ]]; then
    local owner=${QUIRV_PG_USER:-postgres}
    chown "$owner" "$pg_dir"
    _pg_as_owner=(runuser -u "$owner" --)
  fi
  QUIRV_PG_CLUSTER_DIR=$pg_dir
  trap stop_pg_cluster EXIT
  pg_as_owner "$pg_bin/initdb" -D "$pg_dir/data" -U quirv -A trust -E UTF8 \
      --locale=C.UTF-8 >"$pg_dir/initdb.log" 2>&1 ||
    { cat "$pg_dir/initdb.log" >&2; return 1; }
  # A free port on loopback.
  local attempt port=
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 20000))
    if pg_as_owner "$pg_bin/pg_ctl" -D "$pg_dir/data" -w -t 30 -l "$pg_dir/server.log" \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $pg_dir -c max_connections=200 -c fsync=off" \
        start >/dev/null 2>&1; then
      break
    fi
    port=
  done
  if [[ -z $port ]]; then
    cat "$pg_dir/server.log" >&2
    return 1
  fi
  export QUIRV_TEST_PG_URI="postgresql://quirv@127.0.0.1:$port/postgres"
  echo "$who: PostgreSQL 15 on 127.0.0.1:$port for this run"
}

stop_pg_cluster() {
  [[ -n $QUIRV_PG_CLUSTER_DIR ]] || return 0
  pg_as_owner "$pg_bin/pg_ctl" -D "$QUIRV_PG_CLUSTER_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$QUIRV_PG_CLUSTER_DIR"
  QUIRV_PG_CLUSTER_DIR=
}
