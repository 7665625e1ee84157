#!/usr/bin/env bash
# Times each list and string kernel in Orvalis and in Python 3 (wall seconds, peak KiB).
# Usage: bench/numbers/run.sh [path/to/orvalis]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
orv=${1:-$here/../../build/orvalis}
printf '%-10s %18s %18s\n' kernel orvalis python3
for f in sort1m sortfn200k append1m intersect findall1mb nthwalk; do
  o=$( { /usr/bin/time -f "%e s %M KiB" "$orv" "$here/$f.lsp" >/dev/null; } 2>&1 | tail -n 1)
  p=$( { /usr/bin/time -f "%e s %M KiB" /usr/bin/python3 "$here/$f.py" >/dev/null; } 2>&1 | tail -n 1)
  printf '%-10s %18s %18s\n' "$f" "$o" "$p"
done
