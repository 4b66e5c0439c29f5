#!/usr/bin/env bash
# Sets up the machine and builds the project into build/ (or $BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
generator=()
command -v ninja >/dev/null && [[ ! -f "$build/Makefile" ]] && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DORVO4_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
