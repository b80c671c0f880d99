#!/usr/bin/env bash
# Builds in Release (build-bench/), measures the tool against its references in one run
# and prints the table. Under Xvfb when xvfb-run is there, else on the offscreen platform.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

install_missing "${BUILD_PACKAGES[@]}" libbenchmark-dev xvfb xauth ser2net
configure_and_build build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
status=0
for program in bench7316 bench_network; do
    if command -v xvfb-run >/dev/null; then
        xvfb-run -a -s "-screen 0 1024x768x24" "build-bench/bench/$program" || status=$?
    else
        QT_QPA_PLATFORM=offscreen "build-bench/bench/$program" || status=$?
    fi
    echo
done
echo
echo "frame building and decoding:"
build-bench/bench/bench_protocol --benchmark_min_time=0.5 2>/dev/null | grep -E '^(set|read|decode)'
exit "$status"
