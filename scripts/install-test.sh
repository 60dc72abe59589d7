#!/usr/bin/env bash
# Quirv as a user installs it, from a build folder that is built already:
# cmake --install into a temporary prefix, the tree moved elsewhere and run
# from there (quirv demo, quirv run); the example host of the documentation
# built against the installed tree and run; the manual page shown by man and
# checked against the help; the bash completion driven through bash's
# complete functions; the Debian package built by CPack, unpacked into a
# folder and run on that folder's libraries. Needs cmake, g++, sqlite3,
# dpkg-dev, file, man-db and groff-base; zsh, when there, drives the zsh
# completion too.
#
#   scripts/install-test.sh [BUILD_DIR]     (default build)
set -euo pipefail

cd "$(dirname "$0")/.."
build_dir=$(cd "${1:-build}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "install-test: $*" >&2
  exit 1
}
# No library of the build folder may be found by another way than the tree's
# own run path.
unset LD_LIBRARY_PATH

run_flags=(--type 01 --class 1 --year 2026 --month 12 --period 1 --dispatch 01
           --concept 9000 --user install --batch)
export QUIRV_FIXED_TODAY=2026-12-24

# demo then run with the quirv at $1 on a new SQLite file $2; prints the
# novelties the run reported.
demo_and_run() {
  local quirv=$1 db=$2 json novelties
  "$quirv" init --db "$db" >/dev/null
  "$quirv" demo --db "$db" --employees 12 --lines 90 --seed 3 >/dev/null
  json=$("$quirv" run --db "$db" "${run_flags[@]}" --json)
  [[ $json == *'"status":"completed"'* ]] || fail "$quirv run did not complete: $json"
  novelties=$(sed -n 's/.*"novelties":\([0-9]*\).*/\1/p' <<<"$json")
  [[ -n $novelties && $novelties -gt 0 ]] || fail "$quirv run wrote no novelty: $json"
  [[ $(sqlite3 "$db" "SELECT COUNT(*) FROM NVN WHERE ENVIO = '01'") == "$novelties" ]] ||
    fail "$quirv run reported $novelties novelties that the database does not hold"
  echo "$novelties"
}

# Every library that $1 loads from the project comes from the folder $2.
loads_from() {
  local program=$1 lib_dir=$2 lib found
  for lib in libquirv.so libzorda.so libvelni.so libquirv_runtime.so; do
    found=$(ldd "$program" | sed -n "s/^[[:space:]]*$lib[.0-9]* => \([^ ]*\) .*/\1/p")
    [[ -n $found ]] && found=$(realpath "$found")
    [[ $found == "$(realpath "$lib_dir/$lib")" ]] || fail "$program loads $lib from '$found', not from $lib_dir"
  done
}

echo "== install: cmake --install into a prefix, the tree moved, quirv run from there"
cmake --install "$build_dir" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/moved"
tree=$scratch/moved
for file in bin/quirv lib/libquirv.so include/quirv/process/quirv.h \
            include/quirv/process/run_process.h include/quirv/platform/session/session.h \
            lib/cmake/Quirv/QuirvConfig.cmake share/man/man1/quirv.1 \
            share/bash-completion/completions/quirv share/zsh/vendor-completions/_quirv \
            share/doc/quirv/README.md share/doc/quirv/install.md; do
  [[ -f $tree/$file ]] || fail "the installed tree has no $file"
done
if [[ -n $(find "$tree" -name '*_test*' -o -name '*bench*') ]]; then
  fail "the installed tree holds test or benchmark programs"
