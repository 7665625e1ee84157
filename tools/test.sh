#!/usr/bin/env bash
# Builds the normal and the sanitizer configuration and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc)
# setup.sh installed every reference tool the tests compare against: a
# missing one is a failure here, not a skip.
export ORV_REQUIRE_TOOLS=1

# The GoogleTest binary once in one process, in shuffled order: tests must not
# depend on each other. The seed is printed so a failing order can be repeated.
shuffled() {
  local seed=${ORV_TEST_SEED:-$((RANDOM % 99999 + 1))}
  echo "$1 in one process, shuffled: --gtest_shuffle --gtest_random_seed=$seed"
  "$1" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1
}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 600
shuffled build/tests/orvalis_tests
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON >/dev/null
ninja -C build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 900
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  shuffled build-asan/tests/orvalis_tests

# The optimised interpreter the REPL command builds (profile-guided, trained
# on the benchmark programs) builds and runs.
tools/build-release.sh
test "$(build-release/orvalis -e '(+ 1 2)')" = 3

# Short bounded fuzz runs of the readers of outside input (clang's libFuzzer).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_FUZZ=ON >/dev/null
ninja -C build-fuzz -j"$jobs"
for target in build-fuzz/*_fuzz; do
  corpus=$(mktemp -d)
  echo "fuzzing $(basename "$target") for ${ORV_FUZZ_SECONDS:-20} s"
  if ! ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="${ORV_FUZZ_SECONDS:-20}" -max_len=2048 \
      -rss_limit_mb=2048 -malloc_limit_mb=1024 -artifact_prefix=build-fuzz/ "$corpus" >build-fuzz/fuzz.log 2>&1; then
    tail -n 40 build-fuzz/fuzz.log
    echo "fuzz target $target failed"
    exit 1
  fi
  grep -E "^Done" build-fuzz/fuzz.log || true
  rm -rf "$corpus"
done
