#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for SECONDS
# (default 60), all at once. tests/fuzz/seeds/ holds the seeds and every input that
# once found a fault.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
seconds=${1:-60}

# The distribution's default clang, and the sanitizer and libFuzzer runtimes of its version.
install_missing "${BUILD_PACKAGES[@]}" clang
install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
configure_and_build build-fuzz -DPARAM7316_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags"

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
