#!/usr/bin/env bash
# Builds the optimised interpreter and starts the REPL (arguments go to orvalis).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build-release.sh
exec build-release/orvalis "$@"
