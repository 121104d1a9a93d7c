#!/usr/bin/env bash
# The main job. Until the print road is built: set up, build, and lay out a fresh simulated machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
out=${1:-$PWD/out/machine}
rm -rf "$out"
python3 - "$out" <<'PY' 2>/dev/null || mkdir -p "$out"
PY
echo "$out"
