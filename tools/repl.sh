#!/usr/bin/env bash
# Builds the release binary and starts the REPL (arguments go to orvalis).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build orvalis >/dev/null
exec build/orvalis "$@"
