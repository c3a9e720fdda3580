#!/usr/bin/env bash
# Makes the wine prefix $WINEPREFIX for running the Windows tests on a machine without a display,
# once: wine's null display driver, so that windows (the machine's about box) open and a test can
# read them, and no crash dialog, so that a crashing test ends instead of waiting for a click.
# Made before the tests run side by side (made by parallel first runs, or with the MinGW runtime
# on WINEPATH, a prefix comes out broken).
set -euo pipefail
: "${WINEPREFIX:?names the folder of the prefix}"
export WINEDEBUG=-all
[ ! -f "$WINEPREFIX/.morvenda-headless" ] || exit 0
env -u WINEPATH wine cmd /c exit >/dev/null 2>&1
env -u WINEPATH wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
env -u WINEPATH wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
wineserver -w
touch "$WINEPREFIX/.morvenda-headless"
