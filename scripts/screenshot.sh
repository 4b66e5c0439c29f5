#!/usr/bin/env bash
# Starts the real program under Xvfb and saves a picture of its first page.
# Usage: scripts/screenshot.sh [output.png]   (default: build/screenshots/language_page.png)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=${1:-$build/screenshots/language_page.png}
"$root/scripts/build.sh"
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")

# A screen the size of the window: with no window manager the window sits at
# the origin and fills it.
xvfb-run -a -s '-screen 0 900x620x24' bash -c '
    "$1/bin/Orvo4_Recovery_Tool" & app=$!
    trap "kill $app 2>/dev/null || true" EXIT
    sleep "${SCREENSHOT_WAIT:-3}"
    "$1/tools/orvo4_screengrab" "$2"
' _ "$build" "$out"
echo "Saved $out"
