# Shared by the benchmark scripts: sourced, not run.

# Installs the Debian packages a benchmark's baseline needs, when missing.
bench_install() {
    [[ $# -eq 0 ]] && return 0
    echo "Installing: $*"
    local sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

# Refuses politely when the folder has less than the given KiB free.
bench_require_space() {
    local folder="$1" need_kib="$2" free_kib
    free_kib=$(df -Pk "$folder" | awk 'NR == 2 { print $4 }')
    if (( free_kib < need_kib )); then
        echo "Not enough room in $folder: $(( need_kib / 1048576 )) GiB needed, $(( free_kib / 1048576 )) GiB free." >&2
        echo "Set BENCH_DIR to a roomier folder." >&2
        exit 1
    fi
}

# The middle value of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
