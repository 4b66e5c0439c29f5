#!/usr/bin/env bash
# Windows compile check: compiles every C++ file the build compiles for the
# program, the stand-ins, the tools and the benchmarks for Windows with MinGW-w64,
# syntax only, against Debian's Qt 5 headers. The Linux build never sees the
# Q_OS_WIN and _WIN32 branches; this is what keeps them compiling.
#   scripts/windows_check.sh        work folder: $TMPDIR/orvo4-wincheck (ORVO4_WINCHECK_DIR)
# Each file gets the definitions and include folders of its own target, from a
# configure-only CMake tree; protoc's headers come from the build's own rule, and
# the .moc files a source includes from moc run with the Windows compiler's
# predefined macros. Nothing is linked or run. Qt's Linux qconfig.h serves as it
# is: it lists features, and Qt takes the platform from the compiler's _WIN32;
# only the mkspec folder (qplatformdefs.h) is swapped for the MinGW one.
# Left out: tests/, Linux programs by design (their helpers fake logind on D-Bus,
# drop privileges and poll sockets), and fuzz/, which exists only in a clang build.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${ORVO4_WINCHECK_DIR:-${TMPDIR:-/tmp}/orvo4-wincheck}
cxx=x86_64-w64-mingw32-g++-posix

"$root/scripts/setup.sh"
if ! command -v "$cxx" >/dev/null; then
    echo "windows_check: $cxx is missing (Debian package g++-mingw-w64-x86-64-posix)" >&2
    exit 1
fi
moc=$(qmake -query QT_HOST_BINS)/moc

tree=$work/cmake
jobs=$work/jobs
rm -rf "$tree" "$jobs"
mkdir -p "$tree" "$jobs"
# Ninja, whatever the other scripts use: it can name the protobuf rule's own command.
if ! cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DORVO4_WARNINGS_AS_ERRORS=ON \
    >"$work/configure.log" 2>&1; then
    cat "$work/configure.log" >&2
    echo "windows_check: CMake configure failed" >&2
    exit 1
fi

# protoc's headers, by the build's own commands only: building the rule's target
# would build the libraries the core links first.
while read -r header; do
    (cd "$tree" && sh -c "$(ninja -t commands -s "$header")")
done < <(cd "$tree" && ninja -t targets all | sed -n 's/^\([^/][^:]*\.pb\.h\): .*/\1/p')

