#!/usr/bin/env bash
# What showing the run in a window costs: the same payroll run by quirv.exe
# (no window) and by quirvw.exe (a window that shows GLO:TREG and GLO:NMBEMP
# at every refresh of the process), both --batch, under Wine on a virtual
# display, alternately, ROUNDS times each on fresh copies of one demo payroll.
# Prints the wall seconds of every run and the ratio of the medians.
#
#   bench/windows_refresh.sh [BUILD_DIR] [EMPLOYEES] [ROUNDS]
#   (defaults: build-win, 5000, 5; BUILD_DIR from scripts/windows-test.sh)
set -euo pipefail

cd "$(dirname "$0")/.."
build_dir=${1:-build-win}
employees=${2:-5000}
rounds=${3:-5}
wine=$(command -v wine64 || true)
[[ -n $wine ]] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[[ -n $wineserver ]] || wineserver=/usr/lib/wine/wineserver64
export WINEPREFIX="$PWD/$build_dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  [[ -z $xvfb_pid ]] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
mkdir -p "$WINEPREFIX"
"$wineserver" -p
"$wine" wineboot --init >/dev/null 2>&1 </dev/null || true

bin=$build_dir/bin
"$wine" "$bin/quirv.exe" init --db "$work/payroll.db" >/dev/null
"$wine" "$bin/quirv.exe" demo --db "$work/payroll.db" --employees "$employees" \
    --lines $((employees * 20)) --seed 7 >/dev/null
flags=(--type 01 --class 1 --year 2026 --month 12 --period 1 --dispatch 01
       --concept 9000 --user bench --batch)

# One run on a fresh copy; prints its wall seconds. quirvw takes the flags
# of `quirv run` without the command's name.
seconds() {  # PROGRAM [COMMAND]
  cp "$work/payroll.db" "$work/run.db"
  local start end
  start=$(date +%s.%N)
  "$wine" "$bin/$1" "${@:2}" --db "$work/run.db" "${flags[@]}" >/dev/null 2>&1 </dev/null || {
    echo "bench: $1 failed" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f\n", b - a }'
}
console=() window=()
for ((i = 0; i < rounds; i++)); do
  console+=("$(seconds quirv.exe run)")
  window+=("$(seconds quirvw.exe)")
done
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
mc=$(median "${console[@]}")
mw=$(median "${window[@]}")
echo "payroll: $employees employees, $((employees * 20)) lines (one refresh per employee)"
echo "quirv.exe  s: ${console[*]}  median $mc"
echo "quirvw.exe s: ${window[*]}  median $mw"
echo "ratio quirvw / quirv: $(awk -v a="$mw" -v b="$mc" 'BEGIN { printf "%.3f\n", a / b }')"
