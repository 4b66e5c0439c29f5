#!/usr/bin/env bash
# Every benchmark in one go, optimised (build-bench, Release), and BENCHMARKS.md
# written anew from what this run measured: the machine, the date, per item a
# table with the ratio to its baseline (measured in the same run) and the command
# to repeat it. Outside CI.
#
#   bench/run_all.sh [--quick] [--output FILE]
#
#   --quick   256 MiB sizes only, no 1 GiB or zip64 runs, 3 s devices (a few minutes)
#   --output  where to write (default BENCHMARKS.md at the top of the tree)
#   --from-logs  measure nothing; write the file again from the last run's logs
#
# Scratch files go below $BENCH_DIR (default /var/tmp); logs of every step go to
# $BENCH_LOG_DIR (default build-bench/bench-logs).
set -uo pipefail

quick=0
from_logs=0
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
output="$root/BENCHMARKS.md"
while [[ $# -gt 0 ]]; do
    case "$1" in
        --quick) quick=1; shift ;;
        --output) output="$2"; shift 2 ;;
        --from-logs) from_logs=1; shift ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

# Every script below builds in the same place.
export BENCH_BUILD_DIR="$build"
logs="${BENCH_LOG_DIR:-$build/bench-logs}"
mkdir -p "$logs"

(( from_logs )) || {
echo "Building optimised in $build ..."
bench_build extraction_bench download_bench prepare_bench parse_bench startup_bench \
    heartbeat_bench store_bench orvo4_cli orvo4_devicectl orvo4_packagetool flash SLA_Challenge >"$logs/build.log" 2>&1 || {
    echo "build failed; see $logs/build.log" >&2
    exit 1
}
}

free_gib=$(( $(df -Pk "$bench_dir" | awk 'NR == 2 { print $4 }') / 1048576 ))
large_sizes="1024"
(( quick )) && large_sizes=""

# Runs one step, its output into a log; "ok" or "failed" as the status.
run_step() {
    local name="$1"; shift
    (( from_logs )) && return 0
    echo "[$(date +%H:%M:%S)] $name: $*"
    if "$@" >"$logs/$name.log" 2>&1; then
        echo ok >"$logs/$name.status"
    else
        echo failed >"$logs/$name.status"
        echo "  failed; see $logs/$name.log" >&2
    fi
}
failed_note() { echo "Not measured: the run failed (\`$1\`); its log was $logs/$2.log."; }

# A whitespace table from a script's output as a Markdown table: from the line
# whose first field is $2 to the first line with another number of fields.
md_table() {
    awk -v first="$2" '
        !started && $1 == first { started = 1; n = NF }
        started {
            if (NF != n) exit
            line = "|"
            for (i = 1; i <= NF; i++) line = line " " $i " |"
            print line
            if (++rows == 1) {
                line = "|"
                for (i = 1; i <= NF; i++) line = line (i == 1 ? "---|" : "---:|")
                print line
            }
        }' "$1"
}

# The same for tables whose first column holds spaces: columns are two spaces or more apart.
md_table_wide() {
    awk -F '  +' -v first="$2" '
        !started && $1 == first { started = 1 }
        started {
            sub(/ +$/, "")
            if (NF < 2) exit
            line = "|"
            for (i = 1; i <= NF; i++) line = line " " $i " |"
            if (rows == 0) n = NF
            for (i = NF + 1; i <= n; i++) line = line " |"
            print line
            if (++rows == 1) {
                line = "|"
                for (i = 1; i <= n; i++) line = line (i == 1 ? "---|" : "---:|")
                print line
            }
        }' "$1"
}

# 1. Extraction.
extraction_runs=("256" $large_sizes)
for size in "${extraction_runs[@]}"; do
    run_step "extraction-$size" "$root/bench/extraction_bench.sh" --size-mib "$size" --rounds 3
done
zip64_note=""
if (( quick )); then
    zip64_note="The zip64 case (\`bench/extraction_bench.sh --large\`) was left out (\`--quick\`)."
