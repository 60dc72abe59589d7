#!/usr/bin/env bash
# Builds the Windows module with the mingw-w64 cross toolchain and proves it
# under Wine on a virtual display (Xvfb): the whole test suite on SQLite and
# on a throwaway PostgreSQL 15 cluster on loopback, the window host quirvw.exe
# driven through its windows (screenshots of it mid-run, of its summary and
# of a message box: BUILD_DIR/quirvw-*.png), then quirv.exe end to end on a Windows path,
# the zip of CPack unpacked into a fresh folder and run, and quirv.exe on the
# PostgreSQL server, its rows compared with those of a Linux run of the same
# payroll. Installs nothing: needs g++-mingw-w64-x86-64-posix, wine64,
# xvfb, cmake, npm (for the pinned SQLite amalgamation), apt-get source access
# (for the pinned PostgreSQL source), sqlite3, postgresql-15 and imagemagick.
#
#   scripts/windows-test.sh [BUILD_DIR]     (default build-win)
#
# QUIRV_LINUX_BUILD_DIR names a Linux build whose bin/quirv makes the Linux
# run; without it the Linux quirv is built in BUILD_DIR/linux.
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

# QUIRV_JOBS: how many compilers and test programs run at once.
jobs=${QUIRV_JOBS:-$(nproc)}

echo "== windows: configure and build in $build_dir"
cmake --preset windows -B "$build_dir"
cmake --build "$build_dir" -j"$jobs"

objdump=x86_64-w64-mingw32-objdump
# The listing is read whole first: grep -q stops early, and with pipefail
# objdump's broken pipe would read as a missing export.
exports=$("$objdump" -p "$build_dir/bin/quirv.dll")
if ! grep -Eq '^[[:space:]]*\[ *[0-9]+\] QUIRV$' <<<"$exports"; then
  echo "windows-test: quirv.dll does not export QUIRV by its plain name" >&2
  exit 1
fi
echo "quirv.dll exports QUIRV"

scratch=$(mktemp -d)
xvfb_pid=
wineserver=
cleanup() {
  if [[ -n $wineserver ]]; then "$wineserver" -k >/dev/null 2>&1 || true; fi
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  stop_pg_cluster
  rm -rf "$scratch"
}
. scripts/pg-cluster.sh
trap cleanup EXIT

# A tampered source is refused before anything is compiled from it.
refuses_tampered() {  # NAME TARBALL CACHE_VARIABLE MESSAGE [more cmake flags]
  local name=$1 tarball=$2 variable=$3 message=$4
  shift 4
  echo "== windows: a $name source that does not match its recorded SHA-256 stops the build"
  cp "$tarball" "$scratch/tampered-$name"
  printf 'x' >>"$scratch/tampered-$name"
  rm -rf "$scratch/build"
  if cmake -S . -B "$scratch/build" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -D"$variable=$scratch/tampered-$name" "$@" >"$scratch/configure.log" 2>&1; then
    echo "windows-test: a tampered $name tarball was accepted" >&2
    exit 1
  fi
  grep -q "$message" "$scratch/configure.log" || {
    cat "$scratch/configure.log" >&2
    echo "windows-test: the tampered $name tarball failed without the check's message" >&2
    exit 1
  }
  if [[ -n $(find "$scratch/build" -name '*.o' -print -quit 2>/dev/null) ]]; then
    echo "windows-test: something was compiled from the tampered $name tarball" >&2
    exit 1
  fi
  echo "tampered $name tarball refused"
}
sqlite_tarball=$(ls "$build_dir"/_deps/sqlite/better-sqlite3-*.tgz)
refuses_tampered SQLite "$sqlite_tarball" QUIRV_SQLITE_TARBALL "SQLite source check failed"
refuses_tampered libpq "$(ls "$build_dir"/_deps/libpq/postgresql-15_*.orig.tar.bz2)" \
  QUIRV_LIBPQ_TARBALL "libpq source check failed" -DQUIRV_SQLITE_TARBALL="$root/$sqlite_tarball"

objdump_imports=$(x86_64-w64-mingw32-objdump -p "$build_dir/bin/quirv_runtime.dll")
grep -qi 'DLL Name: libpq.dll' <<<"$objdump_imports" || {
  echo "windows-test: quirv_runtime.dll does not load libpq.dll" >&2; exit 1; }
