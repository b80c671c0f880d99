#!/usr/bin/env bash
# Installs what is missing, builds in build/ and runs every test.
#   --sanitize  builds in build-asan/ with AddressSanitizer and UBSan, halting on error
#   --lint      checks the format (clang-format) and runs clang-tidy (.clang-tidy)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

# The desktop entry and AppStream checks run as tests when their validators are there;
# Google Benchmark lets the build include the protocol micro-benchmarks.
TEST_PACKAGES=(desktop-file-utils appstream libbenchmark-dev)

if [[ ${1:-} == --lint ]]; then
    install_missing "${BUILD_PACKAGES[@]}" clang-format clang-tidy
    mapfile -t sources < <(git ls-files '*.cpp' '*.h')
    clang-format --dry-run --Werror "${sources[@]}"
    configure_and_build build-lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
    git ls-files '*.cpp' | grep -v '^tests/fuzz/' | xargs -P"$(nproc)" -n1 clang-tidy -p build-lint --quiet
    echo "lint: clean"
    exit 0
fi

dir=build
options=()
if [[ ${1:-} == --sanitize ]]; then
    dir=build-asan
    options=(-DCMAKE_BUILD_TYPE=Debug
             "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer")
    export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
fi

install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
configure_and_build "$dir" "${options[@]}"
cd "$dir"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
