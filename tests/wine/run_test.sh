#!/usr/bin/env bash
# Runs one Windows test program under Wine, as CTest's command in a Windows
# build (WineTests.cmake):
#   run_test.sh --template PREFIX --folder FOLDER [--dll-folder DIR]... [--qt-plugins DIR]
#               [--services BROKER] -- PROGRAM.exe [ARGUMENTS...]
# FOLDER gets a fresh clone of the template prefix: the program's own temporary
# folder, local application data (its package store) and registry. Wine hands
# the Windows program no Unix QT_* variables, so each QT_NAME of the test's
# environment goes in as WINEQT_NAME. The test services broker (the Linux
# build's orvo4_testservices) runs beside the program, its address in
# ORVO4_TEST_SERVICES, for nginx and tinyproxy. The program's exit code is the
# test's; the broker and the prefix's Wine processes end with the test, however
# it ends.
set -uo pipefail

template='' folder='' plugins='' services=''
dll_folders=()
while (($#)); do
    case $1 in
    --template) template=$2; shift 2 ;;
    --folder) folder=$2; shift 2 ;;
    --dll-folder) dll_folders+=("$2"); shift 2 ;;
    --qt-plugins) plugins=$2; shift 2 ;;
    --services) services=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "run_test: unknown option $1" >&2; exit 2 ;;
    esac
done
if [[ -z $template || -z $folder || $# -eq 0 ]]; then
    echo "usage: run_test.sh --template PREFIX --folder FOLDER [--dll-folder DIR]... [--qt-plugins DIR]" \
         "[--services BROKER] -- PROGRAM.exe [ARGUMENTS...]" >&2
    exit 2
fi
if [[ ! -f $template/.orvo4-template ]]; then
    echo "run_test: no template prefix in $template (the test orvo4_wine_prefix makes it)" >&2
    exit 1
fi

# A Windows name for a Linux path: Wine maps / to drive Z:.
windows_path() {
    local path=$1
    path=${path//\//\\}
    printf 'Z:%s' "$path"
}

prefix=$folder/prefix
host_tmp=$folder/host-tmp
address_file=$folder/services-address
broker_pid=

finish() {
    local status=$?
    trap - EXIT
    if [[ -n $broker_pid ]]; then
        kill -TERM "$broker_pid" 2>/dev/null
        wait "$broker_pid" 2>/dev/null
    fi
    # Whatever the program left running in its prefix (children it started) ends with it.
    WINEPREFIX=$prefix wineserver -k 2>/dev/null
    exit "$status"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# An earlier run killed outright may have left programs running in its prefix.
[[ -d $prefix ]] && WINEPREFIX=$prefix wineserver -k 2>/dev/null
# A fresh prefix: the system's files hard-linked (nothing writes them), every
# other file (the registry, .ini files, the user's folders) copied, since Wine
# rewrites some in place and the template must stay as it is.
rm -rf "$prefix" "$host_tmp" "$address_file"
mkdir -p "$folder" "$host_tmp"
cp -al "$template" "$prefix" || exit 1
(cd "$template" && find . -type f ! \( -name '*.dll' -o -name '*.exe' -o -name '*.drv' -o -name '*.sys' \
    -o -name '*.nls' -o -name '*.ocx' -o -name '*.acm' -o -name '*.cpl' -o -name '*.tlb' -o -name '*.ds' \
    -o -name '*.msstyles' -o -name '*.manifest' \) -print0 |
    xargs -0 cp -a --remove-destination --parents -t "$prefix") || exit 1

export WINEPREFIX=$prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
winepath=
for dir in "${dll_folders[@]}"; do
    winepath+="${winepath:+;}$(windows_path "$dir")"
done
export WINEPATH=$winepath
# A program without a console sends Qt's messages to the debugger unless told.
export WINEQT_FORCE_STDERR_LOGGING=1
if [[ -n $plugins && -d $plugins && -z ${QT_PLUGIN_PATH:-} ]]; then
    WINEQT_PLUGIN_PATH=$(windows_path "$plugins")
    export WINEQT_PLUGIN_PATH
fi
while IFS= read -r name; do
    export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_')
# Offscreen needs no display; a developer's own X display stays out of the test.
if [[ ${QT_QPA_PLATFORM:-} == offscreen ]]; then
    unset DISPLAY WAYLAND_DISPLAY
fi

if [[ -n $services ]]; then
    TMPDIR=$host_tmp "$services" --address-file "$address_file" &
    broker_pid=$!
    for ((i = 0; i < 600; ++i)); do
        [[ -s $address_file ]] && break
        if ! kill -0 "$broker_pid" 2>/dev/null; then
            wait "$broker_pid"
            echo "run_test: the test services broker $services ended with $?" >&2
            broker_pid=
            exit 1
        fi
        sleep 0.05
    done
    if [[ ! -s $address_file ]]; then
        echo "run_test: the test services broker $services wrote no address" >&2
        exit 1
    fi
    ORVO4_TEST_SERVICES=$(<"$address_file")
    export ORVO4_TEST_SERVICES
else
    echo "run_test: no test services broker (configure with -DORVO4_HOST_TESTSERVICES=...)," \
         "so nginx and tinyproxy are not at hand" >&2
fi

# The current drive is then Z:, where a Unix absolute path used as a Windows one resolves.
cd "$folder" || exit 1
wine "$@" &
wine_pid=$!
wait "$wine_pid"
