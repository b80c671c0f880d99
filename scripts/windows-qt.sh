#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (qtbase and qtserialport) with MinGW-w64 into PREFIX.
# Runs inside a Debian 13 root (scripts/debian-root.sh): its qt6-base-dev-tools are the
# host tools (moc, rcc, uic) of the same Qt version, and the sources are its own.
#
#   scripts/windows-qt.sh PREFIX
#
# Only what the tool needs is built: Core, Gui, Widgets, Network, Test, SerialPort, the
# windows platform plugin and the Windows styles; everything else is switched off, which
# also keeps the build short on a two-core machine.
set -euo pipefail
prefix=${1:?usage: windows-qt.sh PREFIX}
here=$(cd "$(dirname "$0")" && pwd)
version=6.8.2

# Debian's +dfsg source drops src/3rdparty/wintab (the Wacom tablet API headers), which
# the windows platform plugin's tablet support includes. Tablet events are switched off,
# so the plugin is built without it; the tool takes mouse and keyboard only.
QT_FEATURES=(
    -DINPUT_opengl=no # FEATURE_opengl=OFF would leave dynamic GL on, which then fails
    -DFEATURE_tabletevent=OFF
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF -DFEATURE_ssl=OFF -DFEATURE_schannel=OFF -DFEATURE_networklistmanager=OFF
    -DFEATURE_vulkan=OFF -DFEATURE_freetype=OFF
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_tuiotouch=OFF
)

src=$(mktemp -d /tmp/qt-src.XXXXXX)
chown _apt "$src" # apt downloads as its own user
cd "$src"
trap 'tail -n 30 "$src"/*.log >&2 2>/dev/null' ERR
# The ordinary apt client fetches the sources; each orig tarball is checked against the
# checksum its .dsc names (apt has checked the .dsc against the signed Sources index).
apt-get update -qq
apt-get source --download-only qt6-base qt6-serialport >/dev/null
for dsc in qt6-base_*.dsc qt6-serialport_*.dsc; do
    orig=$(sed -n '/^Checksums-Sha256:/,/^[^ ]/p' "$dsc" | awk '/orig\.tar/ {print $1 "  " $3}')
    [[ $orig == *"_$version"* ]] || { echo "windows-qt: $dsc is not Qt $version" >&2; exit 1; }
    sha256sum --quiet -c <<<"$orig"
    tar xf "${orig##* }"
done

mkdir -p "$prefix/lib/cmake"
# The toolchain goes with the built Qt: its qt.toolchain.cmake loads it from there.
cp "$here/../packaging/windows/mingw-w64.cmake" "$prefix/lib/cmake/mingw-w64.cmake"
jobs=$(nproc)
TIMEFORMAT='%0R s elapsed, %0U s user, %0S s system'
echo "windows-qt: qtbase $version"
time {
    cmake -S qtbase-everywhere-src-$version -B build-qtbase -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/mingw-w64.cmake" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_GENERATE_SBOM=OFF \
        "${QT_FEATURES[@]}" >build-qtbase.log
    nice cmake --build build-qtbase -j"$jobs" >>build-qtbase.log
    cmake --install build-qtbase >/dev/null
}
echo "windows-qt: qtserialport $version"
time {
    cmake -S qtserialport-everywhere-src-$version -B build-qtserialport -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" >build-qtserialport.log
    nice cmake --build build-qtserialport -j"$jobs" >>build-qtserialport.log
    cmake --install build-qtserialport >/dev/null
}
rm -rf "$src"
