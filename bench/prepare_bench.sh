#!/usr/bin/env bash
# Times package preparation (PackageExtractor, then LoadAssembler) against a
# baseline of `unzip -j`, copying the container's files out with `dd` at the
# offsets the package tool prints, and `md5sum` of the results; then a second
# assembly over the unchanged load against one `md5sum` pass over it.
#
#   bench/prepare_bench.sh [--sizes "256 2048"] [--rounds N]
#
#   --sizes   package sizes in MiB (default "256 2048")
#   --rounds  timed runs per size; the median counts (default 3)
#
# Scratch files go below $BENCH_DIR (default /var/tmp) and are removed at the end.
set -euo pipefail

sizes=(256 2048)
rounds=3
while [[ $# -gt 0 ]]; do
    case "$1" in
        --sizes) read -r -a sizes <<< "$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

# At the largest size: the package, our container and load, then the baseline's.
largest=0
for size in "${sizes[@]}"; do (( size > largest )) && largest=$size; done
bench_require_space "$bench_dir" $(( largest * 1024 * 4 + 1024 * 1024 )) "pass smaller --sizes"

bench_build prepare_bench orvo4_packagetool
driver="$build/bin/prepare_bench"
tool="$build/tools/orvo4_packagetool"

# Not named after the application: its leftover cleaning would take it.
scratch=$(mktemp -d "$bench_dir/prepare-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT


# Runs a command under /usr/bin/time; appends "seconds kib" to the given file.
measure() {
    local out="$1"; shift
    sync
    /usr/bin/time -f '%e %M' -o "$scratch/time" "$@"
    cat "$scratch/time" >> "$out"
}

# The baseline: unzip, cut every file out of the container, hash the results.
baseline() {
    local archive="$1" folder="$2" listing="$3"
    unzip -o -q -j "$archive" -d "$folder"
    local container="$folder/$(awk '$1 == "container" { print $2 }' "$listing")"
    mkdir -p "$folder/merged/download_agent"
    while read -r _ offset size _ _ name; do
        dd if="$container" of="$folder/merged/$name" bs=2M iflag=skip_bytes,count_bytes \
            skip="$offset" count="$size" status=none
    done < <(awk '$1 == "entry"' "$listing")
    (cd "$folder/merged" && awk '$1 == "entry" { print $6 }' "$listing" | xargs md5sum > "$folder/md5.txt")
}
export -f baseline

echo "machine: $(nproc) cores, $(uname -m)"
echo "${rounds} round(s), median times; peaks are maximum resident set sizes"
printf '%-8s %9s %11s %7s %14s %12s %9s %7s %14s\n' package ours_s baseline_s ratio ours_peak_MiB rerun_s md5sum_s ratio rerun_peak_MiB
for size in "${sizes[@]}"; do
    # Seventeen partitions: super and userdata carry the bulk, as in a real load.
    big=$(( size * 1048576 * 45 / 100 ))
    rest=$(( size * 1048576 - 2 * big ))
    small=$(( rest / 13 ))
    "$tool" sample "$scratch/load" --partitions 17 --image-size "$small" \
        --sizes "super=$big,userdata=$big" >/dev/null
    archive="$scratch/KXT07_v1.0.3_bench.zip"
    "$tool" pack "$scratch/load" "$archive" --stored > "$scratch/listing.txt"
    rm -rf "$scratch/load"
    for f in ours baseline rerun md5sum; do : > "$scratch/$f.txt"; done
    for (( round = 1; round <= rounds; round++ )); do
        rm -rf "$scratch/ours" "$scratch/theirs"
        mkdir "$scratch/ours" "$scratch/theirs"
        ln "$archive" "$scratch/ours/$(basename "$archive")"
        measure "$scratch/ours.txt" "$driver" prepare "$scratch/ours" >/dev/null
        measure "$scratch/rerun.txt" "$driver" assemble "$scratch/ours" >/dev/null
        # One MD5 pass over the load as it lies: what a rerun should cost.
        measure "$scratch/md5sum.txt" bash -c \
            "cd '$scratch/ours/merged' && find . -type f -print0 | xargs -0 md5sum > /dev/null"
        rm -rf "$scratch/ours"
        measure "$scratch/baseline.txt" bash -c "baseline '$archive' '$scratch/theirs' '$scratch/listing.txt'"
        # The baseline's MD5s are the tool's: both sides produced the same files.
        if ! diff <(awk '$1 == "entry" { print $4 "  " $6 }' "$scratch/listing.txt") "$scratch/theirs/md5.txt" >/dev/null; then
            echo "baseline output differs from the package at $size MiB" >&2
            exit 1
        fi
        rm -rf "$scratch/theirs"
    done
    ours_s=$(cut -d' ' -f1 "$scratch/ours.txt" | median)
    base_s=$(cut -d' ' -f1 "$scratch/baseline.txt" | median)
    rerun_s=$(cut -d' ' -f1 "$scratch/rerun.txt" | median)
    md5_s=$(cut -d' ' -f1 "$scratch/md5sum.txt" | median)
    ours_kib=$(cut -d' ' -f2 "$scratch/ours.txt" | sort -g | tail -1)
    rerun_kib=$(cut -d' ' -f2 "$scratch/rerun.txt" | sort -g | tail -1)
    awk -v p="${size}MiB" -v o="$ours_s" -v b="$base_s" -v om="$ours_kib" -v r="$rerun_s" -v m="$md5_s" \
        -v rm="$rerun_kib" \
        'BEGIN { printf "%-8s %9.2f %11.2f %7.2f %14.1f %12.2f %9.2f %7.2f %14.1f\n", p, o, b, o / b, om / 1024, r, m, r / m, rm / 1024 }'
    rm -f "$archive"
done
