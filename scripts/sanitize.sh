#!/usr/bin/env bash
# Builds everything with a sanitizer and runs the tests there (outside CI).
#   scripts/sanitize.sh thread  [ctest -R regex]   ThreadSanitizer, into build-tsan/
#   scripts/sanitize.sh address [ctest -R regex]   AddressSanitizer + UBSan, into build-asan/
# With a regex only the matching tests (and what they need) are built and run.
# JOBS caps the build's parallel jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:-}
regex=${2:-}
case "$mode" in
thread) build=$root/build-tsan ;;
address) build=$root/build-asan ;;
*)
    echo "usage: $0 thread|address [ctest -R regex]" >&2
    exit 2
    ;;
esac

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DORVO4_WARNINGS_AS_ERRORS=ON -DORVO4_SANITIZE="$mode" >/dev/null

targets=()
if [[ -n "$regex" ]]; then
    # Each test is named after its executable target.
    mapfile -t targets < <(cd "$build" && ctest -N -R "$regex" | sed -n 's/^ *Test *#[0-9]*: *//p')
    if [[ ${#targets[@]} -eq 0 ]]; then
        echo "no test matches $regex" >&2
        exit 2
    fi
fi
supp=$root/scripts/sanitize
# Debian's Qt is not built with TSan: its QMutex, QWaitCondition, event queue,
# QThread::wait and QThreadPool order threads through futexes TSan cannot see,
# so accesses Qt orders correctly are reported as races.
# ignore_noninstrumented_modules=1 makes TSan skip the accesses (and the
# malloc/free/memcpy) made from uninstrumented libraries such as Qt, while our
# code is still checked in full and pthread locks are still honoured; the few
# reports left where Qt alone orders our data are suppressed in thread.supp.
tsan="suppressions=$supp/thread.supp second_deadlock_stack=1 ignore_noninstrumented_modules=1"
asan="detect_stack_use_after_return=1 strict_init_order=1"
export LSAN_OPTIONS="suppressions=$supp/leak.supp print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
# Tools run by the build (picture and code generators) print their reports but
# do not stop the build; the tests below are what this script checks.
TSAN_OPTIONS="$tsan exitcode=0" ASAN_OPTIONS="$asan detect_leaks=0" \
    cmake --build "$build" --parallel "${JOBS:-$(nproc)}" ${targets[@]:+--target "${targets[@]}"}

export TSAN_OPTIONS="$tsan"
# Leak suppressions name frames deep inside Qt, which Debian builds without
# frame pointers; the fast unwinder stops there, so allocations are unwound
# from the debug tables instead. Sixteen frames reach the Qt entry points the
# suppressions name and keep the user-interface thread within its heartbeat.
export ASAN_OPTIONS="$asan detect_leaks=1 fast_unwind_on_malloc=0 malloc_context_size=16"
cd "$build"
# A sanitizer report ends the test process with a failing status, so ctest fails.
ctest --output-on-failure --timeout 1800 ${regex:+-R "$regex"}
