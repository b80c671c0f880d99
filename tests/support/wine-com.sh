#!/usr/bin/env bash
# Runs a Windows test program under Wine (WINEPREFIX set) with simulated devices behind
# COM ports, each a sim7316 on its own pseudo-terminal that Wine's
# dosdevices/comN symlink points to, and the null-modem library preloaded so that
# Wine hears what the pseudo-terminals receive:
#
#   COM5  a device at address 01, 9600 baud (reads)
#   COM6  a device at address 01, 9600 baud (the CLI sets it)
#   COM7  a device at address 01, 9600 baud (the window sets it)
#   COM8  one factory-fresh device to commission
#   COM9  a silent device
#   and a silent device behind rfc2217:// on loopback.
#
# The program learns them from PARAM7316_TEST_* variables.
#
#   tests/support/wine-com.sh SIM7316 NULLMODEM.so WINE-RUN PROGRAM [ARG...]
set -euo pipefail
sim=${1:?usage: wine-com.sh SIM7316 NULLMODEM.so WINE-RUN PROGRAM [ARG...]}
nullmodem=${2:?}
runner=${3:?}
shift 3
: "${WINEPREFIX:?wine-com.sh needs WINEPREFIX}"

logs=$(mktemp -d)
pids=()
links=()
finish() {
    ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null
    ((${#links[@]})) && rm -f "${links[@]}"
    rm -rf "$logs"
}
trap finish EXIT

# Starts a simulator and prints the first line it logs: its device, or where it listens.
start() {
    local log=$logs/sim${#pids[@]}.log line
    "$sim" "$@" >"$log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        line=$(head -n 1 "$log")
        [[ -n $line ]] && { echo "${line#*: }"; return 0; }
        sleep 0.05
    done
    echo "wine-com: sim7316 $* printed nothing" >&2
    return 1
}
behind() {
    local port=$1 link
    shift
    link=$WINEPREFIX/dosdevices/${port,,}
    ln -sfn "$(start "$@")" "$link"
    links+=("$link")
}

behind COM5
behind COM6
behind COM7
behind COM8 --devices 1 --swap-ms 300
behind COM9 --silent
silent_net=$(start --listen 0 --silent)

export PARAM7316_TEST_READ_COM=COM5 PARAM7316_TEST_CLI_SET_COM=COM6 PARAM7316_TEST_WINDOW_SET_COM=COM7
export PARAM7316_TEST_COMMISSION_COM=COM8
export PARAM7316_TEST_SILENT_COM=COM9 PARAM7316_TEST_SILENT_NET=rfc2217://$silent_net
LD_PRELOAD=$nullmodem "$runner" "$@"
