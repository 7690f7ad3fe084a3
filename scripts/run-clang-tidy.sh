#!/usr/bin/env bash
# Gate: clang-tidy (.clang-tidy) over the project's own sources, in parallel, using the compile
# database of a configured build.
#
# Usage: scripts/run-clang-tidy.sh [BUILD_DIR] [--changed BASE]
#   BUILD_DIR  a configured build with compile_commands.json (default: build/default); its generated
#              headers must exist, so build it first.
#   --changed  check only the sources changed since git revision BASE, less those only renamed or
#              only laid out anew (a header changed: one source that includes it).
# Environment: QUORV_TIDY_JOBS (default: nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
build=build/default
base=
while [ $# -gt 0 ]; do
  case "$1" in
    --changed) base=$2; shift 2 ;;
    *) build=$1; shift ;;
  esac
done
db="$build/compile_commands.json"
if [ ! -f "$db" ]; then
  echo "clang-tidy gate FAILED: no $db (configure and build the preset first)" >&2
  exit 1
fi
runner=$(command -v run-clang-tidy || command -v run-clang-tidy-14 || true)
if [ -z "$runner" ]; then
  echo "clang-tidy gate FAILED: run-clang-tidy is not installed (Debian package clang-tidy)" >&2
  exit 1
fi

# Test programs compile their files in batches (one generated file that includes them): the
# database names the batch, so each file of a batch gets the batch's command in a database of our
# own, and the project's sources are read from that one. The precompiled header that GCC includes
# first (cmake/QuorvPch.cmake) is left out: clang cannot read GCC's, and each file is checked with
# the includes it has itself. So is GCC's garbage collection setting (--param=ggc-...), which clang
# would report as an unused argument.
tidy_db=$(mktemp -d)
trap 'rm -rf "$tidy_db"' EXIT
mapfile -t sources < <(python3 - "$db" "$ROOT" "$tidy_db/compile_commands.json" <<'PY'
import json, re, sys
db, root, out = sys.argv[1], sys.argv[2], sys.argv[3]
entries = []
pch = re.compile(r" -Winvalid-pch| -include \S*/cmake_pch\.hxx| --param=ggc-\S+")
for entry in json.load(open(db)):
    entry["command"] = pch.sub("", entry["command"])
    f = entry["file"]
    if "/Unity/unity_" in f:
        for member in re.findall(r'^#include "([^"]+)"', open(f).read(), re.M):
            copy = dict(entry, file=member)
            copy["command"] = entry["command"].replace(" -c " + f, " -c " + member)
            entries.append(copy)
    else:
        entries.append(entry)
json.dump(entries, open(out, "w"))
seen = set()
for entry in entries:
    f = entry["file"]
    if f.startswith(root + "/") and f.split(root + "/", 1)[1].split("/", 1)[0] in ("src", "tests", "bench"):
        if f not in seen:
            seen.add(f)
            print(f)
PY
)
if [ -n "$base" ]; then
  # A file only renamed, or only laid out anew (the same tokens and comments, and no NOLINT
  # whose line a new layout could move), reads to clang-tidy as it did: it is left out.
  mapfile -t changed < <(python3 - "$base" <<'PY'
import os, re, subprocess, sys, tempfile
base = sys.argv[1]
listed = subprocess.run(["git", "diff", "--name-status", "-M", base, "--", "src", "tests", "bench"],
                        capture_output=True, text=True, check=True).stdout
source = re.compile(r"\.(cpp|hpp|h)$")
def tokens(text, suffix):
    """The file's raw tokens (clang's lexer, no preprocessing) without the white space between
    them, or None when they cannot be had."""
    with tempfile.NamedTemporaryFile("w", suffix=suffix) as f:
        f.write(text)
        f.flush()
        try:
            done = subprocess.run(["clang++-14", "-fsyntax-only", "-Xclang", "-dump-raw-tokens", "-x", "c++", f.name],
                                  capture_output=True, text=True, timeout=60)
        except (OSError, subprocess.TimeoutExpired):
            return None
    if done.returncode != 0:
        return None
    found = []
    for entry in re.split(r"\tLoc=<[^>]*>\n", done.stderr):
        kind, _, rest = entry.partition(" ")
        if kind and kind != "unknown":
            found.append((kind, rest.rsplit("'", 1)[0]))
    return found
# The files' texts at the base, read through one git process.
reader = subprocess.Popen(["git", "cat-file", "--batch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
def at_base(path):
    reader.stdin.write(f"{base}:{path}\n".encode())
    reader.stdin.flush()
    header = reader.stdout.readline().split()
    if len(header) != 3:
        return None
    text = reader.stdout.read(int(header[2]))
    reader.stdout.read(1)
    return text.decode(errors="replace")
def unchanged_for_tidy(old, new):
    before = at_base(old)
    try:
        after = open(new, errors="replace").read()
    except OSError:
        return False
    if before is None:
        return False
    if before == after:
        return True
    if "NOLINT" in before or "NOLINT" in after:
        return False
    # Texts that differ past their white space cannot have the same tokens: only the rest is lexed.
    if re.sub(r"\s+", "", before) != re.sub(r"\s+", "", after):
        return False
    suffix = os.path.splitext(new)[1]
    old_tokens = tokens(before, suffix)
    return old_tokens is not None and old_tokens == tokens(after, suffix)
for line in listed.splitlines():
    fields = line.split("\t")
    status, path = fields[0], fields[-1]
    if not source.search(path):
        continue
    if status[0] in "RM" and os.path.isfile(path) and unchanged_for_tidy(fields[1], path):
        continue
    print(path)
PY
)
  dirs=()
  for c in "${changed[@]}"; do
    case "$c" in *.hpp|*.h) dirs+=("$ROOT/$(dirname "$c")/") ;; esac
  done
  picked=()
  within=()
  for s in "${sources[@]}"; do
    for c in "${changed[@]}"; do [ "$s" = "$ROOT/$c" ] && { picked+=("$s"); continue 2; }; done
    for d in "${dirs[@]}"; do [[ "$s" == "$d"* ]] && { within+=("$s"); continue 2; }; done
  done
  # A changed header is checked through one source that includes it (directly or through other
  # headers, resolved as its compile command does): clang-tidy reports what it finds in a project
  # header from any source that reads it. A changed source that includes it is that one; else one
  # of its folder's sources that include it, its own .cpp first. A file that does not include a
  # changed header reads as before, and neither does one whose own text is unchanged.
  if [ ${#within[@]} -gt 0 ]; then
    mapfile -t reached < <(python3 - "$tidy_db/compile_commands.json" "$ROOT" "${changed[@]}" -- "${picked[@]}" -- "${within[@]}" <<'PY'
import json, os, re, shlex, sys
db, root = sys.argv[1], sys.argv[2]
rest = sys.argv[3:]
first = rest.index("--")
second = rest.index("--", first + 1)
headers = {os.path.realpath(os.path.join(root, c)) for c in rest[:first] if c.endswith((".hpp", ".h"))}
changed_sources = rest[first + 1 : second]
candidates = rest[second + 1 :]
flags = {}
for entry in json.load(open(db)):
    flags[entry["file"]] = [a[2:] for a in shlex.split(entry["command"]) if a.startswith("-I") and len(a) > 2]
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
named = {}  # a file's quoted includes, read once for every source that reaches it
def includes_of(path):
    if path not in named:
        try:
            named[path] = include.findall(open(path, errors="replace").read())
        except OSError:
            named[path] = []
    return named[path]
def reached(source):
    """The changed headers that `source` reads, directly or through other headers."""
    found, seen, todo = set(), set(), [os.path.realpath(source)]
    dirs = flags.get(source, [])
    while todo:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        if path in headers:
            found.add(path)
        for name in includes_of(path):
            for d in [os.path.dirname(path)] + dirs:
                hit = os.path.realpath(os.path.join(d, name))
                if os.path.isfile(hit):
                    todo.append(hit)
                    break
    return found
covered = set()
for source in changed_sources:
    covered |= reached(source)
reach = {source: reached(source) for source in candidates}
for header in sorted(headers):
    if header in covered:
        continue
    stem = os.path.splitext(os.path.basename(header))[0]
    folder = os.path.dirname(header) + "/"
    includers = [s for s in candidates if os.path.realpath(s).startswith(folder) and header in reach[s]]
    if not includers:
        continue
    includers.sort(key=lambda s: (os.path.splitext(os.path.basename(s))[0] != stem, s))
    chosen = includers[0]
    print(chosen)
    covered |= reach[chosen]
PY
)
    picked+=("${reached[@]}")
  fi
  sources=("${picked[@]}")
fi
if [ ${#sources[@]} -eq 0 ]; then
  echo "clang-tidy gate: no project sources to check"
  exit 0
fi

jobs=${QUORV_TIDY_JOBS:-$(nproc)}
log=$tidy_db/tidy.log
start=$(date +%s)
# Each file is given as an anchored regex (run-clang-tidy matches its arguments as patterns).
patterns=()
for s in "${sources[@]}"; do patterns+=("^$(printf '%s' "$s" | sed 's/[.[\*^$+?(){}|]/\\&/g')\$"); done
# clang-tidy's memory in transparent huge pages, as the build's compilers have it
# (cmake/QuorvHugePages.cmake): about a tenth less processor time a file.
huge_pages=()
if [ -f "$build/quorv-huge-pages.so" ]; then
  huge_pages=(env "LD_PRELOAD=$(cd "$build" && pwd)/quorv-huge-pages.so${LD_PRELOAD:+:$LD_PRELOAD}"
    "GLIBC_TUNABLES=glibc.malloc.hugetlb=1${GLIBC_TUNABLES:+:$GLIBC_TUNABLES}")
fi
rc=0
"${huge_pages[@]}" "$runner" -quiet -j "$jobs" -p "$tidy_db" -extra-arg=-fno-diagnostics-color \
  -extra-arg=-Wno-unknown-warning-option "${patterns[@]}" >"$log" 2>&1 || rc=$?
elapsed=$(( $(date +%s) - start ))
# run-clang-tidy colours its output whatever the terminal; findings are read without the colours.
# GCC is the compiler of record (its build runs with -Werror): code that clang 14's front end cannot
# parse (std::source_location, lambdas capturing structured bindings) is noted, not a finding.
sed -i 's/\x1b\[[0-9;]*m//g' "$log"
findings=$(grep -E ': (warning|error): .*\[[a-z]' "$log" | grep -v '\[clang-diagnostic-error' | sort -u || true)
unparsed=$(grep -E ': error: .*\[clang-diagnostic-error' "$log" | cut -d: -f1 | sort -u | sed 's#^'"$ROOT"'/##' | tr '\n' ' ' || true)
[ -z "$unparsed" ] || echo "note: clang-tidy 14 cannot parse parts of: $unparsed(checked by GCC only)"
if [ -n "$findings" ]; then
  echo "clang-tidy gate FAILED (${#sources[@]} files, ${elapsed} s): findings below" >&2
  printf '%s\n' "$findings" | sed 's#^'"$ROOT"'/##' >&2
  echo "Fix them, or NOLINT a deliberate case with its reason (see .clang-tidy)." >&2
  exit 1
fi
if [ "$rc" -ne 0 ] && [ -z "$unparsed" ]; then
  echo "clang-tidy gate FAILED: run-clang-tidy exited with $rc" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
echo "clang-tidy gate passed (${#sources[@]} files, ${elapsed} s on $jobs jobs)"
