#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (qtbase and qtserialport) with MinGW-w64 into PREFIX.
# Runs inside a Debian 13 root (scripts/debian-root.sh): its qt6-base-dev-tools are the
# host tools (moc, rcc, uic) of the same Qt version, and the sources are its own.
#
#   scripts/windows-qt.sh VERSION PREFIX
#
# Only what the tool needs is built: Core, Gui, Widgets, Network, Test, SerialPort, the
# windows platform plugin and the Windows styles; everything else is switched off, which
# also keeps the build short on a two-core machine.
set -euo pipefail
if (($# != 2)) || [[ $1 == -* || $2 == -* ]]; then
    echo "usage: scripts/windows-qt.sh VERSION PREFIX" >&2
    exit 2
fi
version=$1
prefix=$2
here=$(cd "$(dirname "$0")" && pwd)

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
    # The Direct2D platform plugin (DirectWrite itself stays), documents, images and
    # models the window never shows.
    -DFEATURE_direct2d1_1=OFF
    -DFEATURE_pdf=OFF -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
    -DFEATURE_textodfwriter=OFF -DFEATURE_movie=OFF -DFEATURE_picture=OFF
    -DFEATURE_imageformat_ppm=OFF -DFEATURE_imageformat_xbm=OFF
    -DFEATURE_undocommand=OFF -DFEATURE_systemtrayicon=OFF -DFEATURE_sessionmanager=OFF
    -DFEATURE_filesystemmodel=OFF -DFEATURE_mimetype=OFF
    -DFEATURE_jalalicalendar=OFF -DFEATURE_islamiccivilcalendar=OFF -DFEATURE_hijricalendar=OFF
    -DFEATURE_sharedmemory=OFF -DFEATURE_systemsemaphore=OFF
    -DFEATURE_transposeproxymodel=OFF -DFEATURE_concatenatetablesproxymodel=OFF
    # Widgets and dialogs the window does not use (the Windows styles refer to item
    # views, main windows and their tool bars, MDI, command links, graphics effects and
    # the input dialog).
    -DFEATURE_statusbar=OFF -DFEATURE_toolbox=OFF
    -DFEATURE_filedialog=OFF -DFEATURE_colordialog=OFF -DFEATURE_fontdialog=OFF
    -DFEATURE_progressdialog=OFF -DFEATURE_errormessage=OFF -DFEATURE_wizard=OFF
    -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_fontcombobox=OFF
    -DFEATURE_keysequenceedit=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_dial=OFF
    -DFEATURE_splashscreen=OFF -DFEATURE_textbrowser=OFF -DFEATURE_syntaxhighlighter=OFF
    -DFEATURE_undoview=OFF -DFEATURE_columnview=OFF -DFEATURE_listwidget=OFF
    -DFEATURE_tablewidget=OFF -DFEATURE_treewidget=OFF -DFEATURE_datawidgetmapper=OFF
    # Of the network only TCP sockets and host name lookup: no HTTP, proxies, UDP, DNS
    # records or local sockets.
    -DFEATURE_http=OFF -DFEATURE_networkdiskcache=OFF -DFEATURE_networkproxy=OFF
    -DFEATURE_socks5=OFF -DFEATURE_udpsocket=OFF -DFEATURE_dnslookup=OFF
    -DFEATURE_localserver=OFF -DFEATURE_topleveldomain=OFF -DFEATURE_publicsuffix_qt=OFF
    -DFEATURE_publicsuffix_system=OFF -DFEATURE_sspi=OFF -DFEATURE_gssapi=OFF -DFEATURE_brotli=OFF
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
# Unity builds (a few dozen sources compiled as one) more than halve the work. Qt leaves
# two big targets out of them; they are put in once qtbase's targets exist: the bundled
# HarfBuzz (which upstream also builds as one file) but for its font subsetter, which
# stays out of the library as before, and Gui but for its Windows sources, whose
# file-local names clash.
cat >more-unity.cmake <<'EOF'
function(param7316_more_unity)
    set_property(TARGET Gui BundledHarfbuzz PROPERTY UNITY_BUILD ON)
    foreach(target Gui BundledHarfbuzz)
        get_target_property(dir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.(c|cc|cpp)$")
        list(TRANSFORM sources PREPEND "${dir}/" REGEX "^[^/]")
        set(${target}_sources ${sources})
    endforeach()
    list(FILTER BundledHarfbuzz_sources EXCLUDE REGEX "/hb-subset")
    set_property(SOURCE ${BundledHarfbuzz_sources} TARGET_DIRECTORY BundledHarfbuzz
        PROPERTY SKIP_UNITY_BUILD_INCLUSION OFF)
    list(FILTER Gui_sources INCLUDE REGEX "/windows/|_win\\.cpp$|d3d|D3D")
    set_property(SOURCE ${Gui_sources} TARGET_DIRECTORY Gui PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
get_property(deferred GLOBAL PROPERTY PARAM7316_MORE_UNITY)
if(NOT deferred)
    set_property(GLOBAL PROPERTY PARAM7316_MORE_UNITY TRUE)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL param7316_more_unity)
endif()
EOF
TIMEFORMAT='%0R s elapsed, %0U s user, %0S s system'
echo "windows-qt: qtbase $version"
time {
    cmake -S "qtbase-everywhere-src-$version" -B build-qtbase -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/mingw-w64.cmake" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_GENERATE_SBOM=OFF \
        -DQT_UNITY_BUILD=ON -DCMAKE_PROJECT_INCLUDE="$src/more-unity.cmake" \
        "${QT_FEATURES[@]}" >build-qtbase.log
    nice cmake --build build-qtbase -j"$jobs" >>build-qtbase.log
    cmake --install build-qtbase >/dev/null
}
echo "windows-qt: qtserialport $version"
time {
    cmake -S "qtserialport-everywhere-src-$version" -B build-qtserialport -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" >build-qtserialport.log
    nice cmake --build build-qtserialport -j"$jobs" >>build-qtserialport.log
    cmake --install build-qtserialport >/dev/null
}
rm -rf "$src"
