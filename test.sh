#!/usr/bin/env bash
# Installs what is missing, builds in build/ and runs every test.
#   ./test.sh [--sanitize] [--lint [--no-tidy]] [--vm]
#   --sanitize  builds in build-asan/ with AddressSanitizer and UBSan and runs every
#               test there, halting on error
#   --lint      checks the format (clang-format), runs clang-tidy (.clang-tidy) on the
#               compile commands of build/ (built first if it is not), compiles the code
#               that a Windows build takes with MinGW-w64, and checks the scripts
#               (shellcheck); with --no-tidy, all but clang-tidy (CI runs that with the
#               newest clang, Debian 13's, alone)
#   --vm        runs the tests of the programs on real kernel drivers (an FTDI adapter,
#               a 16550 UART) in a test machine under QEMU, made once and cached by
#               scripts/vm-image.sh (docs/vm.md); a plain run leaves them out
# The sanitizers' run comes first, then the lint run, then the machine's; without any
# of them, the tests in build/.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

modes=()
tidy=true
for arg; do
    case $arg in
    --sanitize) modes+=(sanitize) ;;
    --lint) modes+=(lint) ;;
    --vm) modes+=(vm) ;;
    --no-tidy) tidy=false ;;
    -h | --help) script_usage 0 ;;
    *) unknown_option "$arg" ;;
    esac
done

# The test machine: QEMU runs it; busybox-static is its initramfs's userland, cpio packs
# it, kmod's modprobe and depmod order the unpacked kernel's modules, and xz-utils and
# zstd unpack them where the kernel package ships them compressed. The kernel itself
# is downloaded and unpacked, not installed (scripts/vm-image.sh).
VM_PACKAGES=(qemu-system-x86 busybox-static cpio kmod xz-utils zstd)

# Debian has no Qt for Windows, so nothing is linked: each source of the targets a
# Windows build takes is compiled, moc output included, by MinGW-w64 against these Qt
# headers with the win32-g++ mkspec, as Windows sees it (_WIN32, so Q_OS_WIN).
# Debian 13's Qt headers leave out QtGui's Windows part (qwindowdefs_win.h); there only
# the targets without widgets are compiled.
WINDOWS_CORE_TARGETS='protocol|localenotice|telnetcodec|serial|param7316-network|clicore|param7316-cli|simcore|tst_protocol|tst_localenotice|tst_requestparser|tst_consoleevents|tst_displaykey'
WINDOWS_GUI_TARGETS='formcontrols|form|param7316|formdriver|tst_form1'
windows_compile_check() {
    local cross="x86_64-w64-mingw32-g++-posix -fsyntax-only -Werror -DUNICODE -D_UNICODE -DWIN32 -DMINGW_HAS_SECURE_API=1"
    local commands pattern=$WINDOWS_CORE_TARGETS gui
    # Every line read (sed, not grep -m1): a reader that stops early would end jq with
    # SIGPIPE, which pipefail turns into a failed check.
    gui=$(jq -r '.[].command' "$1/compile_commands.json" |
        { grep -o -E -- '-isystem [^ ]+/QtGui( |$)' || true; } | sed -n 1p | cut -d' ' -f2)
    if [[ -f $gui/qwindowdefs_win.h ]]; then
        pattern+="|$WINDOWS_GUI_TARGETS"
    else
        echo "windows check: this Qt's headers have no qwindowdefs_win.h; the window's sources are left out"
    fi
    mapfile -t commands < <(jq -r '.[].command' "$1/compile_commands.json" |
        grep -E " -o CMakeFiles/($pattern)\.dir/" |
        sed -E "s#^[^ ]+#$cross#; s# -fPIC##; s# -o [^ ]+##; s#mkspecs/linux-g\+\+#mkspecs/win32-g++#")
    ((${#commands[@]})) || { echo "windows check: no sources found in $1" >&2; return 1; }
    printf '%s\n' "${commands[@]}" | xargs -d '\n' -P"$(nproc)" -I{} sh -c '{}'
    echo "windows check: ${#commands[@]} sources compile"
}

# The scripts: every file git knows that is named *.sh or starts with a shell's #! line.
shell_scripts() {
    git ls-files | while IFS= read -r file; do
        [[ -f $file ]] || continue
        if [[ $file == *.sh ]] || head -n 1 "$file" | grep -q -E '^#!(/usr/bin/env |/bin/)(ba)?sh'; then
            echo "$file"
        fi
    done
}

clang_tidy() {
    local sources
    mapfile -t sources < <(git ls-files '*.cpp' | grep -v '^tests/fuzz/')
    echo "lint: clang-tidy on ${#sources[@]} files"
    # clang-tidy counts on standard error the warnings it saw in Qt's and the system's
    # headers ("N warnings generated."); only its findings in this code are shown, and
    # they fail the run.
    printf '%s\n' "${sources[@]}" | xargs -d '\n' -P"$(nproc)" -n1 clang-tidy -p build --quiet 2>&1 |
        { grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true; }
}

lint() {
    # Google Benchmark too: without it the protocol micro-benchmark is not built, and
    # clang-tidy would meet its source without compile commands.
    install_missing "${BUILD_PACKAGES[@]}" git clang-format clang-tidy jq g++-mingw-w64-x86-64-posix \
        libbenchmark-dev shellcheck
    local sources scripts
    mapfile -t scripts < <(shell_scripts)
    echo "lint: shellcheck on ${#scripts[@]} scripts"
    shellcheck -x "${scripts[@]}"
    mapfile -t sources < <(git ls-files '*.cpp' '*.h')
    echo "lint: clang-format on ${#sources[@]} files"
    clang-format --dry-run --Werror "${sources[@]}"
    # The same folder as the tests' build: when they ran, nothing is built again.
    configure_and_build lint
    $tidy && clang_tidy
    windows_compile_check build
    echo "lint: clean"
}

# The tests labelled vm need the machine: only ./test.sh --vm runs them.
tests() {
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    configure_and_build "$1"
    # Twice as many as processors: most of the tests' time is spent waiting on devices,
    # processes and timers.
    ctest --preset "$1" -j"$((2 * $(nproc)))" -LE vm
}

vm_tests() {
    install_missing "${BUILD_PACKAGES[@]}" "${VM_PACKAGES[@]}"
    configure_and_build build
    local image start=$SECONDS
    image=$(scripts/vm-image.sh)
    echo "vm: the machine in $image ($((SECONDS - start)) s)"
    local status=0
    # The suites side by side, each with its own machine (QEMU takes one processor each).
    PARAM7316_VM_IMAGE=$image ctest --preset build -L vm -j"$(nproc)" || status=$?
    # The kernel drivers the rows ran on, as the tests found them bound.
    local drivers
    drivers=$({ grep -ho 'on driver [a-z0-9_]*' build/Testing/Temporary/LastTest.log || true; } | sort -u | cut -d' ' -f3 | paste -sd' ')
    echo "vm: adapters seen on the drivers: ${drivers:-none}"
    return "$status"
}

((${#modes[@]})) || tests build
[[ " ${modes[*]} " != *" sanitize "* ]] || tests asan
[[ " ${modes[*]} " != *" lint "* ]] || lint
[[ " ${modes[*]} " != *" vm "* ]] || vm_tests
