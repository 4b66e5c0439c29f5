#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, and on request
# the extra tools of a group:
#   scripts/setup.sh [--bench] [--package] [--windows]
#   --bench    the benchmarks' baselines and helpers (bench/*.sh)
#   --package  what checks the Debian package (scripts/package.sh)
#   --windows  what builds the Windows libraries and runs the Windows build
#              (scripts/windows_deps.sh, cmake/MinGW64Toolchain.cmake)
# Silent and quick when everything is already there.
set -euo pipefail

packages=(
    cmake g++ ninja-build pkg-config
    qtbase5-dev qttools5-dev qttools5-dev-tools
    libquazip1-qt5-dev libxml2-dev libssl-dev libprotobuf-dev protobuf-compiler libxcb1-dev
    xvfb xauth fonts-nanum nginx openssl curl dbus
    tinyproxy-bin help2man
    g++-mingw-w64-x86-64-posix
    libudev-dev umockdev libumockdev-dev
)
bench_packages=(unzip time python3 libxml2-utils)
package_packages=(dpkg-dev file binutils lintian)
windows_packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
    dpkg-dev xz-utils make perl wine wine64 nsis zstd
)

for group in "$@"; do
    case "$group" in
        --bench) packages+=("${bench_packages[@]}") ;;
        --package) packages+=("${package_packages[@]}") ;;
        --windows) packages+=("${windows_packages[@]}") ;;
        *) echo "usage: $0 [--bench] [--package] [--windows]" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
