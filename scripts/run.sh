#!/usr/bin/env bash
# The main job. Until the print road is built it sets up what is missing, builds the release
# preset and lays out a fresh simulated machine with the staged install media copied onto its
# drive C:, then names the machine's folder on its last line.
# Usage: scripts/run.sh [OUTPUT_FOLDER] (out/ by default)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-$PWD/out}
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
machine="$out/machine"
rm -rf "$machine"
mkdir -p "$out"
build/release/bin/vxmachine create "$machine"
cp -r build/release/package "$machine/drive_c/Setup"
build/release/bin/vxmachine --machine "$machine" ls 'C:\Setup'
echo "$machine"
