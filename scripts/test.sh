#!/usr/bin/env bash
# Runs the whole test suite in a build directory (default: build): every test
# program on SQLite and on PostgreSQL. Unless QUIRV_TEST_PG_URI already names
# a server, a throwaway PostgreSQL 15 cluster is started on loopback for the
# run and removed afterwards, also when a test fails.
set -euo pipefail

build_dir=${1:-build}

. "$(dirname "$0")/pg-cluster.sh"
start_pg_cluster scripts/test.sh

jobs=$(nproc)
((jobs > 8)) && jobs=8
cd "$build_dir"
ctest --output-on-failure -j"$jobs"