elif (( free_gib < 15 )); then
    zip64_note="The zip64 case was skipped: it needs about 15 GiB free in $bench_dir, there were $free_gib GiB. Run \`BENCH_DIR=/roomier/folder bench/extraction_bench.sh --large\` on its own."
else
    run_step extraction-zip64 "$root/bench/extraction_bench.sh" --large
fi

# 2. Preparation.
prepare_sizes="256 $large_sizes"
run_step prepare "$root/bench/prepare_bench.sh" --sizes "${prepare_sizes% }" --rounds 3

# 3. Download.
download_size=1024
(( quick )) && download_size=256
run_step download "$root/bench/download_bench.sh" --size-mib "$download_size" --rounds 3

# 4. Whole update through the virtual device.
update_size=$download_size
run_step update "$root/bench/update_bench.sh" --size-mib "$update_size" --rounds 3

# 5. Parse and start-up.
run_step parse "$root/bench/parse_bench.sh"

# 6. Heartbeat through the window; its temporary folder is its own, since the
#    program cleans leftover working folders there, and so is its cache location,
#    where the program keeps the package.
heartbeat_scratch=$(mktemp -d "$bench_dir/heartbeat-bench.XXXXXX")
(( from_logs )) && zip64_note=$( [[ -f "$logs/extraction-zip64.status" ]] || echo "$zip64_note")
run_step heartbeat env TMPDIR="$heartbeat_scratch" XDG_CACHE_HOME="$heartbeat_scratch/cache" \
    QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.qpa.*=false' \
    "$build/bin/heartbeat_bench" --size-mib "$download_size"
rm -rf "$heartbeat_scratch"

# 7. Several devices at once.
devices_args=()
(( quick )) && devices_args=(--quick)
run_step devices "$root/bench/bench_devices.sh" "${devices_args[@]}"
devices_command="bench/bench_devices.sh${devices_args[*]:+ ${devices_args[*]}}"
devices_seconds=10
(( quick )) && devices_seconds=3

# 8. The package kept in the store against downloaded.
run_step store "$root/bench/store_bench.sh" --size-mib "$download_size" --rounds 3

status() { cat "$logs/$1.status" 2>/dev/null || echo missing; }

