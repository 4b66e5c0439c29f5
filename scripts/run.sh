#!/usr/bin/env bash
# Sets up, builds and starts the tool against the demo environment (scripts/demo.sh).
set -euo pipefail
exec "$(dirname "${BASH_SOURCE[0]}")/demo.sh" "$@"
