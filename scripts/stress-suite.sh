#!/usr/bin/env bash
# The suite beside itself and under load, as a mutation run, CI on two cores and a second
# checkout run it: COPIES build trees of this checkout (build-stress-1 …), whose ctest
# runs all start at once, each test repeated until it fails, at most REPEAT times; first
# with nothing else beside them ("beside"), then with a busy loop on every core ("busy").
# Prints per copy and condition what failed, and the failures' lines; exits 1 on any.
#   scripts/stress-suite.sh [--copies N] [--repeat N] [--jobs N] [--minutes M]
#                           [--only beside|busy] [-R REGEX]
#   --copies N   build trees and ctest runs at once (default 3)
#   --repeat N   runs of each test at most, until it fails (default 3)
#   --jobs N     tests at once in each copy (default: the cores, as ./test.sh)
#   --minutes M  each copy's limit in each condition: a ctest run still going then is
#                stopped with its tests and counts as failed (default 30)
#   --only C     the one condition C
#   -R REGEX     only the tests whose names match, as ctest -R
# Runs as root or as a normal user (root opens what a user may not: run it as both).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

copies=3 repeat=3 jobs=$(nproc) minutes=30 conditions=(beside busy) filter=()
number() {
    [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || {
        echo "${0##*/}: $1 takes a number from 1 up, not \"${2:-}\"" >&2
        script_usage 2
    }
}
while (($#)); do
    case $1 in
    --copies) number "$1" "${2:-}" && copies=$2 && shift ;;
    --repeat) number "$1" "${2:-}" && repeat=$2 && shift ;;
    --jobs) number "$1" "${2:-}" && jobs=$2 && shift ;;
    --minutes) number "$1" "${2:-}" && minutes=$2 && shift ;;
    --only)
        [[ ${2:-} == beside || ${2:-} == busy ]] || unknown_option "$1 ${2:-}"
        conditions=("$2")
        shift
        ;;
    -R)
        [[ -n ${2:-} ]] || unknown_option "$1"
        filter=(-R "$2")
        shift
        ;;
    -h | --help) script_usage 0 ;;
    *) unknown_option "$1" ;;
    esac
    shift
done

# What ./test.sh installs for its tests.
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

# The ctest runs, each in a session of its own (setsid), and the busy loops: whatever
# ends this script ends them with it, tests and their servers included.
sessions=() busy=()
# Ends what is left of a run's process group: tests and their servers may outlive ctest
# while they clean up; whatever is still there after 10 s is killed.
end_group() {
    local tries
    kill -TERM -- "-$1" 2>/dev/null || return 0
    for ((tries = 0; tries < 50; tries++)); do
        kill -0 -- "-$1" 2>/dev/null || return 0
        sleep 0.2
    done
    kill -KILL -- "-$1" 2>/dev/null || true
}
stop_all() {
    local pid
    for pid in "${sessions[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
    for pid in "${sessions[@]}"; do end_group "$pid"; done
    for pid in "${busy[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    sessions=() busy=()
}
trap 'stop_all' EXIT
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM

# One build tree per copy, as a second checkout has its own: the programs' and the
# simulator's paths compiled into the tests are each copy's own.
for ((copy = 1; copy <= copies; copy++)); do
    PARAM7316_STRESS_COPY=$copy configure_and_build stress
done

load() { cut -d' ' -f1-3 /proc/loadavg; }
failed=0
for condition in "${conditions[@]}"; do
    if [[ $condition == busy ]]; then
        for ((core = 0; core < $(nproc); core++)); do
            bash -c 'while :; do :; done' &
            busy+=($!)
        done
    fi
    echo "stress: $condition: $copies copies at once, each test up to $repeat times, -j$jobs," \
        "${#busy[@]} busy loops, load average $(load)"
    start=$SECONDS
    # timeout signals its whole process group, which setsid made the run's own: ctest, its
    # tests and what they started. (ctest's --stop-time spares a test already running.)
    # The test machine's suite is left out, as ./test.sh leaves it out: it needs the
    # machine that ./test.sh --vm makes.
    for ((copy = 1; copy <= copies; copy++)); do
        PARAM7316_STRESS_COPY=$copy setsid timeout --kill-after=10 "${minutes}m" ctest --preset stress -j"$jobs" -LE vm \
            --repeat until-fail:"$repeat" "${filter[@]}" >"build-stress-$copy/stress-$condition.log" 2>&1 &
        sessions+=($!)
    done
    ended=()
    for pid in "${sessions[@]}"; do
        status=0
        wait "$pid" || status=$?
        ended+=("$status")
        end_group "$pid"
    done
    sessions=()
    echo "stress: $condition took $((SECONDS - start)) s, load average $(load)"
    for ((copy = 1; copy <= copies; copy++)); do
        log=build-stress-$copy/stress-$condition.log
        if ((ended[copy - 1] == 124 || ended[copy - 1] == 137)); then
            summary="stopped at the $minutes-minute limit"
        else
            summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no result: ctest ended with status ${ended[copy - 1]}")
        fi
        echo "  copy $copy: $summary"
        if [[ $summary != "100% tests passed"* ]]; then
            failed=1
            # ctest's list of the failed tests, then Qt Test's lines of each failure.
            sed -n '/^The following tests FAILED:/,/^Errors while running/p' "$log" | sed 's/^/    /'
            awk '/^(FAIL!|XPASS|QFATAL)/ { shown = 1; print "    " $0; next }
                shown && /^   / { print "    " $0; next } { shown = 0 }' "$log"
            echo "    all of its output: $log"
        fi
    done
    for pid in "${busy[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    wait "${busy[@]}" 2>/dev/null || true
    busy=()
done
((failed == 0)) || exit 1
echo "stress: every copy passed in every condition"
