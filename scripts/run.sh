#!/usr/bin/env bash
# The main job: the road of one print job. It sets up what is missing, builds the release preset,
# lays out a fresh simulated machine with the package's printer on it (as the installer leaves it),
# starts the printer simulator, prints the project's sample document (data/road) from an application
# of the machine through vx7200ui.dll's settings, vx7200dr.dll, the spooler, vx7200lm.dll and the
# port, and leaves in one output folder the printed sheets as PNG images, the simulator's record of
# the job and the status data file when a status monitor wrote one. The folder is the last line.
#
# Usage: scripts/run.sh [OUTPUT_FOLDER] [options]      (out/ by default)
#   --copies N  --collate  --reverse  --manual-duplex  --quality 1200  --pages-per-sheet 2|4|9
#   --poster  --watermark    the document's settings
#   --usb                    print over the simulated USB port (else raw TCP on a loopback address)
#   --paper-out              the printer runs out of paper after the first page and is ready again
#                            after the second
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
out=$top/out
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  out=$(realpath -m "$1")
  shift
fi
print_args=()
usb=0
events=()
while [ $# -gt 0 ]; do
  case "$1" in
    --copies|--quality|--pages-per-sheet) print_args+=("$1" "$2"); shift 2 ;;
    --collate|--reverse|--manual-duplex|--poster|--watermark) print_args+=("$1"); shift ;;
    --usb) usb=1; shift ;;
    --paper-out) events+=(--event "page 1 paper-out" --event "page 2 ready"); shift ;;
    *) echo "run.sh: unknown option $1" >&2; exit 1 ;;
  esac
done

scripts/setup.sh
cmake --preset release >/dev/null
# The install media and the tools of the road; the tests are the test command's.
cmake --build --preset release --target vx_package vxroad vxmachine printersim spoolsv vxexplorer
bin=$top/build/release/bin

rm -rf "$out"
mkdir -p "$out"
machine=$out/machine
"$bin/vxmachine" create "$machine" >/dev/null

# The printer first: a USB printer is present only while the simulator serves its socket.
if [ $usb = 1 ]; then
  sim_args=(--machine "$machine" --usb USB001 --no-tcp)
else
  sim_args=(--tcp 127.0.0.1:0)
fi
timeout 600 "$bin/printersim" "${sim_args[@]}" "${events[@]}" --out "$out/printed" --jobs 1 >"$out/printersim.log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^listening' "$out/printersim.log" && break
  sleep 0.1
done
if [ $usb = 1 ]; then
  port_args=(--usb 1)
else
  port=$(sed -n 's/^listening tcp 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out/printersim.log")
  port_args=(--tcp "127.0.0.1:$port")
fi

"$bin/vxroad" --machine "$machine" setup --package "$top/build/release/package" "${port_args[@]}"
"$bin/vxroad" --machine "$machine" print --data "$top/data/road" "${print_args[@]}"
# The simulator ends after the one job: the spooler has sent it and the printer has read it; then
# the language monitor ends the job and its status monitor.
wait $sim
trap - EXIT
"$bin/vxroad" --machine "$machine" wait || true
"$bin/vxroad" --machine "$machine" logoff || true
cat "$out/printersim.log"

mkdir -p "$out/sheets"
cp "$out"/printed/job-0001/page-*.png "$out/sheets/"
cp "$out/printed/job-0001/job.json" "$out/job.json"
status=$(find "$machine" -name vx7200sm.dat -print -quit)
[ -n "$status" ] && cp "$status" "$out/vx7200sm.dat"
echo "$out"
