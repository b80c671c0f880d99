#!/usr/bin/env bash
# Installs what is missing, builds in build/ what it starts, and starts the tool. By
# default COM1 is a simulated 7316 (its log: build/sim7316.log); --hardware starts the
# tool alone; --network puts the simulated 7316 behind a serial server on loopback
# instead, as COM1 = rfc2217://127.0.0.1:PORT and COM2 = tcp://127.0.0.1:PORT;
# --cli ARGS... runs param7316-cli, which needs no display.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

if [[ ${1:-} == --cli ]]; then
    shift
    install_missing "${BUILD_PACKAGES[@]}"
    configure_and_build build -- param7316-cli >/dev/null
    exec build/bin/param7316-cli "$@"
fi

# Said before anything is installed or built: without a desktop session Qt can only
# fail, after the whole build, with a message about reinstalling.
if [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-} ]]; then
    cat >&2 <<EOF
run.sh: no desktop session here (neither DISPLAY nor WAYLAND_DISPLAY is set), and
param7316 is a window program that needs one (X11 or Wayland). To use it:
  - at this machine's desktop: run ./run.sh in a terminal there;
  - from another machine: log in with "ssh -X $(id -un)@$(hostname)" and run ./run.sh,
    the window then shows on your screen;
  - without any display: "./run.sh --cli ports", "./run.sh --cli read --port COM1"
    (param7316-cli does the window's job from the shell; "./run.sh --cli --help").
EOF
    exit 1
fi

install_missing "${BUILD_PACKAGES[@]}" --if-available qt6-wayland
if [[ ${1:-} == --hardware ]]; then
    configure_and_build build -- param7316
    exec build/bin/param7316
fi
configure_and_build build -- param7316 sim7316

log=build/sim7316.log
arguments=()
[[ ${1:-} == --network ]] && arguments=(--listen 0)
build/bin/sim7316 "${arguments[@]}" >"$log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
device=
for _ in $(seq 50); do
    device=$(sed -n 's/^\(device\|listening\): //p' "$log" | head -n 1)
    [[ -n $device ]] && break
    sleep 0.1
done
if [[ -z $device ]]; then
    echo "sim7316 did not start; see $log" >&2
    exit 1
fi
if [[ ${1:-} == --network ]]; then
    echo "A simulated 7316 (address 01, 9600,n,8,1) listens on $device: COM1 = rfc2217://$device," \
        "COM2 = tcp://$device (raw, the device's own speed); its log: $log"
    PARAM7316_COM1=rfc2217://$device PARAM7316_COM2=tcp://$device build/bin/param7316
    exit 0
fi
echo "A simulated 7316 (address 01, 9600,n,8,1) answers on COM1 = $device; its log: $log"
PARAM7316_COM1=$device build/bin/param7316
