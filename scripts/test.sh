#!/usr/bin/env bash
# Runs the whole test suite in a build directory (default: build): every test
# program on SQLite and on PostgreSQL. Unless QUIRV_TEST_PG_URI already names
# a server, a throwaway PostgreSQL 15 cluster is started on loopback for the
# run and removed afterwards, also when a test fails.
#
# The output ends with ctest's counts and the tests that failed. Tests skipped
# by design (the PostgreSQL runs without a server, the full-disk tests when
# not root, ...) are only counted; QUIRV_TEST_SHOW_SKIPPED=1 lists them too.
# The exit status is ctest's: non-zero when any test failed.
set -euo pipefail

build_dir=${1:-build}
show_skipped=${QUIRV_TEST_SHOW_SKIPPED:-0}

. "$(dirname "$0")/pg-cluster.sh"
start_pg_cluster scripts/test.sh

jobs=$(nproc)
((jobs > 8)) && jobs=8
cd "$build_dir"

# ctest lists the tests that did not run as a block of tab-indented lines
# under "The following tests did not run:"; it is replaced by one line with
# their count unless they are asked for.
set +e
ctest --output-on-failure -j"$jobs" | awk -v show="$show_skipped" '
  in_block && /^\t/ { skipped++; if (show == "1") print; next }
  in_block {
    in_block = 0
    if (show != "1")
      printf "%d tests skipped by design (QUIRV_TEST_SHOW_SKIPPED=1 lists them)\n", skipped
  }
  $0 == "The following tests did not run:" {
    in_block = 1; skipped = 0
    if (show == "1") print
    next
  }
  { print; fflush() }
  END {
    if (in_block && show != "1")
      printf "%d tests skipped by design (QUIRV_TEST_SHOW_SKIPPED=1 lists them)\n", skipped
  }'
status=${PIPESTATUS[0]}
set -e
exit "$status"
