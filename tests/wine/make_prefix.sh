#!/usr/bin/env bash
# Makes the template Wine prefix the Windows tests' own prefixes are cloned from
# (run_test.sh): make_prefix.sh FOLDER. Nothing to do when FOLDER was made by
# this Wine version.
set -euo pipefail
template=${1:?usage: make_prefix.sh FOLDER}
command -v wine >/dev/null || { echo "make_prefix: wine is not installed (apt-get install wine wine64)" >&2; exit 1; }
version=$(wine --version)
stamp=$template/.orvo4-template
if [[ -f $stamp && $(cat "$stamp") == "$version" ]]; then
    exit 0
fi

new=$template.new
rm -rf "$new"
mkdir -p "$(dirname "$template")"
export WINEPREFIX=$new WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and Wine would offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# "wine32 is missing" is harmless: every program here is 64-bit.
wineboot -i >"$new.log" 2>&1 || { cat "$new.log" >&2; echo "make_prefix: wineboot -i failed" >&2; exit 1; }
# A crashing test ends with its exit code and a backtrace on standard error,
# never a dialog that waits for someone to close it.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >>"$new.log" 2>&1
# The registry is written when the prefix's server ends.
wineserver -w
echo "$version" >"$new/.orvo4-template"
rm -rf "$template" "$new.log"
mv "$new" "$template"