fi
for program in "$tree"/bin/quirv "$tree"/lib/lib*.so; do
  runpath=$(readelf -d "$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [[ $runpath == '$ORIGIN/../lib' ]] || fail "$program has the run path '$runpath'"
done
loads_from "$tree/bin/quirv" "$tree/lib"
novelties=$(demo_and_run "$tree/bin/quirv" "$scratch/moved.db")
echo "the moved tree's quirv ran the demo payroll: $novelties novelties"

echo "== install: the example host built against the installed tree"
cmake -S "$tree/share/doc/quirv/example-host" -B "$scratch/host" \
      -DCMAKE_PREFIX_PATH="$tree" >"$scratch/host.log" 2>&1 || { cat "$scratch/host.log" >&2; fail "the example host does not configure"; }
cmake --build "$scratch/host" >>"$scratch/host.log" 2>&1 || { cat "$scratch/host.log" >&2; fail "the example host does not build"; }
loads_from "$scratch/host/example-host" "$tree/lib"
host_db=$scratch/host.db
"$tree/bin/quirv" init --db "$host_db" >/dev/null
"$tree/bin/quirv" demo --db "$host_db" --employees 12 --lines 90 --seed 3 >/dev/null
out=$("$scratch/host/example-host" "$host_db" 01 1 2026 12 1 01 9000 host)
echo "$out"
[[ $out == *"dispatch 01: $novelties novelties, journaled as run 1"* ]] ||
  fail "the example host did not write the $novelties novelties of quirv run"
[[ $(sqlite3 "$host_db" "SELECT COUNT(*) FROM NVN WHERE ENVIO = '01'") == "$novelties" ]] ||
  fail "the example host's novelties are not in the database"

# The flags of a help text, one a line: "--db", "--json".
help_flags() { sed -n 's/^  \(-[a-z],\)\{0,1\}\(--[a-z-]*\).*/\2/p' | sort; }
subcommands=$("$tree/bin/quirv" help | sed -n '/^Subcommands:/,$s/^  \([a-z]*\) .*/\1/p')
[[ $(wc -l <<<"$subcommands") -ge 7 ]] || fail "quirv help lists the subcommands '$subcommands'"

echo "== install: man -l shows the page, with every subcommand and flag of the help"
page=$(MANWIDTH=100 man -l "$tree/share/man/man1/quirv.1" 2>"$scratch/man.err")
if grep -Eiq 'warning|error' "$scratch/man.err"; then
  cat "$scratch/man.err" >&2
  fail "man warned about the page"
fi
[[ $page == *"QUIRV(1)"* && $page == *"QUIRV_DB"* ]] || fail "the page lacks its title or QUIRV_DB"
for sub in $subcommands; do
  # The subcommand's section: from its heading to the next one.
  section=$(awk -v h="quirv $sub" '$0 ~ /^   [a-z]/ { on = ($0 == "   " h) } on' <<<"$page")
  [[ -n $section ]] || fail "the page has no section 'quirv $sub'"
  help=$("$tree/bin/quirv" help "$sub")
  description=$(sed -n 1p <<<"$help")
  [[ $(tr -s ' \n' '  ' <<<"$section") == *"$description"* ]] ||
    fail "the page's quirv $sub does not say '$description'"
  # Its flags: the tags of the source's .TP paragraphs in its .SS section.
  page_flags=$(awk -v h=".SS \"quirv $sub\"" '
      /^\.S[SH] / { on = ($0 == h) } on && tag { print; tag = 0 } on && /^\.TP$/ { tag = 1 }' \
      "$tree/share/man/man1/quirv.1" | sed 's/\\-/-/g; s/\\f[BIR]//g' |
      sed -n 's/^\(-[a-z], \)\{0,1\}\(--[a-z-]*\).*/\2/p' | sort)
  [[ $page_flags == "$(help_flags <<<"$help")" ]] ||
    fail "the page's flags of quirv $sub differ from its help: $(tr '\n' ' ' <<<"$page_flags")"
done
echo "the page has the $(wc -w <<<"$subcommands") subcommands with the flags of their help"

echo "== install: the bash completion completes subcommands and flags"
completion=$tree/share/bash-completion/completions/quirv
# The words bash offers for the command line $1 (its last word is the one
# completed; a line that ends in a space completes a new word).
complete_line() {
  bash --norc --noprofile -c '
    source "$1"
    function=$(complete -p quirv | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
    read -ra COMP_WORDS <<<"$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$2
    COMP_POINT=${#2}
    "$function" quirv "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
  ' _ "$completion" "$1"
}
expect_completion() {  # LINE EXPECTED
  local got
  got=$(complete_line "$1")
  [[ $got == "$2" ]] || fail "completing '$1' gives '$got', not '$2'"
}
expect_completion "quirv " "$(sort <<<"$subcommands" | tr '\n' ' ')"
expect_completion "quirv help " "$(sort <<<"$subcommands" | tr '\n' ' ')"
expect_completion "quirv ru" "run runs "
expect_completion "quirv run --d" "--db --dispatch --dry-run "
expect_completion "quirv run --db payroll.db --d" "--dispatch --dry-run "
expect_completion "quirv runs --forget" "--forget-before --forget-through "
expect_completion "quirv run --db " ""
expect_completion "quirv --v" "--version "
for sub in $subcommands; do
  expect_completion "quirv $sub --" "$("$tree/bin/quirv" help "$sub" | help_flags | tr '\n' ' ')"
done
echo "bash completes the subcommands, and every subcommand's flags as its help lists them"
# zsh's completion of the line $1, typed at an interactive zsh on a
# pseudo-terminal followed by a tab, shows $2 within ten seconds.
zsh_completes() {
  zsh -f -c '
    zmodload zsh/zpty || exit 2
    zpty z zsh -f -i
    zpty -w z "fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D; PS1=\"> \"; quirv() {}; print ready"
    wait_for() {
      local seen= chunk
      for i in {1..100}; do
        while zpty -rt z chunk; do seen+=$chunk; done
        # (zsh rings the bell within a word that it completes in two steps)
        [[ ${seen//$'"'"'\a'"'"'/} == *$1* ]] && return 0
        sleep 0.1
      done
      print -r -- "$seen" >&2
      return 1
    }
    wait_for ready || exit 1
    zpty -w -n z "$2"$'"'"'\t'"'"'
    wait_for "$3"
    rc=$?
    zpty -d z
    exit $rc
  ' _ "$tree/share/zsh/vendor-completions" "$1" "$2"
}
if command -v zsh >/dev/null 2>&1; then
  zsh -n "$tree/share/zsh/vendor-completions/_quirv" || fail "the zsh completion is not valid zsh"
  for case in "quirv chec|quirv check" "quirv run --dr|quirv run --dry-run" \
              "quirv undo --ru|quirv undo --run" "quirv --vers|quirv --version"; do
    zsh_completes "${case%%|*}" "${case#*|}" 2>"$scratch/zsh.err" ||
      { cat -v "$scratch/zsh.err" >&2; fail "zsh does not complete '${case%%|*}' to '${case#*|}'"; }
  done
  echo "zsh completes subcommands and flags"
fi

echo "== install: the Debian package, unpacked into a folder and run from it"
rm -rf "$build_dir/packages"
(cd "$build_dir" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$build_dir"/packages/quirv_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for dep in libc6 libstdc++6 libsqlite3-0 libpq5; do
  [[ $depends == *"$dep "* || $depends == *"$dep," || $depends == *"$dep" ]] ||
    fail "the package does not depend on $dep: $depends"
done
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/quirv ./usr/lib/libquirv.so ./usr/share/man/man1/quirv.1 \
            ./usr/share/bash-completion/completions/quirv ./usr/lib/cmake/Quirv/QuirvConfig.cmake; do
  grep -Eq " $file( -> .*)?\$" <<<"$contents" || fail "the package has no $file"
done
if grep -Eq '_test|bench' <<<"$contents"; then fail "the package holds test or benchmark programs"; fi
# What apt-get would do with it on this system: nothing it depends on is
# missing (a simulation: nothing is installed).
if command -v apt-get >/dev/null 2>&1; then
  apt-get install -s "$deb" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; fail "apt-get cannot install the package"; }
fi
dpkg-deb -x "$deb" "$scratch/root"
loads_from "$scratch/root/usr/bin/quirv" "$scratch/root/usr/lib"
deb_novelties=$(demo_and_run "$scratch/root/usr/bin/quirv" "$scratch/deb.db")
[[ $deb_novelties == "$novelties" ]] || fail "the package's quirv wrote $deb_novelties novelties, not $novelties"
echo "$(basename "$deb"): the demo payroll run from the unpacked package, $deb_novelties novelties"

echo "install: all checks passed"
