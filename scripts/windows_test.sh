#!/usr/bin/env bash
# Builds the Windows cross build (scripts/windows_build.sh, into build-windows/
# or $BUILD_DIR) and runs its whole test suite under Wine:
#   scripts/windows_test.sh [CMake options of the Windows build...]
# Each test program runs in a Wine prefix of its own (tests/wine/run_test.sh).
# The services the tests need on this machine's side (nginx, tinyproxy) come
# from the test services broker, a Linux program built first from the same
# sources in <build>/host-tests. Parallel tests: $ORVO4_TEST_JOBS, default the
# number of processors, at least 4.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-windows}
host=$build/host-tests
# The tests under Wine mostly wait (on Wine, the window platform, the device), so
# a small machine runs at least four at once: on two cores that halves the time.
jobs=${ORVO4_TEST_JOBS:-$(($(nproc) < 4 ? 4 : $(nproc)))}

"$root/scripts/setup.sh" --windows
generator=()
command -v ninja >/dev/null && [[ ! -f "$host/Makefile" ]] && generator=(-G Ninja)
cmake -S "$root" -B "$host" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DORVO4_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$host" --target orvo4_testservices --parallel "$jobs"

BUILD_DIR=$build "$root/scripts/windows_build.sh" -DORVO4_HOST_TESTSERVICES="$host/tests/wine/orvo4_testservices" "$@"
cd "$build"
ctest --output-on-failure --parallel "$jobs" --timeout 900
