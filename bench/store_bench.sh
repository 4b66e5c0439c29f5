#!/usr/bin/env bash
# Times the window from "Firmware Download" to the load prepared with a package from a
# loopback nginx: the package store empty (the package is downloaded) against the
# package kept there by that run (no request; its MD5 is checked again while unpacking).
#
#   bench/store_bench.sh [--size-mib N] [--rounds N]
#
#   --size-mib N  package size (default 1024, i.e. 1 GiB)
#   --rounds N    runs of each; the median counts (default 3)
#
# Scratch files and the run's package store go below $BENCH_DIR (default /var/tmp) and
# are removed at the end; the driver is built in $BENCH_BUILD_DIR (default build-bench,
# Release).
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_size_and_rounds "$@"

# Served package, kept package, container and load at once, and room to spare.
need_kib=$(( size_mib * 1024 * 5 + 1024 * 1024 ))
bench_require_space "$bench_dir" "$need_kib"

bench_build store_bench

scratch=$(mktemp -d "$bench_dir/store-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tmp" "$scratch/cache"
# Its own temporary folder (the window cleans leftover working folders there) and its
# own cache location (the package store), never the account's.
TMPDIR="$scratch/tmp" XDG_CACHE_HOME="$scratch/cache" QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.qpa.*=false' \
    "$build/bin/store_bench" --size-mib "$size_mib" --rounds "$rounds"
