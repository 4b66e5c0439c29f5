#!/usr/bin/env bash
# Cross-builds the whole project for 64-bit Windows with MinGW-w64, against the
# libraries scripts/windows_deps.sh builds (the last line it prints is their
# prefix), into build-windows/ (or $BUILD_DIR):
#   scripts/windows_build.sh [CMake options of the Windows build...]
# The programs land in bin/ with every DLL and Qt plugin they load, so they run
# from there under Wine or on Windows; `cmake --install <build> --prefix DIR`
# makes the folder a person runs. Jobs: ORVO4_WINDOWS_BUILD_JOBS, default nproc.
# What runs during the build runs on this machine: the picture generator is
# built first from the same sources in a small Linux build, <build>/host, and
# the Windows build runs that one, so the pictures are the same as on Linux.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-windows}
host=$build/host
jobs=${ORVO4_WINDOWS_BUILD_JOBS:-$(nproc)}

"$root/scripts/setup.sh" --windows
prefix=$("$root/scripts/windows_deps.sh" | tail -n 1)
if [[ ! -f "$prefix/lib/cmake/Qt5/Qt5Config.cmake" ]]; then
    echo "windows_build: scripts/windows_deps.sh named no Windows Qt prefix: '$prefix'" >&2
    exit 1
fi

generator() { # the build folder; its own generator once it has one
    command -v ninja >/dev/null && [[ ! -f "$1/Makefile" ]] && echo "-GNinja"
    return 0
}

# Only what the Windows build runs; no tests and no development tools.
mapfile -t host_generator < <(generator "$host")
cmake -S "$root" -B "$host" "${host_generator[@]}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DORVO4_DEVELOPMENT_TOOLS=OFF -DORVO4_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$host" --target orvo4_artgen --parallel "$jobs"

mapfile -t build_generator < <(generator "$build")
cmake -S "$root" -B "$build" "${build_generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/MinGW64Toolchain.cmake" \
    -DORVO4_WINDOWS_DEPS_PREFIX="$prefix" -DORVO4_HOST_TOOLS_DIR="$host/tools" -DORVO4_WARNINGS_AS_ERRORS=ON \
    "$@" >/dev/null
cmake --build "$build" --parallel "$jobs"
