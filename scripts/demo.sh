#!/usr/bin/env bash
# The demo environment, in one command: installs what is missing, builds,
# makes a sample firmware package with the package tool, serves it and its
# catalog on loopback with nginx, creates a virtual device that plugs itself
# in a few seconds after the connect page appears, and starts the tool on a
# copy of the program folder whose v1.json points at the loopback server.
#   With a display: the real window.
#   Without one: the whole update with orvo4_cli, then the page pictures
#   (scripts/page_tour.sh, when present) into build/demo/page_tour/.
# Every server and temporary folder it started goes when it ends, also on Ctrl-C.
# Usage: scripts/demo.sh   (DEMO_HEADLESS=1 forces the headless run)
#        scripts/demo.sh --windows   the Windows build (scripts/windows_build.sh) under
#                                    Wine, in a Wine prefix of the demo's own; the
#                                    servers, the package tool and the device control
#                                    stay Linux programs (WINDOWS_BUILD_DIR names the
#                                    Windows build folder, default build-windows)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
windows=""
case "${1:-}" in
    --windows) windows=yes ;;
    "") ;;
    *) echo "usage: $0 [--windows]" >&2; exit 2 ;;
esac
"$root/scripts/build.sh"
if [[ -n "$windows" ]]; then
    windows_build=${WINDOWS_BUILD_DIR:-$root/build-windows}
    BUILD_DIR=$windows_build "$root/scripts/windows_build.sh"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvo4-demo.XXXXXX")
nginx_pid=""
watcher_pid=""
cleanup() {
    if [[ -n "$windows" ]]; then
        wineserver -k >/dev/null 2>&1 || true
    fi
    for pid in $watcher_pid $nginx_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
# The demo's package store lives and goes with its folder, not in the account's cache.
export XDG_CACHE_HOME="$work/cache"
trap 'echo "demo: stopped" >&2; exit 130' INT TERM

packagetool=$build/tools/orvo4_packagetool
devicectl=$build/tools/orvo4_devicectl
package=KXT07_v1.0.3_full.zip

echo "demo: sample firmware package"
"$packagetool" sample "$work/load" --partitions 7 --image-size $((2 * 1024 * 1024)) >/dev/null
mkdir -p "$work/www" "$work/nginx"
# nginx started by root serves as an unprivileged worker, which must be able to read the files.
chmod a+rx "$work" "$work/www"
"$packagetool" pack "$work/load" "$work/www/$package" >/dev/null

# nginx as this user, on a free loopback port: its own configuration, logs and temporary folders.
nginx=$(command -v nginx || echo /usr/sbin/nginx)
port=""
for _ in 1 2 3 4 5 6 7 8 9 10; do
    candidate=$((20000 + RANDOM % 20000))
    cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events {}
http {
    access_log $work/nginx/access.log;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    types { application/zip zip; application/json json; }
    server { listen 127.0.0.1:$candidate; root $work/www; }
}
CONF
    "$nginx" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
    nginx_pid=$!
    for _ in $(seq 50); do
        curl --noproxy "*" -fso /dev/null "http://127.0.0.1:$candidate/$package" && { port=$candidate; break; }
        kill -0 "$nginx_pid" 2>/dev/null || break
        sleep 0.1
    done
    [[ -n "$port" ]] && break
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
done
[[ -n "$port" ]] || { echo "demo: nginx did not start (see above)" >&2; exit 1; }
"$packagetool" catalog "$work/www/$package" "http://127.0.0.1:$port/$package" >"$work/www/v1.json"
echo "demo: catalog and package on http://127.0.0.1:$port/"

# The program folder with a catalog replacement beside the program.
program=("$work/app/Orvo4_Recovery_Tool")
cli=("$work/app/orvo4_cli")
if [[ -n "$windows" ]]; then
    cp -a "$windows_build/bin" "$work/app"
    # A Wine prefix of the demo's own: its package store and settings go with it.
    export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset WINEPATH
    echo "demo: a Wine prefix for the Windows programs"
    wineboot -i >/dev/null 2>&1
    export WINEQT_FORCE_STDERR_LOGGING=1
    program=(wine "$(winepath -w "$work/app/Orvo4_Recovery_Tool.exe")")
    cli=(wine "$(winepath -w "$work/app/orvo4_cli.exe")")
else
    cp -a "$build/bin" "$work/app"
fi
cp "$work/www/v1.json" "$work/app/v1.json"

# The device is unplugged until the program starts looking for it. The Windows
# programs read its folder by its Windows name, the Linux control command by this one.
export ORVO4_VIRTUAL_DEVICE=$work/device
"$devicectl" create --unplugged >/dev/null
device_for_program=$ORVO4_VIRTUAL_DEVICE
[[ -n "$windows" ]] && device_for_program=$(winepath -w "$work/device")
log=$work/program.log
: >"$log"
(
    until grep -qE "scan device START|waiting up to" "$log" 2>/dev/null; do sleep 0.2; done
    echo "demo: the device plugs itself in 3 s from now" >&2
    "$devicectl" plug --after 3000 >/dev/null
) &
watcher_pid=$!

if [[ -z "${DEMO_HEADLESS:-}" && -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    echo "demo: starting the window"
    status=0
    ORVO4_VIRTUAL_DEVICE=$device_for_program "${program[@]}" > >(tee -a "$log") 2>&1 || status=$?
    exit "$status"
fi

echo "demo: no display: the whole update with ${cli[-1]##*[/\\]}"
status=0
ORVO4_VIRTUAL_DEVICE=$device_for_program "${cli[@]}" update --full-reset --wait 60 2> >(tee -a "$log" >&2) ||
    status=$?
if [[ $status -ne 0 ]]; then
    echo "demo: the update failed (exit $status)" >&2
    exit "$status"
fi
"$devicectl" verify "$work/load" | tail -n 1

if [[ -n "$windows" ]]; then
    echo "demo: the page pictures are the Linux demo's (scripts/demo.sh)"
elif [[ -x "$root/scripts/page_tour.sh" ]]; then
    pictures=$build/demo/page_tour
    if "$root/scripts/page_tour.sh" "$pictures" >/dev/null; then
        echo "demo: page pictures in $pictures"
    else
        echo "demo: the page tour failed; the update itself succeeded" >&2
    fi
else
    echo "demo: scripts/page_tour.sh is not there yet: no page pictures"
fi
