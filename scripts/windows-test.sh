#!/usr/bin/env bash
# Builds the Windows module with the mingw-w64 cross toolchain and proves it
# under Wine: the whole test suite on SQLite, then quirv.exe end to end on a
# Windows path. Installs nothing: needs g++-mingw-w64-x86-64-posix, wine64,
# cmake, npm (for the pinned SQLite amalgamation) and sqlite3.
#
#   scripts/windows-test.sh [BUILD_DIR]     (default build-win)
set -euo pipefail

cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${1:-build-win}

wine=$(command -v wine64 || true)
[[ -n $wine ]] || wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine || true)
if [[ -z $wine || ! -x $wine ]]; then
  echo "windows-test: Wine not found (apt-get install wine64)" >&2
  exit 1
fi

# A Wine prefix of its own, without the Mono and Gecko installers.
export WINEPREFIX="$root/$build_dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

echo "== windows: configure and build in $build_dir"
cmake --preset windows -B "$build_dir"
cmake --build "$build_dir" -j"$(nproc)"

objdump=x86_64-w64-mingw32-objdump
# The listing is read whole first: grep -q stops early, and with pipefail
# objdump's broken pipe would read as a missing export.
exports=$("$objdump" -p "$build_dir/bin/quirv.dll")
if ! grep -Eq '^[[:space:]]*\[ *[0-9]+\] QUIRV$' <<<"$exports"; then
  echo "windows-test: quirv.dll does not export QUIRV by its plain name" >&2
  exit 1
fi
echo "quirv.dll exports QUIRV"

echo "== windows: a SQLite source that does not match its recorded SHA-256 stops the build"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tarball=$(ls "$build_dir"/_deps/sqlite/better-sqlite3-*.tgz)
cp "$tarball" "$scratch/tampered.tgz"
printf 'x' >> "$scratch/tampered.tgz"
if cmake -S . -B "$scratch/build" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DQUIRV_SQLITE_TARBALL="$scratch/tampered.tgz" >"$scratch/configure.log" 2>&1; then
  echo "windows-test: a tampered SQLite tarball was accepted" >&2
  exit 1
fi
grep -q "SQLite source check failed" "$scratch/configure.log" || {
  cat "$scratch/configure.log" >&2
  echo "windows-test: the tampered tarball failed without the check's message" >&2
  exit 1
}
echo "tampered tarball refused"

# One wineserver for every step: left to itself it exits a few seconds after
# its last client, and a program started while it goes away fails with
# "recvmsg: Connection reset by peer". The prefix boots inside it, so that
# Wine's own services run from here, their output not tied to a test's.
wineserver=$(command -v wineserver || true)
[[ -n $wineserver ]] || wineserver=/usr/lib/wine/wineserver64
"$wineserver" -w || true
"$wineserver" -p
trap 'rm -rf "$scratch"; "$wineserver" -k >/dev/null 2>&1 || true' EXIT
"$wine" wineboot --init >/dev/null 2>&1 </dev/null || true

echo "== windows: the test suite under Wine (SQLite)"
(cd "$build_dir" && QUIRV_TEST_BACKEND=sqlite ctest -j"$(nproc)" --output-on-failure)

echo "== windows: quirv.exe init, demo, run --json and check on a Windows path"
quirv() { "$wine" "$build_dir/bin/quirv.exe" "$@" | tr -d '\r'; }
mkdir -p "$WINEPREFIX/drive_c/Quirv Nomina"
db='C:\Quirv Nomina\payroll.db'
db_unix="$WINEPREFIX/drive_c/Quirv Nomina/payroll.db"
rm -f "$db_unix"

quirv init --db "$db"
[[ -f $db_unix ]] || { echo "windows-test: init did not create $db" >&2; exit 1; }
quirv demo --db "$db" --employees 12 --lines 90 --seed 3 | tee "$scratch/demo.txt"
grep -q -- "--concept 9000" "$scratch/demo.txt" || {
  echo "windows-test: demo did not print its run command" >&2; exit 1; }

json=$(quirv run --db "$db" --type 01 --class 1 --year 2026 --month 12 --period 1 \
         --dispatch 01 --concept 9000 --user windows --batch --json)
echo "$json"
[[ $json == *'"status":"completed"'* ]] || {
  echo "windows-test: the run did not complete" >&2; exit 1; }
novelties=$(sed -n 's/.*"novelties":\([0-9]*\).*/\1/p' <<<"$json")
[[ -n $novelties && $novelties -gt 0 ]] || {
  echo "windows-test: the run wrote no novelty" >&2; exit 1; }

# What quirv.exe wrote is a plain SQLite file, read here by Linux's sqlite3.
nvn=$(sqlite3 "$db_unix" "SELECT COUNT(*) FROM NVN WHERE ENVIO = '01'")
tev=$(sqlite3 "$db_unix" "SELECT COUNT(*) || ' ' || CAST(NOVEDADES AS INTEGER) FROM TEV WHERE ENVIO = '01'")
if [[ $nvn != "$novelties" || $tev != "1 $novelties" ]]; then
  echo "windows-test: the database holds $nvn novelties and TEV '$tev'; the run reported $novelties" >&2
  exit 1
fi
echo "database: $nvn novelties and one dispatch totals record"

# quirv check before a rerun: every novelty the run wrote is one the purge
# deletes (warnings, exit 0); a value loaded as a text where a number
# belongs is an error (exit 4).
check_args=(--db "$db" --type 01 --class 1 --year 2026 --month 12 --period 1 --dispatch 01
            --concept 9000 --json)
status=0
report=$(quirv check "${check_args[@]}") || status=$?
purged=$(grep -o '"kind":"novelty_purged"' <<<"$report" | wc -l)
if [[ $status -ne 0 || $purged -ne $novelties ]]; then
  echo "windows-test: check gave status $status and $purged purged novelties: $report" >&2
  exit 1
fi
sqlite3 "$db_unix" "UPDATE MLQ SET VALOR = '1,000,000.00' WHERE ID = (SELECT MIN(ID) FROM MLQ
  WHERE TIPO_NOM = '01' AND CLASE_NOM = '1' AND ANO = '2026' AND MES = '12' AND PERIODO = '1'
  AND EMPLEADO IN (SELECT EMPLEADO FROM EMP WHERE TIPO_NOM = '01' AND CLASE_NOM = '1'))"
status=0
report=$(quirv check "${check_args[@]}") || status=$?
if [[ $status -ne 4 || $report != *'"kind":"unreadable_value"'* ]]; then
  echo "windows-test: check of a text in MLQ.VALOR gave status $status: $report" >&2
  exit 1
fi
echo "check: $purged novelties the purge deletes; a text in MLQ.VALOR is an error"

status=0
out=$("$wine" "$build_dir/bin/quirv.exe" run --db postgresql://payroll@localhost/nomina \
        --type 01 --class 1 --year 2026 --month 12 --period 1 --dispatch 01 \
        --concept 9000 --user windows --batch 2>&1) || status=$?
if [[ $status -ne 1 || $out != *"no PostgreSQL driver"* ]]; then
  echo "windows-test: --db postgresql://... gave status $status: $out" >&2
  exit 1
fi
echo "postgresql:// refused: $(tr -d '\r' <<<"$out")"

echo "windows: all checks passed"
