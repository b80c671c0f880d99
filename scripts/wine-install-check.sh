#!/usr/bin/env bash
# Tries the Windows installer under Wine (WINEPREFIX and DISPLAY set): in each install
# mode, per machine and per user, a silent install with the CLI, the installed tool
# started until its window is on screen and the CLI run, a silent uninstall, and then
# nothing of it left in the prefix's files or registry.
#
#   scripts/wine-install-check.sh SETUP.EXE
set -euo pipefail
setup=$1
drive=$WINEPREFIX/drive_c
app="7316 参数设置"
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\param7316'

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

try_mode() {
    local mode=$1 hive=$2 dir=$3 menu=$4
    local before after
    before=$(snapshot)
    wine "$setup" /S "/$mode" /CLI
    wineserver -w
    [[ -f $dir/param7316.exe && -f $dir/param7316-cli.exe && -f $dir/uninstall.exe ]] ||
        fail "$mode: the programs are not in $dir"
    [[ -f $menu/$app.lnk ]] || fail "$mode: no Start-menu entry in $menu"
    wine reg query "$hive\\$key" /v QuietUninstallString | grep -q "/$mode /S" ||
        fail "$mode: no uninstall entry in $hive"

    wine "$dir/param7316.exe" >/dev/null 2>&1 &
    local tool=$!
    wait_for_window || fail "$mode: the installed tool showed no window"
    kill "$tool"
    wait "$tool" 2>/dev/null || true
    wine "$dir/param7316-cli.exe" ports | tr -d '\r' | grep -q -E '^  COM1 -> COM1(:|$)' || fail "$mode: the CLI does not list COM1"

    wine "$dir/uninstall.exe" /S "/$mode"
    wineserver -w
    [[ ! -e $dir ]] || fail "$mode: $dir is left after uninstalling: $(ls -A "$dir")"
    [[ ! -e $menu/$app.lnk ]] || fail "$mode: the Start-menu entry is left"
    after=$(snapshot)
    [[ $before == "$after" ]] || fail "$mode: left behind: $(diff <(echo "$before") <(echo "$after") | grep '^>')"
    echo "install check: $mode: installed in $dir, started, uninstalled, nothing left"
}

try_mode AllUsers HKLM "$(unix_path '%ProgramW6432%')/param7316" \
    "$(unix_path '%ProgramData%')/Microsoft/Windows/Start Menu/Programs"
try_mode CurrentUser HKCU "$(unix_path '%LOCALAPPDATA%')/Programs/param7316" \
    "$(unix_path '%APPDATA%')/Microsoft/Windows/Start Menu/Programs"
