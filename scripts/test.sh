#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)

# The ordinary CMake way with the other generator CMake users meet on Linux
# (Unix Makefiles when the scripts build with Ninja) builds the core and the programs too.
other=(-G "Unix Makefiles")
[[ -f "$build/Makefile" ]] && other=(-G Ninja)
cmake -S "$root" -B "$build-other" "${other[@]}" -DORVO4_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build-other" --parallel "$(nproc)" --target orvo4core Orvo4_Recovery_Tool orvo4_cli

# The Windows branches, which no Linux build compiles.
"$root/scripts/windows_check.sh"
