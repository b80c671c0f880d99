#!/usr/bin/env bash
# Installs what is missing, builds in build/ what it starts, and starts the tool.
#   ./run.sh [--hardware | --network] [--sim-args "OPTIONS"] [--cli ARG...]
# By default COM1 is a simulated 7316 (its log: build/sim7316.log).
#   --hardware   no simulator: COMn are this machine's own ports, for a real adapter
#   --network    the simulated 7316 behind a serial server on loopback instead, as
#                COM1 = rfc2217://127.0.0.1:PORT and COM2 = tcp://127.0.0.1:PORT
#   --sim-args "OPTIONS"
#                more options for sim7316 (docs/simulator.md), e.g. a line that hears
#                itself and a stray byte: ./run.sh --sim-args "--echo --stray 00"
#   --cli ARG... runs param7316-cli ARG... on the same ports instead of the window; it
#                needs no display: ./run.sh --cli read --port COM1, ./run.sh --cli --help
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

ports=sim
cli=false
sim_args=()
while (($#)); do
    case $1 in
    --hardware) ports=hardware ;;
    --network) ports=network ;;
    --sim-args)
        (($# > 1)) || unknown_option "$1"
        read -ra sim_args <<<"$2"
        shift
        ;;
    --cli)
        cli=true
        shift
        # run.sh's own choice of ports may follow --cli too; param7316-cli has neither.
        while [[ ${1:-} == --hardware || ${1:-} == --network || ${1:-} == --sim-args ]]; do
            if [[ $1 == --sim-args ]]; then
                (($# > 1)) || unknown_option "$1"
                read -ra sim_args <<<"$2"
                shift 2
                continue
            fi
            ports=${1#--}
            shift
        done
        break
        ;;
    -h | --help) script_usage 0 ;;
    *) unknown_option "$1" ;;
    esac
    shift
done

if [[ $ports == hardware ]] && ((${#sim_args[@]})); then
    echo "run.sh: --sim-args is for the simulated 7316, and --hardware starts none" >&2
    exit 2
fi

programs=(param7316)
$cli && programs=(param7316-cli)
[[ $ports == hardware ]] || programs+=(sim7316)

if ! $cli; then
    # Said before anything is installed or built: without a desktop session Qt can only
    # fail, after the whole build, with a message about reinstalling.
    if [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-} ]]; then
        cat >&2 <<EOT
run.sh: no desktop session here (neither DISPLAY nor WAYLAND_DISPLAY is set), and
param7316 is a window program that needs one (X11 or Wayland). To use it:
  - at this machine's desktop: run ./run.sh in a terminal there;
  - from another machine: log in with "ssh -X $(id -un)@$(hostname)" and run ./run.sh,
    the window then shows on your screen;
  - without any display: "./run.sh --cli ports", "./run.sh --cli read --port COM1"
    (param7316-cli does the window's job from the shell, here against the same
    simulated 7316; "./run.sh --cli --help").
EOT
        exit 1
    fi
    OPTIONAL_WITHOUT="the window runs under X11 (on a Wayland desktop through XWayland)"
    install_missing "${BUILD_PACKAGES[@]}" --if-available qt6-wayland
    if ! installed qt6-wayland && [[ -z ${QT_QPA_PLATFORM:-} ]]; then
        if [[ -z ${DISPLAY:-} ]]; then
            echo "run.sh: this Wayland session has no X11 display (DISPLAY), and without" \
                "qt6-wayland the window needs one; \"sudo apt-get install qt6-wayland\"." >&2
            exit 1
        fi
        # Qt would look for its Wayland plugin first, and warn that it is missing.
        export QT_QPA_PLATFORM=xcb
    fi
else
    install_missing "${BUILD_PACKAGES[@]}"
fi
configure_and_build build -- "${programs[@]}"

run() {
    if $cli; then
        build/bin/param7316-cli "$@"
    else
        build/bin/param7316
    fi
}

if [[ $ports == hardware ]]; then
    echo "run.sh: no simulator; COM1, COM2, ... are this machine's serial ports" \
        "(PARAM7316_COM1=/dev/ttyUSB0 names another device for COM1)" >&2
    run "$@"
    exit
fi

log=build/sim7316.log
arguments=("${sim_args[@]}")
[[ $ports == network ]] && arguments+=(--listen 0)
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
    echo "run.sh: sim7316 ${arguments[*]} did not start; its log ($log):" >&2
    cat "$log" >&2
    exit 1
fi
what="(address 01, 9600,n,8,1)"
((${#sim_args[@]})) && what="(sim7316 ${sim_args[*]})"
if [[ $ports == network ]]; then
    echo "run.sh: a simulated 7316 $what listens on $device: COM1 =" \
        "rfc2217://$device, COM2 = tcp://$device (raw, the device's own speed); its log:" \
        "$log (./run.sh --hardware for a real adapter)" >&2
    export PARAM7316_COM1=rfc2217://$device PARAM7316_COM2=tcp://$device
else
    echo "run.sh: a simulated 7316 $what answers on COM1 = $device;" \
        "its log: $log (./run.sh --hardware for a real adapter)" >&2
    export PARAM7316_COM1=$device
fi
status=0
run "$@" || status=$?
exit "$status"
