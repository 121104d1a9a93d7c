#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target] (20 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
shopt -s nullglob
targets=(build/fuzz/bin/fuzz_*)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets"
  exit 0
fi
corpus_root=build/fuzz/corpus
# Several targets at once: each is single-threaded, and memory bounds how many fit.
parallel=$(( $(nproc) / 2 ))
(( parallel < 1 )) && parallel=1
(( parallel > 6 )) && parallel=6
run_one() {
  local t=$1 name
  name=$(basename "$t")
  mkdir -p "$corpus_root/$name"
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  if "$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
      "$corpus_root/$name" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1; then
    echo "fuzz: $name ok"
  else
    echo "fuzz: $name FAILED (build/fuzz/$name.log)"
    tail -n 40 "build/fuzz/$name.log"
    touch "build/fuzz/$name.failed"
  fi
}
rm -f build/fuzz/*.failed
for t in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= parallel )); do wait -n || true; done
  run_one "$t" &
done
wait
failed=0
for f in build/fuzz/*.failed; do failed=1; done
exit $failed
