#!/usr/bin/env bash
# Times PackageExtractor against `unzip -o -q -j` on the same generated package, in
# one run, and reports the time ratio and both peak memories.
#
#   bench/extraction_bench.sh [--size-mib N] [--rounds N] [--large]
#
#   --size-mib N  package size (default 1024, i.e. 1 GiB)
#   --rounds N    timed runs per tool and variant; the median counts (default 3)
#   --large       one stored zip64 package with a 4.5 GiB entry instead
#
# Scratch files go below $BENCH_DIR (default /var/tmp) and are removed at the end.
set -euo pipefail

size_mib=1024
rounds=3
variants=(stored deflated)
while [[ $# -gt 0 ]]; do
    case "$1" in
        --size-mib) size_mib="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        --large) size_mib=4608; rounds=1; variants=(stored); shift ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

# The archive and both outputs exist at once.
need_kib=$(( size_mib * 1024 * 3 + 1024 * 1024 ))
bench_require_space "$bench_dir" "$need_kib"

bench_build extraction_bench
driver="$build/bin/extraction_bench"

# Not named after the application: its leftover cleaning would take it.
scratch=$(mktemp -d "$bench_dir/extraction-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
archive_name="KXT07_v1.0.0_bench.zip"


# Runs a command under /usr/bin/time; appends "seconds kib" to the given file.
measure() {
    local out="$1"; shift
    sync
    /usr/bin/time -f '%e %M' -o "$scratch/time" "$@"
    cat "$scratch/time" >> "$out"
}

echo "machine: $(nproc) cores, $(uname -m)"
echo "package: ${size_mib} MiB, ${rounds} round(s), median times"
printf '%-9s %10s %10s %7s %14s %14s\n' variant ours_s unzip_s ratio ours_peak_MiB unzip_peak_MiB
for variant in "${variants[@]}"; do
    mkdir -p "$scratch/src"
    archive="$scratch/src/$archive_name"
    "$driver" generate "$archive" "package/KXT07.dat" "$size_mib" "$variant"
    : > "$scratch/ours.txt"
    : > "$scratch/unzip.txt"
    for (( round = 1; round <= rounds; round++ )); do
        rm -rf "$scratch/ours" "$scratch/theirs"
        mkdir "$scratch/ours" "$scratch/theirs"
        # The extractor looks for the package in its working folder; a hard link costs nothing.
        ln "$archive" "$scratch/ours/$archive_name"
        # Alternate the order so that neither tool always meets a warmer cache.
        if (( round % 2 )); then
            measure "$scratch/ours.txt" "$driver" extract "$scratch/ours"
            measure "$scratch/unzip.txt" unzip -o -q -j "$archive" -d "$scratch/theirs"
        else
            measure "$scratch/unzip.txt" unzip -o -q -j "$archive" -d "$scratch/theirs"
            measure "$scratch/ours.txt" "$driver" extract "$scratch/ours"
        fi
        if ! cmp -s "$scratch/ours/KXT07.dat" "$scratch/theirs/KXT07.dat"; then
            echo "outputs differ for the $variant package" >&2
            exit 1
        fi
    done
    ours_s=$(cut -d' ' -f1 "$scratch/ours.txt" | median)
    unzip_s=$(cut -d' ' -f1 "$scratch/unzip.txt" | median)
    ours_kib=$(cut -d' ' -f2 "$scratch/ours.txt" | sort -g | tail -1)
    unzip_kib=$(cut -d' ' -f2 "$scratch/unzip.txt" | sort -g | tail -1)
    awk -v v="$variant" -v o="$ours_s" -v u="$unzip_s" -v om="$ours_kib" -v um="$unzip_kib" \
        'BEGIN { printf "%-9s %10.2f %10.2f %7.2f %14.1f %14.1f\n", v, o, u, o / u, om / 1024, um / 1024 }'
    rm -rf "$scratch/src" "$scratch/ours" "$scratch/theirs"
done
echo "outputs identical: yes"
