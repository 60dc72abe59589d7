#!/usr/bin/env bash
# Downloads the Debian source package PACKAGE=VERSION into DIR with
# `apt-get source --download-only`, through a sources list of DIR's own: one
# deb-src entry made from the machine's own apt sources (the entry of the
# release's main suite, with its URIs, component and signing key; the
# security and updates suites serve no sources of their own here). Nothing of
# the machine's apt configuration or state is changed.
#
#   cmake/apt-source.sh DIR PACKAGE VERSION
set -euo pipefail

dir=$1
package=$2
version=$3

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [[ -z $codename ]]; then
  echo "apt-source: /etc/os-release names no release codename" >&2
  exit 1
fi

# The main suite's entry among the machine's sources: deb822 stanzas in
# sources.list.d/*.sources, one-line entries in sources.list and *.list.
entry=
for f in /etc/apt/sources.list.d/*.sources; do
  [[ -f $f ]] || continue
  entry=$(awk -v suite="$codename" '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uris != "") {
        split(uris, u, " ")
        opts = signed != "" ? " [signed-by=" signed "]" : ""
        comp = components != "" ? components : "main"
        split(comp, c, " ")
        printf "deb-src%s %s %s %s\n", opts, u[1], suite, c[1]
        found = 1
        exit
      }
      types = suites = uris = signed = components = ""
    }
    /^[[:space:]]*#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    {
      key = $1; sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
      if (key == "Types") types = $0
      else if (key == "Suites") suites = $0
      else if (key == "URIs") uris = $0
      else if (key == "Signed-By") signed = $0
      else if (key == "Components") components = $0
    }
    END { if (!found) flush() }' "$f")
  [[ -n $entry ]] && break
done
if [[ -z $entry ]]; then
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    entry=$(awk -v suite="$codename" '
      $1 == "deb" {
        i = 2; opts = ""
        if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
        if ($(i + 1) == suite) { printf "deb-src%s %s %s main\n", opts, $i, suite; exit }
      }' "$f")
    [[ -n $entry ]] && break
  done
fi
if [[ -z $entry ]]; then
  echo "apt-source: no deb entry for the suite $codename in the machine's apt sources" >&2
  exit 1
fi

apt_dir="$dir/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
printf '%s\n' "$entry" >"$apt_dir/sources.list"
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=root"
)
mkdir -p "$apt_dir/sources.list.d"
echo "apt-source: $entry"
apt-get "${apt_options[@]}" -qq update
cd "$dir"
apt-get "${apt_options[@]}" -qq source --download-only "$package=$version"
