#!/usr/bin/env bash
# Sets up, builds and runs every test: the Linux build and its suite, then the
# Windows cross build, its whole suite under Wine, and the Windows package with
# its installer checked under Wine. The Windows build goes to build-windows/
# ($WINDOWS_BUILD_DIR); its libraries come from their cache when it is there.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
windows_build=${WINDOWS_BUILD_DIR:-$root/build-windows}
"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)

# The ordinary CMake way with the other generator CMake users meet on Linux
# (Unix Makefiles when the scripts build with Ninja) builds the core and the programs too.
other=(-G "Unix Makefiles")
[[ -f "$build/Makefile" ]] && other=(-G Ninja)
cmake -S "$root" -B "$build-other" "${other[@]}" -DORVO4_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build-other" --parallel "$(nproc)" --target orvo4core Orvo4_Recovery_Tool orvo4_cli

# Windows: the same sources built with MinGW-w64, every test run under Wine.
BUILD_DIR=$windows_build "$root/scripts/windows_test.sh"
BUILD_DIR=$windows_build "$root/scripts/windows_package.sh" >/dev/null
