#!/usr/bin/env bash
# Builds the libraries the Windows build links (Qt 5 qtbase, OpenSSL 3, QuaZip,
# protobuf-lite, libxml2) with MinGW-w64 from Debian's own source packages, into
# a cache outside the checkout, and prints the finished prefix as the last line
# on stdout (everything else goes to stderr):
#   prefix=$(scripts/windows_deps.sh | tail -1)
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW64Toolchain.cmake -DORVO4_WINDOWS_DEPS_PREFIX="$prefix" ...
#
# Cache: ${ORVO4_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvo4-windows-deps}.
# Each build is <cache>/<key>/prefix, where the key hashes the source package
# versions, the build recipe (the text between the recipe markers below) and the
# compilers. A key whose "complete" stamp exists is used as it is; any other
# folder of that key is a broken build and is made again from scratch.
# The versions come from Debian's source index, through an apt configuration of
# our own under <cache>/apt (the machine's apt lists are left alone). When that
# index cannot be fetched, or ORVO4_WINDOWS_DEPS_OFFLINE=1, the newest complete
# build of the same recipe and compilers is used instead.
# Jobs: ORVO4_WINDOWS_DEPS_JOBS, default nproc.
# The build steps run inside the brace group below, which shellcheck takes for
# unreachable code.
# shellcheck disable=SC2317
set -euo pipefail
# Read whole before it runs: a checkout that changes this file mid-build must
# not change what the running build does.
{
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
self=$root/scripts/windows_deps.sh
cache=${ORVO4_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvo4-windows-deps}
jobs=${ORVO4_WINDOWS_DEPS_JOBS:-$(nproc)}
target=x86_64-w64-mingw32
source_packages=(openssl protobuf libxml2 qtbase-opensource-src libquazip1-qt5)

log() { echo "windows_deps: $*" >&2; }
die() {
    log "$*"
    exit 1
}

"$root/scripts/setup.sh" --windows >&2
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# What the build depends on besides the sources: the cross compilers, MinGW's
# headers and runtime, Debian's MinGW zlib, and the host compiler that builds
# Qt's moc, rcc and uic.
compilers=$(
    "$target-g++-posix" --version | head -1
    "$target-gcc-posix" --version | head -1
    g++ --version | head -1
    dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
        mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 libz-mingw-w64-dev
)
recipe=$(sed -n '/^# >>> recipe$/,/^# <<< recipe$/p' "$self")
[[ -n "$recipe" ]] || die "no recipe markers in $self"
recipe_id=$(printf '%s\n--\n%s\n' "$recipe" "$compilers" | sha256sum | cut -c1-16)

# The private apt configuration: Debian's sources of the machine's own lists,
# as source indexes.
apt_dir=$cache/apt
apt_opts=(
    -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o Acquire::Retries=1 -o Acquire::http::Timeout=20 -o Acquire::https::Timeout=20
)
# apt drops to the _apt user for downloads when it can; our cache is usually
# not readable for it, which only earns a warning.
[[ $(id -u) -eq 0 ]] && apt_opts+=(-o APT::Sandbox::User=root)
apt_update() {
    mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    local src=/etc/apt/sources.list.d/debian.sources
    [[ -f "$src" ]] || { log "$src is missing"; return 1; }
    sed 's/^Types:.*$/Types: deb-src/' "$src" >"$apt_dir/sources/debian-src.sources"
    apt-get "${apt_opts[@]}" -qq --error-on=any update >&2
}

# Newest complete build of this recipe and these compilers, for when the index is
# out of reach.
fallback() {
    local best="" stamp
    for stamp in "$cache"/*/complete; do
        [[ -f "$stamp" ]] || continue
        [[ $(cat "$(dirname "$stamp")/recipe-id" 2>/dev/null) == "$recipe_id" ]] || continue
        [[ -z "$best" || "$stamp" -nt "$best" ]] && best=$stamp
    done
    [[ -n "$best" ]] || die "$1, and there is no complete build of this recipe in $cache to fall back to"
    local entry
    entry=$(dirname "$best")
    log "$1: using the newest complete build of this recipe and compilers instead:"
    sed 's/^/  /' "$entry/versions" >&2
    echo "$entry/prefix"
    exit 0
}

if [[ ${ORVO4_WINDOWS_DEPS_OFFLINE:-} == 1 ]]; then
    fallback "ORVO4_WINDOWS_DEPS_OFFLINE=1"
fi
apt_update || fallback "Debian's source index could not be fetched"

# The candidate version of each source package, and the files apt would fetch for it.
versions=""
declare -A dsc_of wanted_files
for p in "${source_packages[@]}"; do
    uris=$(apt-get "${apt_opts[@]}" -qq source --print-uris "$p" 2>/dev/null) ||
        die "apt knows no source package $p"
    dsc=$(sed -n "s/^'[^']*' \\(${p}_[^ ]*\\.dsc\\) .*/\\1/p" <<<"$uris")
    [[ -n "$dsc" ]] || die "no .dsc for $p in: $uris"
    version=${dsc#"${p}_"}
    version=${version%.dsc}
    versions+="$p $version"$'\n'
    dsc_of[$p]=$dsc
    while read -r _ file _; do wanted_files[$file]=1; done < <(grep "^'" <<<"$uris")
done
versions+=$(dpkg-query -W -f='${Package} ${Version}' libz-mingw-w64-dev)$'\n'
key=$(printf '%s--\n%s\n' "$versions" "$recipe_id" | sha256sum | cut -c1-16)
entry=$cache/$key
prefix=$entry/prefix

if [[ -f "$entry/complete" ]]; then
    log "reusing $entry"
    echo "$prefix"
    exit 0
fi

# One build at a time per cache; whoever waited finds the build done.
exec 9>"$cache/.lock"
flock 9
if [[ -f "$entry/complete" ]]; then
    log "reusing $entry (built meanwhile)"
    echo "$prefix"
    exit 0
fi

# Under the lock no build runs, so a folder without its stamp is what a stopped
# build left: made again if it is ours, removed if not.
for dir in "$cache"/*/; do
    dir=${dir%/}
    [[ -f "$dir/recipe-id" && ! -f "$dir/complete" ]] || continue
    log "removing the unfinished build $dir"
    rm -rf "$dir"
done
log "building into $entry with $jobs jobs"
mkdir -p "$entry" "$prefix"
echo "$recipe_id" >"$entry/recipe-id"
printf '%s' "$versions" >"$entry/versions"
printf '%s\n' "$compilers" >"$entry/compilers"

# apt checks what it fetches against the signed index (and what is already in
# the folder from an earlier build, which it then does not fetch again).
sources=$cache/sources
mkdir -p "$sources"
for p in "${source_packages[@]}"; do
    version=${dsc_of[$p]#"${p}_"}
    (cd "$sources" && apt-get "${apt_opts[@]}" -qq source --download-only "$p=${version%.dsc}" >&2) ||
        die "could not fetch the source package $p"
done

build=$entry/build
mkdir -p "$build"
for p in "${source_packages[@]}"; do
    # dpkg-source applies Debian's patch series.
    dpkg-source -x "$sources/${dsc_of[$p]}" "$build/$p" >"$build/$p.unpack.log" 2>&1 ||
        { cat "$build/$p.unpack.log" >&2; die "could not unpack $p"; }
done

# >>> recipe
# Everything between these markers is part of the cache key: change a flag here
# and the next run builds anew.

# The posix-threads MinGW (std::thread, std::mutex) under the plain triplet
# names, for build systems that only take a prefix.
tools=$build/tools
mkdir -p "$tools"
for t in gcc g++; do ln -sf "$(command -v "$target-$t-posix")" "$tools/$target-$t"; done
for t in ar ranlib nm strip objcopy objdump windres dlltool ld; do
    ln -sf "$(command -v "$target-$t")" "$tools/$target-$t"
done
export PATH=$tools:$PATH

# For the CMake builds; the project has its own toolchain file.
cat >"$build/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $tools/$target-gcc)
set(CMAKE_CXX_COMPILER $tools/$target-g++)
set(CMAKE_RC_COMPILER $tools/$target-windres)
set(CMAKE_FIND_ROOT_PATH $prefix /usr/$target)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
cmake_build() { # name source-dir cmake-options...
    local name=$1 src=$2
    shift 2
    cmake -S "$src" -B "$build/$name-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$build/toolchain.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$build/$name.configure.log" 2>&1 ||
        { tail -50 "$build/$name.configure.log" >&2; die "$name: configure failed"; }
}
ninja_build() { # name [targets...]
    local name=$1
    shift
    ninja -C "$build/$name-build" -j "$jobs" "$@" >"$build/$name.build.log" 2>&1 ||
        { tail -50 "$build/$name.build.log" >&2; die "$name: build failed"; }
}
timed() { # name command...
    local name=$1 start=$SECONDS
    shift
    log "$name ..."
    "$@"
    log "$name: $((SECONDS - start)) s"
}

build_openssl() {
    cd "$build/openssl"
    # lib, not OpenSSL's lib64 for mingw64, beside the other libraries.
    ./Configure mingw64 shared no-tests --cross-compile-prefix=$target- \
        --prefix="$prefix" --libdir=lib >"$build/openssl.configure.log" 2>&1 ||
        { tail -30 "$build/openssl.configure.log" >&2; die "openssl: configure failed"; }
    { make -j "$jobs" build_sw && make install_sw; } >"$build/openssl.build.log" 2>&1 ||
        { tail -50 "$build/openssl.build.log" >&2; die "openssl: build failed"; }
}

# Only the lite runtime, as a static library: the program uses nothing else,
# generates its code with the host's protoc, and a static runtime needs neither
# a DLL to ship nor PROTOBUF_USE_DLLS in every user's compile flags.
build_protobuf() {
    cmake_build protobuf "$build/protobuf" -Dprotobuf_BUILD_TESTS=OFF -Dprotobuf_BUILD_PROTOC_BINARIES=OFF \
        -Dprotobuf_BUILD_SHARED_LIBS=OFF -Dprotobuf_WITH_ZLIB=OFF
    ninja_build protobuf libprotobuf-lite
    local c
    for c in libprotobuf-lite protobuf-headers; do
        cmake --install "$build/protobuf-build" --component "$c" >>"$build/protobuf.build.log" 2>&1 ||
            die "protobuf: install of $c failed"
    done
}

# No iconv (Windows has none; libxml2 keeps its own UTF-8/UTF-16/Latin-1
# handling), no network, no Python.
build_libxml2() {
    cmake_build libxml2 "$build/libxml2" -DBUILD_SHARED_LIBS=ON -DLIBXML2_WITH_ICONV=OFF \
        -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF \
        -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF
    ninja_build libxml2 install
}

# Debian's sources lack src/3rdparty/wintab, hence no tablet events. SQL,
# printing, Direct2D and Vulkan are not used and cost build time.
build_qtbase() {
    mkdir -p "$build/qtbase-build"
    cd "$build/qtbase-build"
    "$build/qtbase-opensource-src/configure" -prefix "$prefix" \
        -xplatform win32-g++ -device-option CROSS_COMPILE=$target- -platform linux-g++ \
        -opensource -confirm-license -release -shared -nomake examples -nomake tests \
        -no-opengl -no-dbus -no-icu -no-vulkan -no-feature-tabletevent \
        -no-feature-sql -no-feature-printer -no-feature-direct2d \
        -openssl-linked OPENSSL_INCDIR="$prefix/include" OPENSSL_LIBDIR="$prefix/lib" \
        "OPENSSL_LIBS=-lssl -lcrypto -lws2_32 -lgdi32 -lcrypt32" \
        -system-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-freetype \
        -I "/usr/$target/include" -L "/usr/$target/lib" \
        >"$build/qtbase.configure.log" 2>&1 ||
        { tail -60 "$build/qtbase.configure.log" >&2; die "qtbase: configure failed"; }
    { make -j "$jobs" && make install; } >"$build/qtbase.build.log" 2>&1 ||
        { grep -n -B5 -A5 -E 'error|Error [0-9]' "$build/qtbase.build.log" | tail -60 >&2; die "qtbase: build failed"; }
}

# QUAZIP_FETCH_LIBS is on by default on Windows and would download zlib.
build_quazip() {
    cmake_build quazip "$build/libquazip1-qt5" -DQUAZIP_QT_MAJOR_VERSION=5 -DQUAZIP_BZIP2=OFF \
        -DQUAZIP_FETCH_LIBS=OFF -DBUILD_SHARED_LIBS=ON
    ninja_build quazip install
}

# Everything a program needs beside it at run time, in one folder (WINEPATH).
copy_runtime() {
    local gcc_dir dll
    gcc_dir=$(dirname "$("$target-gcc-posix" -print-libgcc-file-name)")
    for dll in libstdc++-6.dll libgcc_s_seh-1.dll libssp-0.dll; do cp "$gcc_dir/$dll" "$prefix/bin/"; done
    cp "/usr/$target/lib/libwinpthread-1.dll" "/usr/$target/lib/zlib1.dll" "$prefix/bin/"
}

total_start=$SECONDS
timed openssl build_openssl
timed protobuf build_protobuf
timed libxml2 build_libxml2
timed qtbase build_qtbase
timed quazip build_quazip
copy_runtime
# <<< recipe

for f in bin/Qt5Core.dll bin/Qt5Network.dll bin/Qt5Widgets.dll plugins/platforms/qwindows.dll bin/moc bin/rcc \
    bin/uic bin/libssl-3-x64.dll bin/libcrypto-3-x64.dll bin/libxml2.dll lib/libprotobuf-lite.a \
    lib/cmake/Qt5/Qt5Config.cmake; do
    [[ -e "$prefix/$f" ]] || die "the build left no $f in $prefix"
done
cd "$cache"
rm -rf "$build"
# Only the files of this build's source packages stay in the sources folder.
for f in "$sources"/*; do
    [[ -n "${wanted_files[$(basename "$f")]:-}" ]] || rm -f "$f"
done
log "built in $((SECONDS - total_start)) s, $(du -sh "$prefix" | cut -f1) in $prefix"
date -u +%FT%TZ >"$entry/complete"
echo "$prefix"
exit 0
}
