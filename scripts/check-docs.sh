#!/usr/bin/env bash
# Checks the documentation:
#   - every relative link of README.md, docs/*.md and bench/*.md resolves:
#     the file or folder exists, and an #anchor names a heading of the file
#     it points to, as GitHub makes anchors from headings;
#   - every command block of the README's quick start runs and succeeds.
#
#   scripts/check-docs.sh [BUILD_DIR]
#
# With BUILD_DIR (a build directory already configured from this tree, such
# as the one .ci/run builds) the quick start's commands run in this tree
# with their build directory `build` replaced by BUILD_DIR and the files
# they make (demo.db) in a temporary folder, so that the build is reused.
# Without it they run exactly as written in a temporary copy of the tree,
# which builds Quirv from scratch. The apt-get part of a command is left
# out when every package it names is installed; otherwise it runs (with
# sudo unless run as root). QUIRV_DOCS_LINKS_ONLY=1 checks the links only.
set -euo pipefail

cd "$(dirname "$0")/.."
exec python3 - "$@" <<'PYTHON'
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unicodedata

root = os.getcwd()
build_dir = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1] else None
failures = []


def markdown_files():
    files = ["README.md"]
    for folder in ("docs", "bench"):
        if os.path.isdir(folder):
            files += sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".md"))
    return files


def prose_lines(text):
    """The lines outside fenced code blocks, with their numbers."""
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        stripped = line.lstrip()
        match = re.match(r"(`{3,}|~{3,})", stripped)
        if match:
            if fence is None:
                fence = match.group(1)
                continue
            closing = stripped.rstrip()
            if closing.startswith(fence) and set(closing) == {fence[0]}:
                fence = None
                continue
        if fence is None:
            yield number, line


def without_code_spans(line):
    return re.sub(r"(`+)(.+?)\1", lambda m: " " * len(m.group(0)), line)


def heading_text(raw):
    """A heading's text as GitHub renders it: code spans' contents, link texts."""
    text = re.sub(r"(`+)\s?(.+?)\s?\1", lambda m: m.group(2), raw)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"<[^>]+>", "", text)
    return text.strip()


def slug(text):
    """GitHub's anchor of a heading: lower case, punctuation dropped, spaces as hyphens."""
    kept = []
    for ch in text.lower():
        category = unicodedata.category(ch)
        if ch in " -" or category[0] in "LMN" or category == "Pc":
            kept.append(ch)
    return "".join(kept).replace(" ", "-")


anchor_cache = {}


def anchors(path):
    if path not in anchor_cache:
        seen = {}
        result = set()
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for _, line in prose_lines(text):
            match = re.match(r" {0,3}(#{1,6})\s+(.*?)\s*#*\s*$", line)
            if not match:
                continue
            base = slug(heading_text(match.group(2)))
            count = seen.get(base, 0)
            seen[base] = count + 1
            result.add(base if count == 0 else f"{base}-{count}")
        anchor_cache[path] = result
    return anchor_cache[path]


def check_links():
    link = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
    count = 0
    for md in markdown_files():
        with open(md, encoding="utf-8") as f:
            text = f.read()
        for number, line in prose_lines(text):
            for match in link.finditer(without_code_spans(line)):
                target = match.group(1)
                if re.match(r"[a-zA-Z][a-zA-Z0-9+.-]*:", target):
                    continue  # http:, https:, mailto:
                count += 1
                path, _, anchor = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(md), path)) if path else md
                where = f"{md}:{number}: {target}"
                if not os.path.exists(resolved):
                    failures.append(f"{where}: no such file {resolved}")
                    continue
                if anchor:
                    if os.path.isdir(resolved):
                        resolved = os.path.join(resolved, "README.md")
                    if not resolved.endswith(".md") or not os.path.isfile(resolved):
                        failures.append(f"{where}: an anchor into {resolved}, which has no headings")
                    elif anchor not in anchors(resolved):
                        failures.append(f"{where}: {resolved} has no heading with the anchor #{anchor}")
    print(f"scripts/check-docs.sh: {count} relative links checked", flush=True)


def quick_start_blocks():
    with open("README.md", encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^## Quick start\n(.*?)(?=^## )", text, re.S | re.M)
    if not section:
        failures.append("README.md: no section '## Quick start'")
        return []
    return [b.strip() for b in re.findall(r"^```(?:sh|bash|console)\n(.*?)^```", section.group(1), re.S | re.M)]


def installed(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return result.returncode == 0 and "install ok installed" in result.stdout


def run_block(block, workdir, scratch):
    parts = [p.strip() for p in re.split(r"\s&&\s", block.replace("\\\n", " "))]
    apt = []
    while parts and re.match(r"(sudo\s+)?apt-get\s", parts[0]):
        apt.append(parts.pop(0))
    packages = []
    for part in apt:
        words = shlex.split(part)
        if "install" in words:
            packages += [w for w in words[words.index("install") + 1:] if not w.startswith("-")]
    missing = [p for p in packages if not installed(p)]
    if missing:
        print(f"scripts/check-docs.sh: packages missing ({' '.join(missing)}): running the apt-get part")
        steps = apt if os.geteuid() != 0 else [re.sub(r"^sudo\s+", "", a) for a in apt]
        parts = steps + parts
    command = " && ".join(parts)
    if build_dir:
        command = re.sub(r"(?<![\w./-])build(?=/|\s|$)", shlex.quote(build_dir), command)
        command = re.sub(r"(?<![\w./-])demo\.db(?![\w.-])", shlex.quote(os.path.join(scratch, "demo.db")), command)
    print(f"scripts/check-docs.sh: running in {workdir}:\n  {command}", flush=True)
    result = subprocess.run(["bash", "-c", "set -eo pipefail; " + command], cwd=workdir,
                            stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        failures.append(f"README.md quick start: exit status {result.returncode}: {block}")


def copy_tree(destination):
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if listed.returncode == 0:
        names = [n for n in listed.stdout.decode().split("\0") if n and os.path.exists(n)]
        for name in names:
            target = os.path.join(destination, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(name, target)
    else:
        shutil.copytree(".", destination, dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("build*", "*.db", ".git"))


check_links()
if os.environ.get("QUIRV_DOCS_LINKS_ONLY") != "1":
    blocks = quick_start_blocks()
    if not blocks and not failures:
        failures.append("README.md: the quick start holds no command block")
    with tempfile.TemporaryDirectory(prefix="quirv-docs.") as scratch:
        # Open to other users, as a checkout is: some tests run quirv as
        # another user (nobody) from the build directory.
        os.chmod(scratch, 0o755)
        if build_dir:
            workdir = root
        else:
            workdir = os.path.join(scratch, "tree")
            copy_tree(workdir)
        for block in blocks:
            run_block(block, workdir, scratch)

for failure in failures:
    print(f"scripts/check-docs.sh: {failure}", file=sys.stderr)
if failures:
    sys.exit(1)
if os.environ.get("QUIRV_DOCS_LINKS_ONLY") == "1":
    print("scripts/check-docs.sh: the documentation's links resolve")
else:
    print("scripts/check-docs.sh: the documentation's links resolve and its quick start runs")
PYTHON
