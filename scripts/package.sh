#!/usr/bin/env bash
# Builds the Debian package with CPack and its -dbgsym companion (the debug
# information of the stripped binaries), checks both with lintian, its
# informational tags included (an error or a hardening tag fails), installs the package into a temporary root with dpkg -x and starts
# the installed program there offscreen for a moment, and the installed
# command-line tool once.
# Usage: scripts/package.sh   (the .deb and .ddeb land in build-package/, or $PACKAGE_BUILD_DIR)
# The package has a build of its own, optimised with debug information and
# without the tests and the development tools: it builds only what it installs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PACKAGE_BUILD_DIR:-$root/build-package}
"$root/scripts/setup.sh" --package
BUILD_DIR=$build "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DORVO4_DEVELOPMENT_TOOLS=OFF
rm -f "$build"/orvo4-recovery-tool_*.deb "$build"/orvo4-recovery-tool-dbgsym_*.ddeb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/orvo4-recovery-tool_*.deb | head -n 1)
echo "Package: $deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
target=$work/root
dpkg -x "$deb" "$target"
arch_dir=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -dumpmachine)
program_dir=usr/lib/$arch_dir/orvo4-recovery-tool
for file in usr/bin/orvo4-recovery-tool usr/bin/orvo4_cli $program_dir/Orvo4_Recovery_Tool \
    $program_dir/orvo4_cli $program_dir/libflash.so $program_dir/libSLA_Challenge.so \
    usr/share/applications/orvo4-recovery-tool.desktop \
    usr/share/icons/hicolor/256x256/apps/orvo4-recovery-tool.png \
    usr/share/doc/orvo4-recovery-tool/copyright usr/share/doc/orvo4-recovery-tool/changelog.gz \
    usr/share/man/man1/orvo4-recovery-tool.1.gz usr/share/man/man1/orvo4_cli.1.gz \
    usr/lib/udev/rules.d/60-orvo4-recovery-tool.rules; do
    [[ -e "$target/$file" ]] || { echo "missing in the package: $file" >&2; exit 1; }
done

# The changelog's newest entry is this version, or the package would say otherwise.
version=$(dpkg-deb -f "$deb" Version)
head_line=$(zcat "$target/usr/share/doc/orvo4-recovery-tool/changelog.gz" | head -n 1)
if [[ "$head_line" != "orvo4-recovery-tool ($version) "* ]]; then
    echo "packaging/changelog starts with \"$head_line\", not with an entry for $version" >&2
    exit 1
fi

# The -dbgsym package: each packaged binary's debug information, taken from the
# unstripped copy in the build and filed under its build id, where debuggers look.
dbg=$work/dbgsym
build_ids=()
for file in Orvo4_Recovery_Tool orvo4_cli libflash.so libSLA_Challenge.so; do
    id=$(readelf -n "$target/$program_dir/$file" | awk '/Build ID:/ {print $3}')
    built_id=$(readelf -n "$build/bin/$file" | awk '/Build ID:/ {print $3}')
    if [[ -z "$id" || "$id" != "$built_id" ]]; then
        echo "$file in the package is not the build's $build/bin/$file (build id '$id' against '$built_id')" >&2
        exit 1
    fi
    mkdir -p "$dbg/usr/lib/debug/.build-id/${id:0:2}"
    objcopy --only-keep-debug --compress-debug-sections "$build/bin/$file" \
        "$dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    chmod 0644 "$dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    build_ids+=("$id")
done
mkdir -p "$dbg/DEBIAN" "$dbg/usr/share/doc"
ln -s orvo4-recovery-tool "$dbg/usr/share/doc/orvo4-recovery-tool-dbgsym"
architecture=$(dpkg-deb -f "$deb" Architecture)
cat >"$dbg/DEBIAN/control" <<EOF
Package: orvo4-recovery-tool-dbgsym
Source: orvo4-recovery-tool
Version: $version
Architecture: $architecture
Maintainer: $(dpkg-deb -f "$deb" Maintainer)
Installed-Size: $(du -sk --exclude=DEBIAN "$dbg" | cut -f1)
Depends: orvo4-recovery-tool (= $version)
Section: debug
Priority: optional
Description: debug symbols for orvo4-recovery-tool
Auto-Built-Package: debug-symbols
Build-Ids: ${build_ids[*]}
EOF
(cd "$dbg" && find usr -type f -printf '%P\n' | sort | sed 's|^|usr/|' | xargs md5sum >DEBIAN/md5sums)
ddeb=$build/orvo4-recovery-tool-dbgsym_${version}_${architecture}.ddeb
dpkg-deb --root-owner-group -Zxz --build "$dbg" "$ddeb" >/dev/null
echo "Debug symbols: $ddeb"

report=$(lintian --display-info --info "$deb" "$ddeb" 2>&1 | grep -v '^running with root privileges' || true)
[[ -n "$report" ]] && echo "$report"
if grep -q '^E:' <<<"$report"; then
    echo "lintian reports errors" >&2
    exit 1
fi
# The binaries are built with Debian's hardening flags; a hardening tag at any level means one lost them.
if grep -q ' hardening-' <<<"$report"; then
    echo "lintian finds a binary without Debian's hardening" >&2
    exit 1
fi
echo "lintian: no errors, no hardening tags"

"$target/usr/bin/orvo4_cli" --help >/dev/null

# Still running after three seconds means it started: loaded its libraries and showed its window.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$target/usr/bin/orvo4-recovery-tool" >/dev/null 2>&1 || status=$?
if [[ $status -ne 124 ]]; then
    echo "the installed program ended by itself (status $status)" >&2
    exit 1
fi
echo "Installed into a temporary root and started offscreen: ok"
