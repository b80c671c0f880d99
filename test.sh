#!/usr/bin/env bash
# Installs what is missing, builds in build/ and runs every test.
#   --sanitize  builds in build-asan/ with AddressSanitizer and UBSan, halting on error
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

dir=build
options=()
if [[ ${1:-} == --sanitize ]]; then
    dir=build-asan
    options=(-DCMAKE_BUILD_TYPE=Debug
             "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer")
    export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
fi

install_missing "${BUILD_PACKAGES[@]}"
configure_and_build "$dir" "${options[@]}"
cd "$dir"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
