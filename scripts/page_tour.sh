#!/usr/bin/env bash
# Builds the project and takes the page tour under Xvfb: a PNG of every page,
# sub-page and dialog of the real main window, in Korean and in English, plus
# a list of texts that do not fit their widgets (fit_report.txt).
# Usage: scripts/page_tour.sh [--english-window] [output folder]   (default: build/page_tour/)
#   --english-window  while the window cannot switch languages yet, take the English
#                     pictures from a window built with the English translation installed
# QT_FONT_DPI=120 scripts/page_tour.sh takes the tour with the fonts of a 125 % scaled desktop.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
options=()
out=""
for arg in "$@"; do
    case "$arg" in
        --*) options+=("$arg") ;;
        *) out=$arg ;;
    esac
done
out=${out:-$build/page_tour}

"$root/scripts/build.sh"
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/ko_*.png "$out"/en_*.png "$out"/fit_report.txt

QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x1024x24' \
    "$build/tools/pagetour/orvo4_pagetour" "${options[@]}" "$out"
echo "Pictures: $out"
