#!/usr/bin/env bash
# Tries the Windows installer under Wine (WINEPREFIX and DISPLAY set): in each install
# mode, per machine and per user, a silent install with the CLI and the desktop
# shortcut, the licences in the folder, the Start-menu entries; the installed tool
# started until its window is on screen, and while it runs a second install and an
# uninstall that refuse (exit code 32) and change nothing; the CLI run, a silent
# uninstall, and then nothing of it left in the prefix's files or registry. Wine's user
# is an administrator: /AllUsers without the rights (exit code 740) is not tried here.
#
#   scripts/wine-install-check.sh SETUP.EXE
set -euo pipefail
if (($# != 1)) || [[ $1 == -* ]]; then
    echo "usage: scripts/wine-install-check.sh SETUP.EXE" >&2
    exit 2
fi
setup=$1
drive=$WINEPREFIX/drive_c
app="7316 参数设置"
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\param7316'

# Wine's desktop integration (winemenubuilder) mirrors each shortcut into the Unix
# desktop and its own registry; it would leave those behind after an uninstall, which
# on Windows has no such mirror. Only the installer's own doings are checked.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"

fail() {
    echo "install check: $*" >&2
    exit 1
}

unix_path() {
    winepath -u "$(wine cmd /c echo "$1" | tr -d '\r')"
}

# Wine's own temporary files and logs change between any two runs.
snapshot() {
    (cd "$drive" && find . -path '*/Temp' -prune -o -path ./windows -prune -o -print | sort)
    grep -i -h 'param7316\|7316 参数设置' "$WINEPREFIX"/*.reg || true
}

# The tool's window, mapped on the X server, as Wine shows it.
wait_for_window() {
    for _ in $(seq 600); do
        xwininfo -name "$app" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
        sleep 0.1
    done
    return 1
}

# Every file under the folder with its size and time: what a refused run must not change.
listing() {
    (cd "$1" && find . -type f -printf '%p %s %T@\n' | sort)
}

try_mode() {
    local mode=$1 hive=$2 dir=$3 menu=$4 desktop=$5
    local before after installed status
    before=$(snapshot)
    wine "$setup" /S "/$mode" /CLI /Desktop
    wineserver -w
    [[ -f $dir/param7316.exe && -f $dir/param7316-cli.exe && -f $dir/uninstall.exe ]] ||
        fail "$mode: the programs are not in $dir"
    for licence in LICENSE.txt THIRD-PARTY.txt licenses/LGPL-3.0.txt licenses/GPL-3.0.txt; do
        [[ -s $dir/$licence ]] || fail "$mode: $licence is not in $dir"
    done
    [[ -f $menu/$app.lnk ]] || fail "$mode: no Start-menu entry in $menu"
    [[ -f "$menu/param7316-cli 命令行.lnk" ]] || fail "$mode: no Start-menu entry for the CLI in $menu"
    [[ -f $desktop/$app.lnk ]] || fail "$mode: no desktop shortcut in $desktop"
    wine reg query "$hive\\$key" /v QuietUninstallString | grep -q "/$mode /S" ||
        fail "$mode: no uninstall entry in $hive"

    wine "$dir/param7316.exe" >/dev/null 2>&1 &
    local tool=$!
    wait_for_window || fail "$mode: the installed tool showed no window"
    # While it runs: installing over it and uninstalling it refuse and change nothing.
    # The uninstaller hands over to a copy of itself in the temporary folder and ends
    # (~nsuN.tmp; its own exit code says nothing; _?= would keep it in place, but Wine quotes a
    # path with blanks, which NSIS does not take): the copy is waited for by its name.
    installed=$(listing "$dir")
    status=0
    wine "$setup" /S "/$mode" /CLI || status=$?
    [[ $status == 32 ]] || fail "$mode: installing while the tool runs ended with $status, not 32"
    wine "$dir/uninstall.exe" /S "/$mode"
    for _ in $(seq 600); do
        pgrep -f '~nsu[0-9A-F]*[.]tmp' >/dev/null || break
        sleep 0.1
    done
    ! pgrep -f '~nsu[0-9A-F]*[.]tmp' >/dev/null || fail "$mode: the uninstaller did not end while the tool runs"
    wine reg query "$hive\\$key" /v QuietUninstallString >/dev/null ||
        fail "$mode: a refused uninstall removed the uninstall entry"
    [[ $(listing "$dir") == "$installed" ]] || fail "$mode: a refused run changed $dir"
    [[ -f $menu/$app.lnk ]] || fail "$mode: a refused uninstall removed the Start-menu entry"
    kill "$tool"
    wait "$tool" 2>/dev/null || true
    wineserver -w
    wine "$dir/param7316-cli.exe" ports | tr -d '\r' | grep -q -E '^  COM1 -> COM1(:|$)' || fail "$mode: the CLI does not list COM1"

    wine "$dir/uninstall.exe" /S "/$mode"
    wineserver -w
    [[ ! -e $dir ]] || fail "$mode: $dir is left after uninstalling: $(ls -A "$dir")"
    [[ ! -e $menu/$app.lnk && ! -e "$menu/param7316-cli 命令行.lnk" ]] || fail "$mode: a Start-menu entry is left"
    [[ ! -e $desktop/$app.lnk ]] || fail "$mode: the desktop shortcut is left"
    after=$(snapshot)
    [[ $before == "$after" ]] || fail "$mode: left behind: $(diff <(echo "$before") <(echo "$after") | grep '^>')"
    echo "install check: $mode: installed in $dir with its licences and shortcuts, started, refused to install" \
        "or uninstall while it ran, uninstalled, nothing left"
}

try_mode AllUsers HKLM "$(unix_path '%ProgramW6432%')/param7316" \
    "$(unix_path '%ProgramData%')/Microsoft/Windows/Start Menu/Programs" "$(unix_path '%PUBLIC%')/Desktop"
try_mode CurrentUser HKCU "$(unix_path '%LOCALAPPDATA%')/Programs/param7316" \
    "$(unix_path '%APPDATA%')/Microsoft/Windows/Start Menu/Programs" "$(unix_path '%USERPROFILE%')/Desktop"
