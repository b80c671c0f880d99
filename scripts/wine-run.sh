#!/usr/bin/env bash
# Runs a Windows program under Wine; ctest's emulator for the Windows build.
#
# Wine keeps every QT_* variable away from a Windows program, and hands WINEQT_* in as
# QT_*, so each QT_* is passed on that way. QtTest writes to the debug channel on
# Windows, which WINEDEBUG=-all silences, unless QT_FORCE_STDERR_LOGGING is set.
set -euo pipefail
while IFS= read -r name; do
    export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_' || true)
export WINEQT_FORCE_STDERR_LOGGING=1
exec wine "$@"
