#!/usr/bin/env bash
# Builds the optimised interpreter and runs the benchmark programs beside the
# peer interpreters (arguments go to bench/run.py, e.g. --only fib,tak --runs 5).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build-release.sh
exec /usr/bin/python3 bench/run.py --orvalis build-release/orvalis "$@"