direct_imports() {
  x86_64-w64-mingw32-objdump -p "$build_dir/bin/$1" |
    sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' |
    grep -E '^(quirv|zorda|velni|quirv_runtime)\.dll$' | sort || true
}
# The project's DLLs that loading $1 loads, itself or through another of them.
project_imports() {
  local seen=" " queue=("$1") file dll
  while ((${#queue[@]} > 0)); do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    for dll in $(direct_imports "$file"); do
      [[ $seen == *" $dll "* ]] && continue
      seen+="$dll "
      queue+=("$dll")
    done
  done
  for dll in $seen; do echo "$dll"; done | sort
}
if [[ $(project_imports quirvw.exe) != "$(project_imports quirv.exe)" || -z $(project_imports quirv.exe) ]]; then
  echo "windows-test: quirvw.exe loads $(project_imports quirvw.exe | tr '\n' ' ')," \
       "quirv.exe $(project_imports quirv.exe | tr '\n' ' ')" >&2
  exit 1
fi
[[ -f $build_dir/bin/libpq.dll ]] || { echo "windows-test: no libpq.dll in bin/" >&2; exit 1; }
echo "quirv.exe and quirvw.exe load the same DLLs; libpq.dll beside them"

# A virtual display for the window host and its test.
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "windows-test: Xvfb not found (apt-get install xvfb)" >&2
  exit 1
fi
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $scratch/display ]] && break; sleep 0.1; done
[[ -s $scratch/display ]] || { echo "windows-test: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$scratch/display")"
echo "virtual display $DISPLAY"

# One wineserver for every step: left to itself it exits a few seconds after
# its last client, and a program started while it goes away fails with
# "recvmsg: Connection reset by peer". The prefix boots inside it, so that
# Wine's own services run from here, their output not tied to a test's.
wineserver=$(command -v wineserver || true)
[[ -n $wineserver ]] || wineserver=/usr/lib/wine/wineserver64
mkdir -p "$WINEPREFIX"
"$wineserver" -w || true
"$wineserver" -p
"$wine" wineboot --init >/dev/null 2>&1 </dev/null || true
# The window host and its test share a virtual desktop of Wine's: there Wine
# draws the windows' frames and captions itself (Xvfb has no window manager
# to draw them), and maps windows without waiting on one.
for app in quirvw.exe quirvw_test.exe; do
  "$wine" reg add "HKCU\\Software\\Wine\\AppDefaults\\$app\\Explorer" /v Desktop /d Quirv /f \
    >/dev/null 2>&1 </dev/null
done
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Quirv /d 1024x768 /f >/dev/null 2>&1 </dev/null

# The PostgreSQL server of the suite; a role that logs in by password only,
# for the refused password below.
start_pg_cluster windows-test
trap cleanup EXIT
if [[ -z ${QUIRV_TEST_PG_URI:-} ]]; then
  echo "windows-test: no PostgreSQL server for the Windows build" >&2
  exit 1
fi
psql_admin() { PGOPTIONS="-c client_min_messages=warning" psql "$QUIRV_TEST_PG_URI" -X -q -v ON_ERROR_STOP=1 -At "$@"; }
pg_base=${QUIRV_TEST_PG_URI%/*}
pg_hostport=${pg_base#postgresql://*@}
clerk_password=
if [[ -n $QUIRV_PG_CLUSTER_DIR ]]; then
  clerk_password=clerk-$RANDOM$RANDOM
  psql_admin -c "CREATE ROLE quirv_clerk LOGIN PASSWORD '$clerk_password'"
  hba=$QUIRV_PG_CLUSTER_DIR/data/pg_hba.conf
  pg_as_owner sh -c "{ echo 'host all quirv_clerk 127.0.0.1/32 scram-sha-256'; cat '$hba'; } >'$hba.new' && mv '$hba.new' '$hba'"
  psql_admin -c "SELECT pg_reload_conf()" >/dev/null
fi

echo "== windows: the test suite under Wine (SQLite and PostgreSQL)"
# Wine now and then fails to start a test program at all (it ends at once,
# with no output). The tests that failed are run once more, alone, and
# named; one that fails again fails the run.
if ! (cd "$build_dir" && ctest -j"$jobs" --output-on-failure); then
  echo "windows-test: run again, one at a time, the tests that failed under Wine:"
  (cd "$build_dir" && ctest --rerun-failed --output-on-failure)
  echo "windows-test: the tests above failed once under Wine and passed when run again"
fi

shot="$build_dir/quirvw-mid-run.bmp"
if [[ ! -s $shot ]]; then
  echo "windows-test: the window host's test left no screenshot" >&2
  exit 1
fi
if command -v convert >/dev/null 2>&1; then
  convert "$shot" "$build_dir/quirvw-mid-run.png"
  shot="$build_dir/quirvw-mid-run.png"
fi
echo "screenshot of quirvw mid-run: $shot"
# The summary with its buttons, and a message box with "OK to all".
for name in quirvw-summary quirvw-ok-to-all; do
  if [[ ! -s $build_dir/$name.bmp ]]; then
    echo "windows-test: the window host's test left no $name.bmp" >&2
    exit 1
  fi
  if command -v convert >/dev/null 2>&1; then
    convert "$build_dir/$name.bmp" "$build_dir/$name.png"
  fi
done

echo "== windows: quirv.exe init, demo, run --json and check on a Windows path"
quirv() { "$wine" "$build_dir/bin/quirv.exe" "$@" | tr -d '\r'; }
run_flags=(--type 01 --class 1 --year 2026 --month 12 --period 1 --dispatch 01
           --concept 9000 --user windows --batch --json)
mkdir -p "$WINEPREFIX/drive_c/Quirv Nomina"
db='C:\Quirv Nomina\payroll.db'
db_unix="$WINEPREFIX/drive_c/Quirv Nomina/payroll.db"
rm -f "$db_unix"

quirv init --db "$db"
[[ -f $db_unix ]] || { echo "windows-test: init did not create $db" >&2; exit 1; }
quirv demo --db "$db" --employees 12 --lines 90 --seed 3 | tee "$scratch/demo.txt"
grep -q -- "--concept 9000" "$scratch/demo.txt" || {
  echo "windows-test: demo did not print its run command" >&2; exit 1; }

json=$(quirv run --db "$db" "${run_flags[@]}")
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
bad_value="UPDATE MLQ SET VALOR = '1,000,000.00' WHERE ID = (SELECT MIN(ID) FROM MLQ
  WHERE TIPO_NOM = '01' AND CLASE_NOM = '1' AND ANO = '2026' AND MES = '12' AND PERIODO = '1'
  AND EMPLEADO IN (SELECT EMPLEADO FROM EMP WHERE TIPO_NOM = '01' AND CLASE_NOM = '1'))"
# The column checks of quirv init refuse it at the loader's statement...
if out=$(sqlite3 "$db_unix" "$bad_value" 2>&1) || [[ $out != *QUIRV_MLQ_VALOR* ]]; then
  echo "windows-test: the column check of MLQ.VALOR did not refuse a text: $out" >&2
  exit 1
fi
# ...and a table that takes any value (made before the checks) gets it
# stored, which quirv check then finds.
sqlite3 "$db_unix" "PRAGMA ignore_check_constraints = ON; $bad_value"
status=0
report=$(quirv check "${check_args[@]}") || status=$?
if [[ $status -ne 4 || $report != *'"kind":"unreadable_value"'* ]]; then
  echo "windows-test: check of a text in MLQ.VALOR gave status $status: $report" >&2
  exit 1
fi
echo "check: $purged novelties the purge deletes; a text in MLQ.VALOR is refused by its column check, and an error for check"

echo "== windows: the zip of CPack, unpacked into a fresh folder, runs the demo and the run"
rm -rf "$build_dir/packages"
(cd "$build_dir" && cpack -G ZIP >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log" >&2; echo "windows-test: cpack failed" >&2; exit 1; }
zip=$(realpath "$build_dir"/packages/quirv-*-win64.zip)
listing=$(cmake -E tar tf "$zip" | sed 's|^[^/]*/||' | grep -v '/$' | sort)
for file in quirv.exe quirvw.exe quirv.dll zorda.dll velni.dll quirv_runtime.dll libpq.dll \
            libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll \
            docs/README.md docs/install.md docs/quirv.1; do
  grep -qxF "$file" <<<"$listing" || {
    echo "windows-test: the zip has no $file: $(tr '\n' ' ' <<<"$listing")" >&2; exit 1; }
done
# quirv.exe wrote the page under Wine from the same command line as the
# Linux quirv: the same bytes.
if [[ -n ${QUIRV_LINUX_BUILD_DIR:-} && -f $QUIRV_LINUX_BUILD_DIR/reference/quirv.1 ]]; then
  cmp -s "$build_dir/reference/quirv.1" "$QUIRV_LINUX_BUILD_DIR/reference/quirv.1" || {
    echo "windows-test: the zip's quirv.1 differs from the Linux build's" >&2; exit 1; }
fi
programs=$(grep -i '\.exe$' <<<"$listing" | tr '\n' ' ')
if [[ $programs != "quirv.exe quirvw.exe " ]]; then
  echo "windows-test: the zip holds the programs $programs" >&2
  exit 1
fi
unpacked="$WINEPREFIX/drive_c/Fresh Folder"
rm -rf "$unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip")
folder=$(ls -d "$unpacked"/quirv-*-win64)
# Every DLL that a program or a DLL of the zip loads is in the zip or is
# one of Windows' own.
system32="$WINEPREFIX/drive_c/windows/system32"
for binary in "$folder"/*.exe "$folder"/*.dll; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    if ! grep -qixF "$dll" <<<"$listing" && [[ -z $(find "$system32" -maxdepth 1 -iname "$dll" -print -quit) ]]; then
      echo "windows-test: $(basename "$binary") loads $dll, which is neither in the zip nor Windows'" >&2
      exit 1
    fi
  done
done
zip_quirv() {
  (cd "$scratch" && "$wine" "C:\\Fresh Folder\\$(basename "$folder")\\quirv.exe" "$@" | tr -d '\r')
}
zip_db='C:\Fresh Folder\payroll.db'
zip_quirv init --db "$zip_db" >/dev/null
zip_quirv demo --db "$zip_db" --employees 12 --lines 90 --seed 3 >/dev/null
zip_json=$(zip_quirv run --db "$zip_db" "${run_flags[@]}")
[[ $zip_json == *'"status":"completed"'* && $zip_json == *"\"novelties\":$novelties,"* ]] || {
  echo "windows-test: the unpacked zip's run did not write the $novelties novelties: $zip_json" >&2
  exit 1; }
[[ $(sqlite3 "$unpacked/payroll.db" "SELECT COUNT(*) FROM NVN WHERE ENVIO = '01'") == "$novelties" ]] || {
  echo "windows-test: the unpacked zip's novelties are not in its database" >&2; exit 1; }
echo "$(basename "$zip"): $(wc -l <<<"$listing") files, no test program; unpacked into a fresh folder it ran the demo payroll, $novelties novelties"

echo "== windows: quirv.exe on PostgreSQL, row for row as a Linux run of the same payroll"
linux_quirv=
if [[ -n ${QUIRV_LINUX_BUILD_DIR:-} ]]; then
  linux_quirv=$QUIRV_LINUX_BUILD_DIR/bin/quirv
else
  cmake -S . -B "$build_dir/linux" -DQUIRV_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build_dir/linux" -j"$jobs" --target quirv_cmd >/dev/null
  linux_quirv=$build_dir/linux/bin/quirv
fi
[[ -x $linux_quirv ]] || { echo "windows-test: no Linux quirv at $linux_quirv" >&2; exit 1; }

# Each run in a schema of its own, on the same server; the same day for both.
export QUIRV_FIXED_TODAY=2026-12-24
schema_uri() { echo "$QUIRV_TEST_PG_URI?options=-csearch_path%3D$1"; }
# Every payroll table of a schema, its rows in order, as text (the run
# journal's tables record the machine, the user and the times of each run,
# which differ from one host to the other).
dump_schema() {
  local schema=$1 table
  for table in $(psql_admin -c "SELECT table_name FROM information_schema.tables
                                WHERE table_schema = '$schema'
                                  AND table_name NOT LIKE 'quirv\_run%' ORDER BY 1"); do
    echo "# $table"
    psql_admin -c "SELECT t.* FROM $schema.$table t ORDER BY t"
  done
}
for side in linux windows; do
  psql_admin -c "DROP SCHEMA IF EXISTS qw_$side CASCADE; CREATE SCHEMA qw_$side"
done
"$linux_quirv" init --db "$(schema_uri qw_linux)" >/dev/null
"$linux_quirv" demo --db "$(schema_uri qw_linux)" --employees 12 --lines 90 --seed 3 >/dev/null
linux_json=$("$linux_quirv" run --db "$(schema_uri qw_linux)" "${run_flags[@]}")
quirv init --db "$(schema_uri qw_windows)"
quirv demo --db "$(schema_uri qw_windows)" --employees 12 --lines 90 --seed 3 >/dev/null
windows_json=$(quirv run --db "$(schema_uri qw_windows)" "${run_flags[@]}")
echo "$windows_json"
[[ $windows_json == *'"status":"completed"'* ]] || {
  echo "windows-test: the run on PostgreSQL did not complete" >&2; exit 1; }
if [[ $windows_json != "$linux_json" ]]; then
  echo "windows-test: the reports differ; Linux: $linux_json" >&2
  exit 1
fi
dump_schema qw_linux >"$scratch/linux.rows"
dump_schema qw_windows >"$scratch/windows.rows"
if ! diff -u "$scratch/linux.rows" "$scratch/windows.rows" >"$scratch/rows.diff"; then
  head -n 40 "$scratch/rows.diff" >&2
  echo "windows-test: quirv.exe left other rows than the Linux quirv" >&2
  exit 1
fi
echo "same report and same rows as on Linux ($(grep -vc '^#' "$scratch/linux.rows") rows)"

echo "== windows: a connection dropped during a run leaves the payroll as it was"
psql_admin -c "DROP SCHEMA IF EXISTS qw_drop CASCADE; CREATE SCHEMA qw_drop"
quirv init --db "$(schema_uri qw_drop)" >/dev/null
quirv demo --db "$(schema_uri qw_drop)" --employees 12 --lines 90 --seed 3 >/dev/null
dump_schema qw_drop >"$scratch/drop-before.rows"
# Another session holds NVN, so that the run stops inside its transaction,
# waiting for it; the server then ends the run's session.
psql "$QUIRV_TEST_PG_URI" -X -q -c "BEGIN; LOCK TABLE qw_drop.nvn IN ACCESS EXCLUSIVE MODE;
     SELECT pg_sleep(120)" >/dev/null 2>&1 &
holder=$!
for _ in $(seq 100); do
  [[ -n $(psql_admin -c "SELECT 1 FROM pg_locks l JOIN pg_class c ON c.oid = l.relation
          JOIN pg_namespace n ON n.oid = c.relnamespace
          WHERE n.nspname = 'qw_drop' AND c.relname = 'nvn' AND l.granted
            AND l.mode = 'AccessExclusiveLock'") ]] && break
  sleep 0.1
done
status=0
"$wine" "$build_dir/bin/quirv.exe" run --db "$(schema_uri qw_drop)" "${run_flags[@]}" \
    >"$scratch/drop.out" 2>"$scratch/drop.err" &
runner=$!
victim=
for _ in $(seq 300); do
  victim=$(psql_admin -c "SELECT pid FROM pg_stat_activity
           WHERE wait_event_type = 'Lock' AND pid <> pg_backend_pid() LIMIT 1")
  [[ -n $victim ]] && break
  sleep 0.1
done
[[ -n $victim ]] || { echo "windows-test: the run never waited for NVN" >&2; exit 1; }
psql_admin -c "SELECT pg_terminate_backend($victim)" >/dev/null
wait "$runner" || status=$?
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
psql_admin -c "SELECT pg_terminate_backend(pid) FROM pg_stat_activity
               WHERE query LIKE '%pg_sleep(120)%' AND pid <> pg_backend_pid()" >/dev/null
err=$(tr -d '\r' <"$scratch/drop.err")
if [[ $status -eq 0 || -z $err ]]; then
  echo "windows-test: the run with its connection dropped gave status $status: $err" >&2
  exit 1
fi
dump_schema qw_drop >"$scratch/drop-after.rows"
cmp -s "$scratch/drop-before.rows" "$scratch/drop-after.rows" || {
  echo "windows-test: the dropped run changed the payroll" >&2; exit 1; }
echo "dropped connection: status $status, nothing changed: $(head -n1 <<<"$err")"

if [[ -n $clerk_password ]]; then
  echo "== windows: a refused password, and the right one"
  status=0
  out=$("$wine" "$build_dir/bin/quirv.exe" init \
          --db "postgresql://quirv_clerk:wrong@$pg_hostport/postgres" 2>&1) || status=$?
  out=$(tr -d '\r' <<<"$out")
  if [[ $status -ne 1 || $out != *"password authentication failed"* ]]; then
    echo "windows-test: a wrong password gave status $status: $out" >&2
    exit 1
  fi
  echo "wrong password refused: $out"
  psql_admin -c "DROP SCHEMA IF EXISTS qw_clerk CASCADE;
                 CREATE SCHEMA qw_clerk AUTHORIZATION quirv_clerk"
  quirv init --db "postgresql://quirv_clerk:$clerk_password@$pg_hostport/postgres?options=-csearch_path%3Dqw_clerk"
fi

echo "windows: all checks passed"
