#!/usr/bin/env bash
# Builds the optimised interpreter, build-release/orvalis: a release build
# trained on the benchmark programs and rebuilt with that profile (GCC
# profile-guided optimisation). The first run builds twice; later runs
# rebuild what changed against the kept profile. ORV_RETRAIN=1 trains anew.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
dir=build-release
profile="$PWD/$dir/pgo-profile"
build() {
  ninja -C "$dir" orvalis >"$dir/ninja.log" || { [[ "${1:-}" == try ]] && return 1; cat "$dir/ninja.log"; exit 1; }
}
configure() {
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BENCH=OFF \
    -DORV_PGO="$1" -DORV_PGO_DIR="$profile" >/dev/null
}
train() {
  rm -rf "$profile"
  configure generate
  build
  # Training: every benchmark program at a small size.
  for size in "fib 24" "tak 18" "loop 2000000" "strjoin 200000" "sort 200000" \
              "hash 60000" "regex 60000" "fact 3000" "methods 200000" \
              "closures 200000" "text 40000"; do
    set -- $size
    "$dir/orvalis" "bench/programs/$1.lsp" "$2" >/dev/null
  done
  touch "$profile/.trained"
}
if [[ ! -f "$profile/.trained" || "${ORV_RETRAIN:-0}" == 1 ]]; then train; fi
configure use
# Code changed since training can leave the kept profile unusable: train anew.
if ! build try; then
  echo "the kept profile no longer fits the code: training again" >&2
  train
  configure use
  build
fi
