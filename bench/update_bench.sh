#!/usr/bin/env bash
# Times a whole update of a prepared load through the virtual device with no speed
# limit (`orvo4_cli update --work`), against `dd` of every image into a sparse file
# at its address, in one run; checks both storages against the load.
#
#   bench/update_bench.sh [--size-mib N] [--rounds N]
#
#   --size-mib N  load size (default 1024, i.e. 1 GiB)
#   --rounds N    timed runs per side; the median counts (default 3)
#
# Scratch files go below $BENCH_DIR (default /var/tmp) and are removed at the end; the
# programs are built in $BENCH_BUILD_DIR (default build-bench, Release).
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_size_and_rounds "$@"

# The load, the package and its container while preparing, then both storages.
bench_require_space "$bench_dir" $(( size_mib * 1024 * 4 + 1024 * 1024 )) "pass a smaller --size-mib"

bench_build orvo4_cli orvo4_devicectl orvo4_packagetool flash SLA_Challenge
cli="$build/bin/orvo4_cli"
devicectl="$build/tools/orvo4_devicectl"
tool="$build/tools/orvo4_packagetool"

# Not named after the application: its leftover cleaning would take it.
scratch=$(mktemp -d "$bench_dir/update-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT


# Runs a command under /usr/bin/time; appends "seconds kib" to the given file.
measure() {
    local out="$1"; shift
    sync
    /usr/bin/time -f '%e %M' -o "$scratch/time" "$@"
    cat "$scratch/time" >> "$out"
}

# A load as in prepare_bench.sh (super and userdata 45% each), prepared by the tool
# itself so that the update finds flash.xml, the scrambled scatter and the images.
big=$(( size_mib * 1048576 * 45 / 100 ))
small=$(( (size_mib * 1048576 - 2 * big) / 13 ))
"$tool" sample "$scratch/sample" --partitions 17 --image-size "$small" \
    --sizes "super=$big,userdata=$big" >/dev/null
"$tool" pack "$scratch/sample" "$scratch/KXT07_v1.0.3_bench.zip" --stored >/dev/null
rm -rf "$scratch/sample"
"$cli" prepare "$scratch/KXT07_v1.0.3_bench.zip" --work "$scratch/work" --full-reset --quiet >/dev/null
rm -f "$scratch/KXT07_v1.0.3_bench.zip"
load="$scratch/work/merged"

# "address image" for every partition the load writes.
"$cli" partitions "$scratch/work" --json | python3 -c '
import json, sys
for row in json.load(sys.stdin)["partitions"]:
    if row.get("download"):
        print(int(str(row["startAddress"]), 16), row["image"])
' > "$scratch/images.txt"
images=$(wc -l < "$scratch/images.txt")
bytes=$(awk '{ print $2 }' "$scratch/images.txt" | xargs stat -c %s | awk '{ s += $1 } END { print s }')

# The baseline: every image into a sparse file at its address.
baseline() {
    local storage="$1" list="$2"
    : > "$storage"
    while read -r address image; do
        dd if="$image" of="$storage" bs=4M oflag=seek_bytes seek="$address" conv=notrunc,sparse status=none
    done < "$list"
}
export -f baseline

: > "$scratch/ours.txt"
: > "$scratch/dd.txt"
for (( round = 1; round <= rounds; round++ )); do
    rm -rf "$scratch/device" "$scratch/dd-device"
    "$devicectl" --device "$scratch/device" create >/dev/null
    # dd writes no partition table: the baseline's device gets the load's layout at creation.
    "$devicectl" --device "$scratch/dd-device" create --layout "$load" >/dev/null
    # Alternate the order so that neither side always meets a warmer cache.
    run_ours() {
        ORVO4_VIRTUAL_DEVICE="$scratch/device" measure "$scratch/ours.txt" \
            "$cli" update --work "$scratch/work" --full-reset --wait 30 --quiet >/dev/null
    }
    run_dd() {
        measure "$scratch/dd.txt" bash -c "baseline '$scratch/dd-device/storage.bin' '$scratch/images.txt'"
    }
    if (( round % 2 )); then run_ours; run_dd; else run_dd; run_ours; fi
    for device in device dd-device; do
        if ! "$devicectl" --device "$scratch/$device" verify "$load" > "$scratch/verify.txt"; then
            echo "storage of $device does not match the load:" >&2
            cat "$scratch/verify.txt" >&2
            exit 1
        fi
    done
done

echo "machine: $(nproc) cores, $(uname -m)"
echo "load: ${size_mib} MiB, ${images} images, ${bytes} bytes written, device speed unlimited, ${rounds} round(s), median times"
ours_s=$(cut -d' ' -f1 "$scratch/ours.txt" | median)
dd_s=$(cut -d' ' -f1 "$scratch/dd.txt" | median)
ours_kib=$(cut -d' ' -f2 "$scratch/ours.txt" | sort -g | tail -1)
printf '%8s %8s %7s %14s\n' ours_s dd_s ratio ours_peak_MiB
awk -v o="$ours_s" -v d="$dd_s" -v om="$ours_kib" 'BEGIN { printf "%8.2f %8.2f %7.2f %14.1f\n", o, d, o / d, om / 1024 }'
echo "both storages verified against the load: yes"
