#!/usr/bin/env bash
# Writes the manual page of orvo4_cli from its own help, so the page cannot
# drift from the options: help2man turns the top-level --help into the page,
# and every command's --help (found in the "Commands:" list) is added as it
# prints, under COMMAND OPTIONS.
# Usage: cli_manpage.sh ORVO4_CLI STATIC_INCLUDE OUTPUT
set -euo pipefail
cli=$1 static=$2 out=$3

include=$(mktemp)
trap 'rm -f "$include"' EXIT
# roff reads a leading dot or quote as a request and a backslash as an escape.
escape() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

commands=$("$cli" --help | awk '/^Commands:/ {on=1; next} on && /^$/ {exit} on {print $1}')
[[ -n "$commands" ]] || { echo "no commands found in $cli --help" >&2; exit 1; }
{
    cat "$static"
    echo "[COMMAND OPTIONS]"
    for command in $commands; do
        echo ".SS \"orvo4_cli $command\""
        echo ".nf"
        # The exit codes are the same for every command and stand once, above.
        "$cli" "$command" --help | awk '/^Exit codes:/ {exit} {print}' | escape
        echo ".fi"
    done
} >"$include"

help2man --no-info --no-discard-stderr \
    --name="update the Orvo4 media device's firmware without a window" \
    --include="$include" --output="$out" "$cli"
