#!/usr/bin/env bash
# Builds, tests and packs the Windows version on a Debian machine (as root), inside a
# fresh Debian 13 root (scripts/debian-root.sh), whose Qt 6.8 host tools and sources
# match the Qt built for Windows:
#
#   1. Qt for Windows (scripts/windows-qt.sh), cached in $PARAM7316_CACHE (default
#      /var/cache/param7316) under qt-win-<version>-<hash of how it is built>;
#   2. the project in build-win/ with that Qt and MinGW-w64;
#   3. its tests under Wine and Xvfb, through ctest;
#   4. build-win/param7316-<version>-win64.zip and
#      build-win/param7316-<version>-win64-setup.exe, the installer tried under Wine:
#      installed silently per machine and per user, started, uninstalled, and nothing
#      of it left behind.
#   ./windows.sh [--qt]
#   --qt  step 1 alone: builds and caches Qt for Windows (CI runs it at the lowest
#         priority beside the Debian checks, on the processor time their tests leave)
# (--in-root is its own part inside the root.)
set -euo pipefail
cd "$(dirname "$0")"

cache=/var/cache/param7316
qt_only=false
case ${1:-} in
'' | --in-root) ;;
--qt) qt_only=true ;;
-h | --help) sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
*) echo "windows.sh: unknown option or argument \"$1\"" >&2; exit 2 ;;
esac
if [[ ${1:-} != --in-root ]]; then
    # Every time in the zip and the installer is the commit's, so that two builds of one
    # commit give the same bytes (a copy without git takes its CMakeLists.txt's time).
    epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)}
    host_cache=${PARAM7316_CACHE:-$cache}
    mkdir -p "$host_cache/apt-trixie"
    # Downloaded packages are kept between runs, like the built Qt.
    exec scripts/debian-root.sh --bind "$host_cache:$cache" \
        --bind "$host_cache/apt-trixie:/var/cache/apt/archives" \
        --bind "$PWD:/root/param7316" 13 /root/param7316/windows.sh --in-root "$epoch" "$qt_only"
fi
export SOURCE_DATE_EPOCH=${2:?windows.sh --in-root needs the source date}
qt_only=${3:-false}

source scripts/deps.sh
TIMEFORMAT='%0R s elapsed, %0U s user, %0S s system'
qt_version=6.8.2
build="build-win" # the win preset's folder
version=$(sed -n 's/^project(param7316 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=param7316-$version-win64

# The Qt sources come from the release's source packages.
sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/sources.list
# g++ and qt6-serialport-dev build the simulator and the null-modem library for the host,
# which the COM-port tests under Wine run against.
WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools
    qt6-translations-l10n librsvg2-bin icoutils wine wine64 xvfb x11-utils fonts-wqy-microhei nsis zip xz-utils
    g++ qt6-serialport-dev)
time install_missing "${WINDOWS_PACKAGES[@]}"

key=$(cat scripts/windows-qt.sh packaging/windows/mingw-w64.cmake | sha256sum | cut -c1-12)
qt=$cache/qt-win-$qt_version-$key
# Each Qt is built under its lock file, which then says when it was last used, and used
# under a shared lock on its folder until this run ends.
exec 9>"$qt.lock"
flock 9
touch "$qt.lock"
if [[ ! -e $qt/.complete ]]; then
    echo "windows: building Qt $qt_version for Windows into $qt"
    rm -rf "$qt"
    time nice scripts/windows-qt.sh "$qt_version" "$qt"
    # Qt's own Chinese for the standard buttons ("确定"), of the same version.
    install -D -m 644 /usr/share/qt6/translations/qtbase_zh_CN.qm "$qt/translations/qtbase_zh_CN.qm"
    touch "$qt/.complete"
    # A Qt built another way is removed once it has not been used for a day.
    prune_unused "$cache" qt-win "$qt"
else
    echo "windows: Qt $qt_version for Windows from $qt"
fi
! $qt_only || exit 0
exec 8<"$qt"
flock -s 8
flock -u 9

echo "windows: building in $build"
# A build made with another Qt starts afresh.
[[ $(cat "$build/qt-path" 2>/dev/null) == "$qt" ]] || rm -rf "$build"
mkdir -p "$build"
echo "$qt" >"$build/qt-path"
export PARAM7316_WIN_QT=$qt
time {
    # The simulated devices and the null-modem library are Linux programs.
    cmake -S . -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build/host" -j"$(nproc)" --target sim7316 nullmodem >/dev/null
    configure_and_build win -DPARAM7316_WINE_SIM7316="$PWD/$build/host/bin/sim7316" \
        -DPARAM7316_WINE_NULLMODEM="$PWD/$build/host/bin/libnullmodem.so"
}