# One response file per source file for the compiler (its -D, -U, -I, -isystem, -W
# and -std arguments; Linux code generation flags such as -fPIC stay behind) and one
# for moc. Generated sources (moc collections, resources, protobuf's code) are not ours.
cat >"$work/jobs.cmake" <<'EOF'
cmake_minimum_required(VERSION 3.19) # string(JSON)
file(READ "${COMMANDS}" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(seen "")
set(n 0)
foreach(i RANGE ${last})
    string(JSON source GET "${json}" ${i} file)
    string(FIND "${source}" "${ROOT}/" in_root)
    string(FIND "${source}" "${TREE}/" in_tree)
    string(FIND "${source}" "${ROOT}/tests/" in_tests)
    if(NOT in_root EQUAL 0 OR in_tree EQUAL 0 OR in_tests EQUAL 0 OR source IN_LIST seen)
        continue()
    endif()
    list(APPEND seen "${source}")
    string(JSON command GET "${json}" ${i} command)
    separate_arguments(args UNIX_COMMAND "${command}")
    set(cxx_args "")
    set(moc_args "")
    set(take_next "")
    foreach(arg IN LISTS args)
        if(take_next)
            set(arg "${take_next}${arg}")
            set(take_next "")
        elseif(arg STREQUAL "-isystem" OR arg STREQUAL "-I")
            set(take_next "${arg}")
            continue()
        elseif(NOT arg MATCHES "^-([DUIW]|isystem|std=|pedantic)")
            continue()
        endif()
        string(REGEX REPLACE "/mkspecs/linux-g\\+\\+$" "/mkspecs/win32-g++" arg "${arg}")
        string(REGEX REPLACE "^-isystem ?" "-isystem " arg "${arg}")
        if(arg MATCHES "^-isystem (.*)$")
            set(dir "${CMAKE_MATCH_1}")
            string(APPEND moc_args "-I${dir}\n")
            string(REGEX REPLACE "([\\\\\"' \t])" "\\\\\\1" dir "${dir}")
            string(APPEND cxx_args "-isystem ${dir}\n")
            continue()
        endif()
        string(REGEX REPLACE "([\\\\\"' \t])" "\\\\\\1" escaped "${arg}")
        string(APPEND cxx_args "${escaped}\n")
        if(arg MATCHES "^-[DUI]")
            string(APPEND moc_args "${arg}\n")
        endif()
    endforeach()
    file(WRITE "${JOBS}/${n}.rsp" "${cxx_args}")
    file(WRITE "${JOBS}/${n}.moc.rsp" "${moc_args}")
    file(WRITE "${JOBS}/${n}.source" "${source}")
    math(EXPR n "${n} + 1")
endforeach()
EOF
cmake -DCOMMANDS="$tree/compile_commands.json" -DROOT="$root" -DTREE="$tree" -DJOBS="$jobs" -P "$work/jobs.cmake"
mapfile -t ids < <(cd "$jobs" && ls ./*.source | sed 's|^\./||; s|\.source$||' | sort -n)
if [[ ${#ids[@]} -eq 0 ]]; then
    echo "windows_check: no source files found in $tree/compile_commands.json" >&2
    exit 1
fi

# The libraries' headers come from Debian's Linux include folders (OpenSSL's
# configuration from the multiarch one), but only theirs: no Linux system header
# may stand in for a missing Windows one.
libraries=$work/include
multiarch=$(gcc -print-multiarch)
rm -rf "$libraries"
mkdir -p "$libraries/openssl"
# Protobuf's headers from where the build found them.
protobuf_include=$(sed -n 's/^Protobuf_INCLUDE_DIR:[A-Z]*=//p' "$tree/CMakeCache.txt")
if [[ ! -d "$protobuf_include/google/protobuf" ]]; then
    echo "windows_check: the build names no protobuf include folder (Protobuf_INCLUDE_DIR in $tree/CMakeCache.txt)" >&2
    exit 1
fi
ln -s /usr/include/zlib.h /usr/include/zconf.h "$protobuf_include/google" "$libraries/"
ln -sf /usr/include/openssl/* "/usr/include/$multiarch/openssl/"* "$libraries/openssl/"
# libxml2's headers as its Windows build configures them: Debian's, with the
# features that build leaves out (iconv and ICU, which MinGW lacks, lzma, ftp
# and http) switched off in xmlversion.h, in place of the folder the build found.
libxml2_include=$(sed -n 's/^LIBXML2_INCLUDE_DIR:[A-Z]*=//p' "$tree/CMakeCache.txt")
if [[ ! -f "$libxml2_include/libxml/xmlversion.h" ]]; then
    echo "windows_check: the build names no libxml2 include folder (LIBXML2_INCLUDE_DIR in $tree/CMakeCache.txt)" >&2
    exit 1
fi
mkdir -p "$libraries/libxml2/libxml"
ln -s "$libxml2_include"/libxml/* "$libraries/libxml2/libxml/"
rm "$libraries/libxml2/libxml/xmlversion.h"
sed -E '/^#define LIBXML_(ICONV|ICU|LZMA|FTP|HTTP)_ENABLED$/d' "$libxml2_include/libxml/xmlversion.h" \
    >"$libraries/libxml2/libxml/xmlversion.h"
sed -i "s|^-isystem $libxml2_include\$|-isystem $libraries/libxml2|" "$jobs"/*.rsp

# The compiler must really build for Windows with these flags, or every check
# below would quietly compile the Linux branches.
probe=$work/probe.cpp
cat >"$probe" <<'EOF'
#include <QtGlobal>
#if !defined(_WIN32) || !defined(Q_OS_WIN) || defined(Q_OS_LINUX) || defined(Q_OS_UNIX)
#error "not a Windows target: Q_OS_WIN is not defined, or a Unix system is"
#endif
EOF
first_product=""
for id in "${ids[@]}"; do
    [[ $(<"$jobs/$id.source") == "$root/src/"* ]] && { first_product=$id; break; }
done
if ! "$cxx" -fsyntax-only @"$jobs/${first_product:-${ids[0]}}.rsp" -isystem "$libraries" "$probe"; then
    echo "windows_check: $cxx with the build's flags does not target Windows" >&2
    exit 1
fi
"$cxx" -std=c++17 -dM -E -x c++ /dev/null >"$work/predefs.h"

compile_one() {
    local id=$1 source gen moc_name
    source=$(<"$jobs/$id.source")
    gen=$jobs/$id.gen
    mkdir -p "$gen"
    (
        # Sources that declare their own QObject classes include moc's output.
        while read -r moc_name; do
            "$moc" @"$jobs/$id.moc.rsp" --include "$work/predefs.h" -o "$gen/$moc_name" "$source" || exit 1
        done < <(sed -n 's/^#include "\([^"/]*\.moc\)"/\1/p' "$source")
        "$cxx" -fsyntax-only @"$jobs/$id.rsp" -I"$gen" -isystem "$libraries" "$source"
    ) >"$jobs/$id.log" 2>&1 || touch "$jobs/$id.failed"
}
export -f compile_one
export jobs work cxx moc libraries
printf '%s\n' "${ids[@]}" | xargs -P "$(nproc)" -I{} bash -c 'compile_one "$1"' _ {}

failed=0
for id in "${ids[@]}"; do
    [[ -e "$jobs/$id.failed" ]] || continue
    failed=$((failed + 1))
    echo "== $(realpath --relative-to="$root" "$(<"$jobs/$id.source")") (Windows) =="
    cat "$jobs/$id.log"
done
if [[ $failed -gt 0 ]]; then
    echo "$failed of ${#ids[@]} files do not compile for Windows" >&2
    exit 1
fi
echo "${#ids[@]} files compiled for Windows: ok"
