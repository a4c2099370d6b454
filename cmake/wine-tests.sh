#!/usr/bin/env bash
# Runs the tests of one Windows build folder under Wine, on a virtual X server of their own:
# the display tests open real windows and menus. The build's Wine server is stopped before
# (one left from a run without a display would keep its desktop without one) and after.
# Usage: wine-tests.sh BUILD_DIR JOBS [ctest arguments...]
set -u
build=$(cd "$1" && pwd)
jobs=$2
shift 2
export WINEPREFIX=$build/wineprefix
stop() { [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1; return 0; }
stop
cd "$build" || exit 1
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" "$@"
rc=$?
stop
exit $rc
