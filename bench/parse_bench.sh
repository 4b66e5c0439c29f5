#!/usr/bin/env bash
# Times the load parse (flash.xml against flash.xsd, then a scrambled scatter of 300
# partitions, as the window's loader does) against the same files as plain DOM
# (QDomDocument, no schema) and, when installed, `xmllint --noout`; then the start-up
# of the program to its first shown window (offscreen) against a Qt widgets
# hello-world built the same way. All in one run.
#
#   bench/parse_bench.sh [--partitions N] [--rounds N]
#
#   --partitions N  scatter partitions (default 300)
#   --rounds N      parses per side, and start-ups per side (default 200 and 15); medians count
#
# Programs are built in $BENCH_BUILD_DIR (default build-bench, Release).
set -euo pipefail

partitions=300
rounds=200
starts=15
while [[ $# -gt 0 ]]; do
    case "$1" in
        --partitions) partitions="$2"; shift 2 ;;
        --rounds) rounds="$2"; starts=$(( $2 < 15 ? $2 : 15 )); shift 2 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_build parse_bench startup_bench flash
driver="$build/bin/parse_bench"
starter="$build/bin/startup_bench"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/parse-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$driver" make "$scratch/load" "$partitions" >/dev/null
result() { "$@" | awk '$1 == "result" { print $2, $3 }'; }
read -r ours_s ours_n < <(result "$driver" ours "$scratch/load" "$rounds")
read -r dom_s dom_n < <(result "$driver" dom "$scratch/load" "$rounds")


echo "machine: $(nproc) cores, $(uname -m)"
echo "parse: ${partitions} partitions (${ours_n} to write), scatter $(stat -c %s "$scratch/load/scatter_e.bin") bytes, median of ${rounds}"
printf '%-38s %12s %7s\n' side ms_per_parse ratio
awk -v o="$ours_s" -v d="$dom_s" 'BEGIN {
    printf "%-38s %12.3f %7s\n", "ours (schema, descramble, partitions)", o * 1000, "";
    printf "%-38s %12.3f %7.2f\n", "QDomDocument, no schema", d * 1000, o / d }'
if command -v xmllint >/dev/null; then
    # --repeat parses 100 times in one process, so process start-up weighs little.
    xmllint_s=()
    for (( i = 0; i < 5; i++ )); do
        start=$(date +%s%N)
        (cd "$scratch/load" && xmllint --noout --repeat --schema download_agent/flash.xsd download_agent/flash.xml \
            2>/dev/null && xmllint --noout --repeat MT6789_Android_scatter.xml)
        xmllint_s+=("$(( $(date +%s%N) - start ))")
    done
    xml_ns=$(printf '%s\n' "${xmllint_s[@]}" | median)
    awk -v o="$ours_s" -v x="$xml_ns" 'BEGIN {
        printf "%-38s %12.3f %7.2f\n", "xmllint --noout (schema + scatter)", x / 1e8 / 1000 * 1000, o / (x / 1e11) }'
fi

# Start-up: from the moment the process is started to the first expose of its window.
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.qpa.*=false'
# The program cleans leftover "Orvo4*" working folders in the temporary folder: give it its own.
export TMPDIR="$scratch"
startup() {
    local mode="$1" begin end
    begin=$(date +%s%N)
    end=$("$starter" "$mode" 2>/dev/null | tail -1)
    echo $(( (end - begin) / 1000 ))
}
: > "$scratch/window.txt"
: > "$scratch/hello.txt"
"$starter" hello >/dev/null 2>&1   # warm the page cache for both
"$starter" window >/dev/null 2>&1
for (( i = 1; i <= starts; i++ )); do
    if (( i % 2 )); then
        startup window >> "$scratch/window.txt"; startup hello >> "$scratch/hello.txt"
    else
        startup hello >> "$scratch/hello.txt"; startup window >> "$scratch/window.txt"
    fi
done
window_us=$(median < "$scratch/window.txt")
hello_us=$(median < "$scratch/hello.txt")
echo "start-up to the first shown window, offscreen, median of ${starts}"
printf '%-38s %12s %7s\n' side ms ratio
awk -v w="$window_us" -v h="$hello_us" 'BEGIN {
    printf "%-38s %12.1f %7.2f\n", "MainWindow (engine, fonts, window)", w / 1000, w / h;
    printf "%-38s %12.1f %7s\n", "Qt widgets hello-world", h / 1000, "" }'
