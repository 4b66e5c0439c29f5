#!/usr/bin/env bash
# Times `orvo4_cli bench` updating several speed-limited virtual devices at once
# from one prepared load, against one device alone (the baseline) and the same
# devices one after another, in one run; checks every device's storage against
# the load after every run and fails when one differs.
#
#   bench/bench_devices.sh [--quick] [--seconds S] [--devices N] [--size-mib N] [--rounds N]
#
#   --seconds S   the write speed of every device is set so that the load's images
#                 take S seconds to write on one device (default 10)
#   --quick       --seconds 3
#   --devices N   devices at once (default 4)
#   --size-mib N  load size (default 256)
#   --rounds N    timed runs per way; the median counts (default 1)
#
# Scratch files go below $BENCH_DIR (default /var/tmp) and are removed at the end; the
# programs are built in $BENCH_BUILD_DIR (default build-bench, Release).
set -euo pipefail

seconds=10
count=4
size_mib=256
rounds=1
while [[ $# -gt 0 ]]; do
    case "$1" in
        --quick) seconds=3; shift ;;
        --seconds) seconds="$2"; shift 2 ;;
        --devices) count="$2"; shift 2 ;;
        --size-mib) size_mib="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
(( count >= 1 && rounds >= 1 && seconds >= 1 && size_mib >= 1 )) || { echo "every number must be 1 or more" >&2; exit 2; }

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
# The package, the prepared container and load, then every device's storage.
bench_require_space "$bench_dir" $(( size_mib * 1024 * (3 + count) + 1024 * 1024 ))

bench_build orvo4_cli orvo4_devicectl orvo4_packagetool flash SLA_Challenge
cli="$build/bin/orvo4_cli"
devicectl="$build/tools/orvo4_devicectl"
tool="$build/tools/orvo4_packagetool"

