#!/usr/bin/env bash
# The Windows package: a folder and a zip a person unpacks and runs, and an
# installer for the current user (Debian's NSIS). Builds for Windows first
# (scripts/windows_build.sh; BUILD_DIR names the Windows build folder).
#   scripts/windows_package.sh     -> $BUILD_DIR/package/Orvo4_Recovery_Tool-<version>-windows-x64{/,.zip,-setup.exe}
# and checks the installer under Wine (packaging/windows/installer_test.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-windows}
export BUILD_DIR=$build

"$root/scripts/windows_build.sh"
command -v makensis >/dev/null || "$root/scripts/setup.sh" --windows

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
name=Orvo4_Recovery_Tool-$version-windows-x64
out=$build/package
stage=$out/$name
rm -rf "$out"
mkdir -p "$out"

# What a person runs, exactly as the install rules give it, without the debug
# information (the build's bin/ keeps it).
cmake --install "$build" --prefix "$stage" --strip >/dev/null

# The licences of what is shipped besides our own files: Debian's copyright file
# of each source package the libraries were built from (the sources stay in the
# libraries' cache), of the MinGW runtime, and the common licences they name.
prefix=$(sed -n 's/^ORVO4_WINDOWS_DEPS_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
sources=$(dirname "$(dirname "$prefix")")/sources
licenses=$stage/licenses
mkdir -p "$licenses"
cp "$root/packaging/copyright" "$licenses/Orvo4_Recovery_Tool.txt"
while read -r package package_version; do
    upstream=${package_version#*:}
    debian_tar=$sources/${package}_${upstream}.debian.tar.xz
    if [[ -f "$debian_tar" ]]; then
        tar -xJOf "$debian_tar" debian/copyright >"$licenses/$package.txt"
    elif [[ -f /usr/share/doc/$package/copyright ]]; then
        cp "/usr/share/doc/$package/copyright" "$licenses/$package.txt"
    else
        echo "windows_package: no copyright file for $package $package_version" >&2
        exit 1
    fi
done <"$(dirname "$prefix")/versions"
for package in gcc-mingw-w64-x86-64-posix-runtime mingw-w64-common; do
    cp "/usr/share/doc/$package/copyright" "$licenses/$package.txt"
done
# Qt is used under the LGPL 3, which Debian's file names only by its short name.
for license in LGPL-3 $(cat "$licenses"/*.txt | grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9]' |
    sed 's|.*/||' | sort -u); do
    if [[ -f /usr/share/common-licenses/$license ]]; then
        cp "/usr/share/common-licenses/$license" "$licenses/$license.txt"
    fi
done
for f in "$licenses"/*.txt; do
    sed -i 's/\r\?$/\r/' "$f"
done
sed "s/@VERSION@/$version/g" "$root/packaging/windows/README.txt.in" | sed 's/$/\r/' >"$stage/README.txt"

# The zip holds the folder itself, so unpacking it makes one folder.
(cd "$out" && cmake -E tar cf "$name.zip" --format=zip "$name")

# The installer's file lists, from the staged folder: one File per file, and for
# the uninstaller one Delete per file and one RMDir per folder, deepest first.
files=$out/files.nsh
unfiles=$out/unfiles.nsh
: >"$files"
: >"$unfiles"
while IFS= read -r dir; do
    [[ "$dir" == . ]] && continue
    win=${dir#./}
    win=${win//\//\\}
    printf 'SetOutPath "$INSTDIR\\%s"\n' "$win" >>"$files"
    (cd "$stage/$dir" && find . -maxdepth 1 -type f -printf '%P\n' | sort) | while IFS= read -r f; do
        printf 'File "%s"\n' "$stage/${dir#./}/$f" >>"$files"
        printf 'Delete "$INSTDIR\\%s\\%s"\n' "$win" "$f" >>"$unfiles"
    done
done < <(cd "$stage" && find . -mindepth 1 -type d | sort)
{
    printf 'SetOutPath "$INSTDIR"\n'
    (cd "$stage" && find . -maxdepth 1 -type f -printf '%P\n' | sort) | while IFS= read -r f; do
        printf 'File "%s"\n' "$stage/$f"
        printf 'Delete "$INSTDIR\\%s"\n' "$f" >>"$unfiles"
    done
} >>"$files"
(cd "$stage" && find . -mindepth 1 -type d | sort -r) | while IFS= read -r dir; do
    win=${dir#./}
    printf 'RMDir "$INSTDIR\\%s"\n' "${win//\//\\}" >>"$unfiles"
done

icon=$build/resources/art/new/prefix1/ico_ruv/ico_ruv_256.ico
makensis -V2 -INPUTCHARSET UTF8 -DFILES="$files" -DUNFILES="$unfiles" -DICON="$icon" -DVERSION="$version" \
    -DOUTFILE="$out/$name-setup.exe" "$root/packaging/windows/installer.nsi"

# Installed, started and uninstalled under Wine before anyone gets it.
"$root/packaging/windows/installer_test.sh" "$out/$name-setup.exe" "$stage" >&2

echo "$stage"
echo "$out/$name.zip"
echo "$out/$name-setup.exe"
