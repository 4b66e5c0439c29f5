#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each, one
# after another, for the given time (outside CI).
#   scripts/fuzz.sh [seconds] [target...]     default 60 s, every target in fuzz/
# Seeds come from fuzz/corpus/<target>/ (left as they are); what the fuzzer
# finds goes to build-fuzz/corpus/<target>/, crashes to build-fuzz/artifacts/<target>/,
# the whole output to build-fuzz/logs/<target>.log.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-fuzz
seconds=${1:-60}
[[ $# -gt 0 ]] && shift
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 [seconds] [target...]" >&2
    exit 2
fi
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    mapfile -t targets < <(cd "$root/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi

"$root/scripts/setup.sh"
command -v clang++ >/dev/null || { echo "clang++ is missing (apt install clang)" >&2; exit 2; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DORVO4_FUZZ=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

# Scratch folders of the container and zip targets stay inside the build folder.
mkdir -p "$build/scratch" "$build/logs"
export TMPDIR=$build/scratch
export ASAN_OPTIONS="detect_stack_use_after_return=1 allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/fuzz/leak.supp print_suppressions=0"

status=0
summary=()
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    artifacts=$build/artifacts/$target/
    log=$build/logs/$target.log
    mkdir -p "$corpus" "$artifacts"
    echo "== $target: $seconds s"
    extra=()
    asan=$ASAN_OPTIONS
    # Qt 5.15's JSON parser leaks the containers it had built when it meets an
    # error deep inside (reproduced with QJsonDocument::fromJson alone); its
    # frames have no symbols to suppress by, so leaks are not checked there.
    if [[ $target == fuzz_catalog_json ]]; then
        extra+=(-detect_leaks=0)
        asan+=" detect_leaks=0"
    fi
    rc=0
    (cd "$build/scratch" && ASAN_OPTIONS=$asan "$build/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts" ${extra[@]+"${extra[@]}"} "$corpus" "$root/fuzz/corpus/$target") \
        >"$log" 2>&1 || rc=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
    if [[ $rc -eq 0 ]]; then
        result=ok
    else
        result="FAILED (exit $rc, see $log and $artifacts)"
        status=1
    fi
    summary+=("$(printf '%-24s executions %-10s %-22s %s' "$target" "${execs:-?}" "${cov:-cov: ?}" "$result")")
    tail -n 12 "$log"
done
echo
printf '%s\n' "${summary[@]}"
exit $status
