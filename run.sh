#!/usr/bin/env bash
# Installs what is missing, builds in build/ and starts the tool. By default COM1 is a
# simulated 7316 (its log: build/sim7316.log); --hardware starts the tool alone.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

install_missing "${BUILD_PACKAGES[@]}"
configure_and_build build

if [[ ${1:-} == --hardware ]]; then
    exec build/app/param7316
fi

log=build/sim7316.log
build/tools/sim7316/sim7316 >"$log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
device=
for _ in $(seq 50); do
    device=$(sed -n 's/^device: //p' "$log" | head -n 1)
    [[ -n $device ]] && break
    sleep 0.1
done
if [[ -z $device ]]; then
    echo "sim7316 did not start; see $log" >&2
    exit 1
fi
echo "A simulated 7316 (address 01, 9600,n,8,1) answers on COM1 = $device; its log: $log"
PARAM7316_COM1=$device build/app/param7316
