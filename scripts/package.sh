#!/usr/bin/env bash
# Builds the Debian package with CPack, installs it into a temporary root with
# dpkg -x and starts the installed program there offscreen for a moment, and
# the installed command-line tool once.
# Usage: scripts/package.sh   (the .deb lands in build/, or $BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/orvo4-recovery-tool_*.deb | head -n 1)
echo "Package: $deb"

target=$(mktemp -d)
trap 'rm -rf "$target"' EXIT INT TERM
dpkg -x "$deb" "$target"
for file in usr/bin/orvo4-recovery-tool usr/bin/orvo4_cli usr/lib/orvo4-recovery-tool/libflash.so \
    usr/lib/orvo4-recovery-tool/libSLA_Challenge.so usr/share/applications/orvo4-recovery-tool.desktop \
    usr/share/icons/hicolor/256x256/apps/orvo4-recovery-tool.png; do
    [[ -e "$target/$file" ]] || { echo "missing in the package: $file" >&2; exit 1; }
done
"$target/usr/bin/orvo4_cli" --help >/dev/null

# Still running after three seconds means it started: loaded its libraries and showed its window.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$target/usr/bin/orvo4-recovery-tool" >/dev/null 2>&1 || status=$?
if [[ $status -ne 124 ]]; then
    echo "the installed program ended by itself (status $status)" >&2
    exit 1
fi
echo "Installed into a temporary root and started offscreen: ok"
