#!/bin/sh
# Usage: as_windows_version.sh VERSION PROGRAM [ARGUMENTS...]
# Runs PROGRAM under Wine with Wine reporting the given Windows version
# (winxp, win2003, ...) to that program alone, as the registry's per-program
# setting does.
set -e
version=$1
program=$2
shift 2
wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$(basename "$program")" /v Version /d "$version" /f \
    >/dev/null 2>&1
exec wine "$program" "$@"