echo "Writing $output"
{
cat <<EOF
# Benchmarks

Benchmarks are run by hand, never by CI. Each one compares against a baseline
measured in the same run; compare the ratios, not the absolute times (another
process, such as a fuzzer on one core, may share the machine). Everything
below was written by one run of

\`\`\`
bench/run_all.sh            # builds optimised (build-bench, Release), runs items 1 to 8, writes this file
bench/run_all.sh --quick    # 256 MiB sizes only, no 1 GiB or zip64 runs, 3 s devices in item 7
\`\`\`

Each section names the command that repeats its figures. Ratios are ours divided by
the baseline: below 1.00 we are faster. Peaks are \`/usr/bin/time\`'s maximum
resident set size.

## Machine

| | |
|---|---|
| date | $(date -u '+%Y-%m-%d %H:%M UTC') |
| architecture | $(uname -m) |
| cores | $(nproc) |
| memory | $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) |
| disk free in $bench_dir at the start | $free_gib GiB |
| system | $(. /etc/os-release 2>/dev/null && echo "$PRETTY_NAME"), Qt $(qmake -query QT_VERSION 2>/dev/null || echo 5), $(unzip -v 2>/dev/null | head -1 | cut -d' ' -f1-2), nginx $(/usr/sbin/nginx -v 2>&1 | cut -d/ -f2) |
| commit | $(git -C "$root" rev-parse --short HEAD 2>/dev/null), built from the working tree as it was |

## 1. Package extraction

The script generates a package "KXT07_v1.0.0_bench.zip" holding one pseudo-random
container "package/KXT07.dat" (stored: incompressible; deflated: about half
compressible, default level; generation is not timed), then unpacks it with
\`PackageExtractor\` (the driver's \`extract\` command) and with \`unzip -o -q -j\` into
separate folders, alternating which goes first, with a \`sync\` before each run.
Times are medians of the rounds; the two outputs are compared byte for byte.

Goal: no slower than \`unzip\` (ratio ≤ 1.00), peak memory under 64 MiB whatever the
package size.

EOF
for size in "${extraction_runs[@]}"; do
    echo "\`bench/extraction_bench.sh --size-mib $size --rounds 3\`:"
    echo
    if [[ $(status "extraction-$size") == ok ]]; then
        md_table "$logs/extraction-$size.log" variant
    else
        failed_note "bench/extraction_bench.sh --size-mib $size" "extraction-$size"
    fi
    echo
done
if [[ -n "$zip64_note" ]]; then
    echo "$zip64_note"
else
    echo "One stored zip64 package with a 4.5 GiB entry, \`bench/extraction_bench.sh --large\` (1 round):"
    echo
    if [[ $(status extraction-zip64) == ok ]]; then
        md_table "$logs/extraction-zip64.log" variant
    else
        failed_note "bench/extraction_bench.sh --large" extraction-zip64
    fi
fi
cat <<EOF

Our peak is the Qt runtime plus the one 1 MiB block; it does not grow with the package.

## 2. Package preparation

\`bench/prepare_bench.sh --sizes "${prepare_sizes% }" --rounds 3\`

A sample load of 17 partitions made with the package tool (\`super\` and \`userdata\`
45% of the size each, the rest spread over the other images), packed stored as
"KXT07_v1.0.3_bench.zip" (not timed). Each round: ours is \`PackageExtractor\` then
\`LoadAssembler\` on one thread, as the window runs them (every file copied into
"merged" with its MD5 computed on the way and checked, flash.xml, flash.xsd and the
scatter rewritten, scatter_e.bin written); the baseline is \`unzip -o -q -j\`, \`dd\`
of every file out of the container at the offsets the package tool prints, then
\`md5sum\` of the results, whose MD5s must equal the header's. The rerun is a second
assembly over the unchanged load (every file already matches, so one MD5 pass),
against \`md5sum\` of the same files.

Goal: no slower than the baseline (ratio ≤ 1.00), peak memory under 64 MiB and not
growing with the package; a rerun about one MD5 pass.

EOF
if [[ $(status prepare) == ok ]]; then
    md_table "$logs/prepare.log" package | sed '1s/| ratio | our/| ratio | our/; 1s/| ratio | rerun_peak/| rerun ratio | rerun_peak/'
else
    failed_note "bench/prepare_bench.sh" prepare
fi
cat <<EOF

Preparation writes the package's data twice (container, then load) and reads it
twice, with the MD5 computed while copying; the baseline needs a third read for its
MD5s. Our peak is the Qt runtime plus one 2 MiB block and the 1 MiB extraction
block. When the machine's memory holds whole packages in the page cache, both sides
read from memory; on a smaller machine both read from disk and the times grow alike.

## 3. Download

\`bench/download_bench.sh --size-mib $download_size --rounds 3\`

The script writes a pseudo-random file, starts its own nginx (one process, own
configuration, free loopback port, \`sendfile on\`) and downloads the file with
\`FileDownloader\` (one URL, streaming MD5), with \`curl -s -o\` and with
\`curl -s URL | tee FILE | md5sum\`, rotating the order, with a \`sync\` before each
run. Every round checks that our streamed MD5, the MD5 of our file on disk, curl's
file and the piped MD5 all equal the served file's.

Goal: within 10% of \`curl\`, peak memory flat and under 64 MiB.

EOF
if [[ $(status download) == ok ]]; then
    md_table "$logs/download.log" ours_s
else
    failed_note "bench/download_bench.sh" download
fi
cat <<EOF

Writing and MD5 run off the user-interface thread in \`PackageFileWriter\` (one thread
writes, one hashes what was written; at most 8 MiB read and not yet hashed; reading
from the reply pauses while the queue is full, so Qt's 1 MiB read buffer fills and
TCP slows the server). The 10% goal against plain curl cannot be met with a streamed
MD5 on this class of machine: MD5 is serial, one pass runs at about 730 MB/s
(\`openssl speed -evp md5\`), 1.47 s per GiB, more than curl's whole download. The two
cores are also shared by nginx, Qt's network thread, the user-interface thread and
the two writer threads. The fair baseline is the one that also produces the MD5
(curl | tee | md5sum). The 8 MiB queue adds about 10 MiB to the peak, flat with the
file size. With Qt's default unlimited read buffer the reply would grow with the
download (333 MiB for 256 MiB, measured earlier); the 1 MiB read buffer keeps it
bounded. Large downloads swing with the kernel's write-back of dirty pages.

## 4. Whole update through the virtual device

\`bench/update_bench.sh --size-mib $update_size --rounds 3\`

A load as in item 2, prepared once with \`orvo4_cli prepare\` (not timed). Ours is
\`orvo4_cli update --work FOLDER --full-reset\` against a fresh virtual device with no
\`speed\` setting (no limit): load parse, connection, secure-link step, storage
check, the write of every image and the reboot, the whole process timed. The
baseline is \`dd\` of each image the load writes into a sparse file at its address
(\`oflag=seek_bytes conv=notrunc,sparse\`). Both storages are checked with
\`orvo4_devicectl verify\` against the load after every round.

EOF
if [[ $(status update) == ok ]]; then
    grep '^load:' "$logs/update.log" | sed 's/^load: /Load: /'
    echo
    md_table "$logs/update.log" ours_s
else
    failed_note "bench/update_bench.sh" update
fi
cat <<EOF

## 5. Load parse and start-up

\`bench/parse_bench.sh\` (\`--partitions N\`, \`--rounds N\`)

Parse: a scatter of 300 partitions from the package tool's sample load, stored
scrambled as scatter_e.bin, with flash.xml naming it and flash.xsd beside it. Ours
is what the window's loader thread does: \`FlashXMLParser\` (schema check of
flash.xml, then the DOM) and \`ScatterXMLParser\` (descramble, DOM, partitions with
their image paths). Baselines: flash.xml and the plain scatter into a \`QDomDocument\`
without a schema, and \`xmllint --noout\` of the same (with the schema for flash.xml),
100 parses per process. The ratio is ours divided by that row's time.

Start-up: from the moment the script starts the process to the first expose of its
window on the offscreen platform. Ours runs what the program's \`main\` does (engine
start-up, font substitution, \`MainWindow\`); the baseline is a \`QLabel\` in a
\`QApplication\` built the same way.

EOF
if [[ $(status parse) == ok ]]; then
    grep '^parse:' "$logs/parse.log" | sed 's/^parse: /Parse: /'
    echo
    awk '/^start-up/ { exit } { print }' "$logs/parse.log" > "$logs/parse.part"
    md_table_wide "$logs/parse.part" side
    echo
    grep '^start-up' "$logs/parse.log" | sed 's/^start-up/Start-up/'
    echo
    awk '/^start-up/ { found = 1 } found' "$logs/parse.log" > "$logs/startup.part"
    md_table_wide "$logs/startup.part" side
else
    failed_note "bench/parse_bench.sh" parse
fi
cat <<EOF

## 6. Heartbeat of the user-interface thread

\`d=\$(mktemp -d); TMPDIR=\$d XDG_CACHE_HOME=\$d/cache QT_QPA_PLATFORM=offscreen build-bench/bin/heartbeat_bench --size-mib $download_size\`

The real window, offscreen, through a whole update: the catalog over HTTPS and a
$download_size MiB package (17 partitions, stored) over HTTP from a loopback nginx
(\`tests/support/NginxServer\`), preparation, the load parse, the connection and the
update against the virtual device without a speed limit; the device's storage is
verified against the load afterwards. A 10 ms \`QTimer\` on the user-interface thread
records the longest time between two beats in each phase (phases follow the window's
own signals). The baseline is the same timer in an idle event loop for the same
total time. A gap far above the baseline means a blocking call on the
user-interface thread; the window test \`test_gui_end_to_end\` fails above 250 ms.

EOF
if [[ $(status heartbeat) == ok ]]; then
    awk '
        $1 == "phase" { name[++n] = $2; worst[n] = $3; duration[n] = $4; beats[n] = $5; if ($2 == "idle") idle = $3 }
        END {
            print "| phase | worst gap (ms) | idle worst gap (ms) | ratio | phase length (ms) | beats |"
            print "|---|---:|---:|---:|---:|---:|"
            for (i = 1; i <= n; i++) if (name[i] != "idle")
                printf "| %s | %d | %d | %.2f | %d | %d |\n", name[i], worst[i], idle, worst[i] / idle, duration[i], beats[i]
        }' "$logs/heartbeat.log"
else
    failed_note "heartbeat_bench --size-mib $download_size" heartbeat
fi
cat <<EOF

## 7. Several devices at once

\`$devices_command\`

\`orvo4_cli bench\` updates several devices at once from one load, each on its own
session and thread. A 256 MiB load of 7 partitions from the package tool, prepared
once with \`orvo4_cli prepare\` (not timed); every run reuses it through \`--work\`.
Four virtual devices (bay1 to bay4, one port each) get a write speed limit of the
load's image bytes divided by $devices_seconds s, so that one device alone writes for about
$devices_seconds s. The same devices are updated three ways in one run: one alone
(\`orvo4_cli bench --devices bay1\`, the baseline), the four one after another (one
such process per device, their times added) and the four at once (\`orvo4_cli bench
--devices bay1,bay2,bay3,bay4\`), the whole process timed each time, from start-up to
the last device's reboot. Every device is created anew (storage emptied) before each
way and its storage is checked with \`orvo4_devicectl verify\` against the load after
each run; a difference fails the benchmark. The peak is the maximum resident set of
the \`orvo4_cli bench\` process (for one after another, the largest of the four); the
virtual devices' side runs inside it, through the flash engine library.

Goal: the four at once within 1.30 times one alone, peak memory at most
64 MiB + 16 MiB per device (128 MiB for four).

EOF
if [[ $(status devices) == ok ]]; then
    grep '^load:' "$logs/devices.log" | sed 's/^load: /Load: /'
    echo
    md_table_wide "$logs/devices.log" way
    echo
    grep -E '^(each device|goal)' "$logs/devices.log" | sed 's/^each device/- Each device/; s/^goal/- Goal/; s/ x / × /'
else
    failed_note "$devices_command" devices
fi
cat <<EOF

## 8. The package kept between runs

\`bench/store_bench.sh --size-mib $download_size --rounds 3\`

The real window, offscreen, from "Firmware Download" to the load prepared (the
connect page): a $download_size MiB package (17 partitions, stored) from a loopback
nginx (\`tests/support/NginxServer\`), with its own temporary folder and cache
location. Each round empties the package store and times the window twice: first
without the package (download with its MD5 taken as the bytes arrive, unpacking, load
assembly; the download keeps the package in the store), then with the package that
run kept (no request; the MD5 is taken again from the bytes the unpacking reads). A
\`sync\` comes before each run; both find the package in the page cache, the served
copy or the kept one. The ratio is the kept package's median over the download's.

Goal: at most 0.50 (the network part goes; the MD5 check stays).

EOF
if [[ $(status store) == ok ]]; then
    grep '^package:' "$logs/store.log" | sed 's/^package: /Package: /'
    echo
    md_table "$logs/store.log" stored_s
    echo
    grep '^checksum' "$logs/store.log" | sed 's/^checksum/- The checksum/'
else
    failed_note "bench/store_bench.sh" store
fi
} > "$output.new" && mv "$output.new" "$output"

echo "Done: $output (logs in $logs)"
failures=$(grep -l failed "$logs"/*.status 2>/dev/null | wc -l)
(( failures == 0 ))