# Not named after the application: its leftover cleaning would take it.
scratch=$(mktemp -d "$bench_dir/devices-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
devices="$scratch/devices"
ports=()
for (( n = 1; n <= count; n++ )); do ports+=("bay$n"); done
all_ports=$(IFS=,; echo "${ports[*]}")

# A load of 7 partitions as the demo makes it, prepared once; every run below
# reuses it through --work, so only the device part is timed.
"$tool" sample "$scratch/load" --partitions 7 --image-size $(( size_mib * 1048576 / 7 / 4096 * 4096 )) >/dev/null
mkdir -p "$scratch/www"
"$tool" pack "$scratch/load" "$scratch/www/KXT07_v1.0.3_full.zip" --stored >/dev/null
rm -rf "$scratch/load"
"$cli" prepare "$scratch/www/KXT07_v1.0.3_full.zip" --work "$scratch/work" --full-reset --quiet >/dev/null
rm -f "$scratch/www/KXT07_v1.0.3_full.zip"
load="$scratch/work/merged"

images=$("$cli" partitions "$scratch/work" --json | python3 -c '
import json, sys
rows = [r for r in json.load(sys.stdin)["partitions"] if r.get("download")]
print(len(rows), sum(int(r["imageSize"]) for r in rows))
')
read -r image_count bytes <<< "$images"
# The write speed that makes one device take the wanted seconds for the images alone.
speed=$(( bytes / seconds ))

# Empties the named devices' storage, plugs them and sets their speed.
fresh() {
    local port
    for port in "$@"; do
        "$devicectl" --device "$devices" --name "$port" create >/dev/null
        "$devicectl" --device "$devices" --name "$port" fault speed "$speed" >/dev/null
    done
}

verify() {
    local port
    for port in "$@"; do
        if ! "$devicectl" --device "$devices" --name "$port" verify "$load" > "$scratch/verify.txt"; then
            echo "storage of $port does not match the load:" >&2
            cat "$scratch/verify.txt" >&2
            exit 1
        fi
    done
}

# One `orvo4_cli bench` process for the given ports under /usr/bin/time; leaves
# "seconds kib" in $scratch/time and the report in $scratch/report.json. Fails
# unless every port was updated.
run_bench() {
    local list="$1" wanted
    wanted=$(tr ',' '\n' <<< "$list" | wc -l)
    sync
    if ! ORVO4_VIRTUAL_DEVICE="$devices" /usr/bin/time -f '%e %M' -o "$scratch/time" \
            "$cli" bench --work "$scratch/work" --full-reset --devices "$list" --wait 30 --json --quiet \
            > "$scratch/report.json" 2> "$scratch/stderr.txt"; then
        echo "orvo4_cli bench --devices $list failed:" >&2
        cat "$scratch/report.json" "$scratch/stderr.txt" >&2
        exit 1
    fi
    python3 - "$wanted" "$scratch/report.json" <<'EOF' || { cat "$scratch/report.json" >&2; exit 1; }
import json, sys
devices = json.load(open(sys.argv[2])).get("devices", [])
if len(devices) != int(sys.argv[1]) or not all(d.get("ok") for d in devices):
    sys.exit("not every device was updated")
EOF
}

# "seconds kib" per round and way.
: > "$scratch/alone.txt"
: > "$scratch/sequential.txt"
: > "$scratch/together.txt"
: > "$scratch/per-device.txt"

way_alone() {
    fresh "${ports[0]}"
    run_bench "${ports[0]}"
    cat "$scratch/time" >> "$scratch/alone.txt"
    verify "${ports[0]}"
}

way_sequential() {
    local port total=0 peak=0 s k
    fresh "${ports[@]}"
    for port in "${ports[@]}"; do
        run_bench "$port"
        read -r s k < "$scratch/time"
        total=$(awk -v a="$total" -v b="$s" 'BEGIN { print a + b }')
        (( k > peak )) && peak=$k
        verify "$port"
    done
    echo "$total $peak" >> "$scratch/sequential.txt"
}

way_together() {
    fresh "${ports[@]}"
    run_bench "$all_ports"
    cat "$scratch/time" >> "$scratch/together.txt"
    python3 -c '
import json, sys
print(", ".join("%s %.2f s" % (d["port"], d["seconds"]) for d in json.load(open(sys.argv[1]))["devices"]))
' "$scratch/report.json" >> "$scratch/per-device.txt"
    verify "${ports[@]}"
}

# Rotate the order over the rounds so that no way always comes first.
ways=(way_alone way_sequential way_together)
for (( round = 0; round < rounds; round++ )); do
    for (( i = 0; i < 3; i++ )); do
        "${ways[$(( (round + i) % 3 ))]}"
    done
done

alone_s=$(cut -d' ' -f1 "$scratch/alone.txt" | median)
sequential_s=$(cut -d' ' -f1 "$scratch/sequential.txt" | median)
together_s=$(cut -d' ' -f1 "$scratch/together.txt" | median)
alone_kib=$(cut -d' ' -f2 "$scratch/alone.txt" | sort -g | tail -1)
sequential_kib=$(cut -d' ' -f2 "$scratch/sequential.txt" | sort -g | tail -1)
together_kib=$(cut -d' ' -f2 "$scratch/together.txt" | sort -g | tail -1)
goal_mib=$(( 64 + 16 * count ))

echo "machine: $(nproc) cores, $(uname -m)"
echo "load: ${size_mib} MiB, ${image_count} images, ${bytes} bytes per device, device speed ${speed} bytes/s (${seconds} s of writing for one device), ${count} devices, ${rounds} round(s), median times"
echo
awk -v n="$count" -v a="$alone_s" -v s="$sequential_s" -v t="$together_s" \
    -v ak="$alone_kib" -v sk="$sequential_kib" -v tk="$together_kib" 'BEGIN {
    format = "%-22s  %6s  %12s  %14s  %19s  %8s\n"
    printf format, "way", "wall_s", "per_device_s", "ratio_to_alone", "ratio_to_sequential", "peak_MiB"
    printf format, "one alone", sprintf("%.2f", a), sprintf("%.2f", a), "1.00", sprintf("%.2f", a / s), sprintf("%.1f", ak / 1024)
    printf format, n " one after another", sprintf("%.2f", s), sprintf("%.2f", s / n), sprintf("%.2f", s / a), "1.00", sprintf("%.1f", sk / 1024)
    printf format, n " at once", sprintf("%.2f", t), sprintf("%.2f", t / n), sprintf("%.2f", t / a), sprintf("%.2f", t / s), sprintf("%.1f", tk / 1024)
}'
echo
echo "each device at once (last round): $(tail -1 "$scratch/per-device.txt")"
awk -v a="$alone_s" -v t="$together_s" -v n="$count" 'BEGIN {
    r = t / a
    printf "goal: %d at once within 1.30 x one alone: %.2f, %s\n", n, r, (r <= 1.30 ? "met" : "MISSED") }'
awk -v k="$together_kib" -v g="$goal_mib" -v n="$count" 'BEGIN {
    m = k / 1024
    printf "goal: peak at once within %d MiB (64 + 16 per device): %.1f MiB, %s\n", g, m, (m <= g ? "met" : "MISSED") }'
echo "every device's storage verified against the load after every run: yes"
