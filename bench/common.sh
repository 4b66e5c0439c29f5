# The one set-up of the benchmark scripts: sourced, not run. It installs what the
# benchmarks and their baselines need through the project's set-up script (the
# build's packages plus its --bench group) and sets
#   root       the top of the tree
#   build      the optimised build: $BENCH_BUILD_DIR, default build-bench (Release)
#   bench_dir  the folder for scratch files: $BENCH_DIR, default /var/tmp

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${BENCH_BUILD_DIR:-$root/build-bench}"
bench_dir="${BENCH_DIR:-/var/tmp}"
"$root/scripts/setup.sh" --bench || exit 1

# Configures the optimised build and builds the given targets in it.
bench_build() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null &&
        cmake --build "$build" --parallel "$(nproc)" --target "$@" >/dev/null
}

# Refuses politely when the folder has less than the given KiB free; a third
# argument names another way out than a roomier folder.
bench_require_space() {
    local folder="$1" need_kib="$2" hint="${3:-}" free_kib
    free_kib=$(df -Pk "$folder" | awk 'NR == 2 { print $4 }')
    if (( free_kib < need_kib )); then
        echo "Not enough room in $folder: $(( need_kib / 1048576 )) GiB needed, $(( free_kib / 1048576 )) GiB free." >&2
        echo "Set BENCH_DIR to a roomier folder${hint:+, or $hint}." >&2
        exit 1
    fi
}

# The options of a benchmark that takes only a package size and a round count:
# sets size_mib (default 1024) and rounds (default 3).
bench_size_and_rounds() {
    size_mib=1024
    rounds=3
    while [[ $# -gt 0 ]]; do
        case "$1" in
            --size-mib) size_mib="$2"; shift 2 ;;
            --rounds) rounds="$2"; shift 2 ;;
            *) echo "unknown option: $1" >&2; exit 2 ;;
        esac
    done
}

# The middle value of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