# The MinGW runtime's DLLs (C++ library, unwinder, threads) sit beside Qt's.
runtime_dirs=("$qt/bin")
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    runtime_dirs+=("$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")")")
done
export WINEPREFIX=$PWD/$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# shellcheck disable=SC1003 # a backslash, quoted
WINEPATH=$(printf 'Z:%s;' "${runtime_dirs[@]}" | tr / '\\')
export WINEPATH
rm -rf "$WINEPREFIX"
# The window tests need the windows platform (Windows' offscreen platform has no fonts),
# so Wine gets a display; Xvfb picks a number that no other X server uses.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$build/display" 2>/dev/null &
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; kill $xvfb' EXIT
for _ in $(seq 100); do [[ -s $build/display ]] && break; sleep 0.1; done
DISPLAY=:$(cat "$build/display")
export DISPLAY

echo "windows: tests under Wine"
time {
    wineboot -i
    ctest --preset win -j"$(nproc)"
}

echo "windows: packing $name"
stage=$build/$name
rm -rf "$stage" "$build/$name.zip"
cmake --install "$build" --prefix "$stage" >/dev/null
mkdir -p "$stage/plugins/platforms" "$stage/plugins/styles" "$stage/translations"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/plugins/platforms/"
cp "$qt"/plugins/styles/*.dll "$stage/plugins/styles/"
cp "$qt/translations/qtbase_zh_CN.qm" "$stage/translations/"
printf '[Paths]\nPrefix = .\n' >"$stage/qt.conf"
# What windeployqt would do: every DLL the programs, their own DLLs and the plugins load,
# found in Qt's and MinGW's folders (the others are Windows' own), copied beside the
# programs. The network module is loaded at run time, so no program names it: its own
# needs (Qt6Network.dll) come from looking at it, as at the installed DLLs.
deps() { x86_64-w64-mingw32-objdump -p "$@" | sed -n 's/^\s*DLL Name: //p' | sort -u; }
todo=("$stage"/*.exe "$stage"/*.dll "$stage"/plugins/*/*.dll)
while ((${#todo[@]})); do
    mapfile -t names < <(deps "${todo[@]}")
    todo=()
    for dll in "${names[@]}"; do
        [[ -e $stage/$dll ]] && continue
        for dir in "${runtime_dirs[@]}"; do
            if [[ -e $dir/$dll ]]; then
                cp "$dir/$dll" "$stage/"
                todo+=("$stage/$dll")
                break
            fi
        done
    done
done
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.exe "$stage"/*.dll "$stage"/plugins/*/*.dll
# The same bytes from every build of a commit: the commit's time on every file, the
# entries in one order, no owner or extra times (-X); zip writes local time, here UTC.
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$build" && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X -9 -@ "$name.zip")

# The uninstaller removes exactly what the installer put there, deepest first.
files=$PWD/$build/uninstall-files.nsh
# shellcheck disable=SC2016 # $INSTDIR is NSIS's
(cd "$stage" && {
    find . -type f | sort | sed 's#^\./##; s#/#\\#g; s#.*#    Delete "$INSTDIR\\&"#'
    find . -mindepth 1 -type d | sort -r | sed 's#^\./##; s#/#\\#g; s#.*#    RMDir "$INSTDIR\\&"#'
}) >"$files"
# The licence page: the project's licence, then what the folder holds of others' work.
licence=$PWD/$build/licence-page.txt
{ sed 's/\r*$/\r/' "$stage/LICENSE.txt"; printf '\r\n\r\n'; cat "$stage/THIRD-PARTY.txt"; } >"$licence"
makensis -V2 -DVERSION="$version" -DSTAGE="$PWD/$stage" -DFILES="$files" -DLICENCE="$licence" \
    -DICON="$PWD/$build/app/icon/param7316.ico" -DOUTFILE="$PWD/$build/$name-setup.exe" \
    packaging/windows/param7316.nsi

echo "windows: trying the installer under Wine"
time scripts/wine-install-check.sh "$build/$name-setup.exe"

ls -l "$build/$name.zip" "$build/$name-setup.exe"
# What another build of this commit can be compared with.
sha256sum "$build/$name.zip" "$build/$name-setup.exe"
