#!/usr/bin/env bash
# Sets up what is missing, builds the project under the address and undefined-behaviour sanitizers,
# runs every test, runs the concurrency suites under the thread sanitizer, then runs each fuzz target
# for a short bounded time, and builds the release preset.
# Usage: scripts/test.sh [preset] (asan by default; debug, release, tsan).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-asan}
scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
if [ "$preset" = asan ]; then
  # The concurrency suites again under the thread sanitizer, then each fuzz target briefly.
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan --target tsan_tests
  ctest --preset tsan -L tsan
  scripts/fuzz.sh "${VX_FUZZ_SECONDS:-15}"
  # The main job and the benchmarks build optimised: that build must stay warning-free too.
  cmake --preset release >/dev/null
  cmake --build --preset release
fi
