#!/usr/bin/env bash
# Sets up, builds and starts the tool.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
exec "$build/bin/Orvo4_Recovery_Tool"
