#!/usr/bin/env bash
# Installs what is missing, builds in build/ and runs every test.
#   --sanitize  builds in build-asan/ with AddressSanitizer and UBSan, halting on error
#   --lint      checks the format (clang-format), runs clang-tidy (.clang-tidy) and
#               compiles the code that a Windows build takes with MinGW-w64
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

# The desktop entry and AppStream checks run as tests when their validators are there;
# Google Benchmark lets the build include the protocol micro-benchmarks; ser2net is the
# serial server that the network tests and benchmarks run the tool against.
TEST_PACKAGES=(desktop-file-utils appstream libbenchmark-dev ser2net)

# Debian has no Qt for Windows, so nothing is linked: each source of the targets a
# Windows build takes is compiled, moc output included, by MinGW-w64 against these Qt
# headers with the win32-g++ mkspec, as Windows sees it (_WIN32, so Q_OS_WIN).
# Debian 13's Qt headers leave out QtGui's Windows part (qwindowdefs_win.h); there only
# the targets without widgets are compiled.
WINDOWS_CORE_TARGETS='protocol|telnetcodec|serial|param7316-network|clicore|param7316-cli|simcore|tst_protocol|tst_requestparser'
WINDOWS_GUI_TARGETS='form|param7316|formdriver|tst_form1'
windows_compile_check() {
    local cross="x86_64-w64-mingw32-g++-posix -fsyntax-only -Werror -DUNICODE -D_UNICODE -DWIN32 -DMINGW_HAS_SECURE_API=1"
    local commands targets=$WINDOWS_CORE_TARGETS gui
    # Every line read (sed, not grep -m1): a reader that stops early would end jq with
    # SIGPIPE, which pipefail turns into a failed check.
    gui=$(jq -r '.[].command' "$1/compile_commands.json" |
        { grep -o -E -- '-isystem [^ ]+/QtGui( |$)' || true; } | sed -n 1p | cut -d' ' -f2)
    if [[ -f $gui/qwindowdefs_win.h ]]; then
        targets+="|$WINDOWS_GUI_TARGETS"
    else
        echo "windows check: this Qt's headers have no qwindowdefs_win.h; the window's sources are left out"
    fi
    mapfile -t commands < <(jq -r '.[].command' "$1/compile_commands.json" |
        grep -E " -o CMakeFiles/($targets)\.dir/" |
        sed -E "s#^[^ ]+#$cross#; s# -fPIC##; s# -o [^ ]+##; s#mkspecs/linux-g\+\+#mkspecs/win32-g++#")
    ((${#commands[@]})) || { echo "windows check: no sources found in $1" >&2; return 1; }
    printf '%s\n' "${commands[@]}" | xargs -d '\n' -P"$(nproc)" -I{} sh -c '{}'
    echo "windows check: ${#commands[@]} sources compile"
}

if [[ ${1:-} == --lint ]]; then
    # Google Benchmark too: without it the protocol micro-benchmark is not built, and
    # clang-tidy would meet its source without compile commands.
    install_missing "${BUILD_PACKAGES[@]}" git clang-format clang-tidy jq g++-mingw-w64-x86-64-posix libbenchmark-dev
    mapfile -t sources < <(git ls-files '*.cpp' '*.h')
    clang-format --dry-run --Werror "${sources[@]}"
    configure_and_build build-lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
    # clang-tidy counts on standard error the warnings it saw in Qt's and the system's
    # headers ("N warnings generated."); only its findings in this code are shown, and
    # they fail the run.
    git ls-files '*.cpp' | grep -v '^tests/fuzz/' | xargs -P"$(nproc)" -n1 clang-tidy -p build-lint --quiet 2>&1 |
        { grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true; }
    windows_compile_check build-lint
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
