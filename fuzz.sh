#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for SECONDS
# (default 60), all at once. tests/fuzz/seeds/ holds the seeds and every input that
# once found a fault.
#   ./fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
seconds=60
case $# in
0) ;;
1)
    case $1 in
    -h | --help) script_usage 0 ;;
    *[!0-9]* | '' | 0) unknown_option "$1" ;;
    *) seconds=$1 ;;
    esac
    ;;
*) unknown_option "$2" ;;
esac

# The distribution's default clang, and the sanitizer and libFuzzer runtimes of its version.
install_missing "${BUILD_PACKAGES[@]}" clang
install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
configure_and_build fuzz

pids=()
for name in reception checkchar linesettings requestparser telnet; do
    corpus=build-fuzz/corpus/$name
    mkdir -p "$corpus" "build-fuzz/findings/$name"
    (
        build-fuzz/bin/fuzz_$name -max_total_time="$seconds" -max_len=4096 \
            -artifact_prefix="build-fuzz/findings/$name/" "$corpus" "tests/fuzz/seeds/$name" \
            >"build-fuzz/fuzz_$name.log" 2>&1
        echo "fuzz_$name: $(grep -E '^Done|^#[0-9]+.*DONE' "build-fuzz/fuzz_$name.log" | tail -n 1)"
    ) &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
if ((status)); then
    echo "A fuzzer found a fault; see build-fuzz/fuzz_*.log and build-fuzz/findings/" >&2
fi
exit "$status"
