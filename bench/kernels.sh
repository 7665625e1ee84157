#!/usr/bin/env bash
# Times each kernel of a folder (name.lsp beside name.py) in Orvalis and in
# Python 3: wall seconds and peak KiB.
# Usage: bench/kernels.sh bench/numbers|bench/lists [path/to/orvalis]
set -euo pipefail
dir=$(cd "$1" && pwd)
orv=${2:-$(dirname "$0")/../build/orvalis}
printf '%-12s %20s %20s\n' kernel orvalis python3
for lsp in "$dir"/*.lsp; do
  name=$(basename "$lsp" .lsp)
  o=$( { /usr/bin/time -f "%e s %M KiB" "$orv" "$lsp" >/dev/null; } 2>&1 | tail -n 1)
  p=$( { /usr/bin/time -f "%e s %M KiB" /usr/bin/python3 "$dir/$name.py" >/dev/null; } 2>&1 | tail -n 1)
  printf '%-12s %20s %20s\n' "$name" "$o" "$p"
done
