#!/usr/bin/env bash
# Builds in Release (build-bench/), measures the tool against its references in one run
# under Xvfb and prints the table; exits non-zero when a target was missed. Installs the
# peers it compares with (cutecom, gtkterm), Xvfb and the X library that the benchmark
# watches the server with.
#   ./bench.sh [GROUP...]   GROUP: window, start or cli (the default: all three)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

for arg; do
    case $arg in
    window | start | cli) ;;
    -h | --help) script_usage 0 ;;
    *) unknown_option "$arg" ;;
    esac
done

install_missing "${BUILD_PACKAGES[@]}" libbenchmark-dev libxcb1-dev xvfb xauth cutecom gtkterm ser2net
configure_and_build bench

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "load average before: $(load)"
status=0
xvfb-run -a -s "-screen 0 1024x768x24" build-bench/bin/bench7316 "$@" || status=$?
echo
xvfb-run -a -s "-screen 0 1024x768x24" build-bench/bin/bench_network || status=$?
echo "load average after: $(load)"
echo
echo "frame building and decoding:"
build-bench/bin/bench_protocol --benchmark_min_time=0.5 2>/dev/null | grep -E '^(set|read|decode)'
exit "$status"
