#!/usr/bin/env bash
# Builds the project and takes the page tour under Xvfb: a PNG of every page,
# sub-page and dialog of the real main window, in Korean and in English, plus
# a list of texts that do not fit their widgets (fit_report.txt).
# Usage: scripts/page_tour.sh [--english-window] [--scale 100|125|150|200] [--strict] [output folder]
#                              (default: build/page_tour/)
#   --english-window  while the window cannot switch languages yet, take the English
#                     pictures from a window built with the English translation installed
#   --scale N         the tour on a desktop scaled to N %; pictures in device pixels, and the
#                     report holds the window's size (up to 150 % it must fit 1920 x 1080)
#   --strict          fail when the fit report lists a problem
# QT_FONT_DPI=120 scripts/page_tour.sh takes the tour with the fonts of a 125 % scaled desktop.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
options=()
out=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --scale) options+=("$1" "${2:?--scale needs 100, 125, 150 or 200}"); shift ;;
        --*) options+=("$1") ;;
        *) out=$1 ;;
    esac
    shift
done
out=${out:-$build/page_tour}

"$root/scripts/build.sh"
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/ko_*.png "$out"/en_*.png "$out"/fit_report.txt

# A screen large enough for the window at 200 %, at the 96 dpi of a desktop at 100 %.
QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 2560x1600x24 -dpi 96' \
    "$build/tools/pagetour/orvo4_pagetour" ${options[@]+"${options[@]}"} "$out"
echo "Pictures: $out"
