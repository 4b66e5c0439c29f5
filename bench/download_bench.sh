#!/usr/bin/env bash
# Times FileDownloader against `curl -s -o` fetching the same file from a loopback nginx,
# in one run, and reports the time ratio and both peak memories. Our downloader also
# produces the MD5 as the bytes arrive, so a second baseline does the same with curl:
# `curl -s URL | tee FILE | md5sum`.
#
#   bench/download_bench.sh [--size-mib N] [--rounds N]
#
#   --size-mib N  file size (default 1024, i.e. 1 GiB)
#   --rounds N    timed downloads per tool; the median counts (default 3)
#
# Scratch files go below $BENCH_DIR (default /var/tmp) and are removed at the end; the
# driver is built in $BENCH_BUILD_DIR (default build-bench, Release).
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_size_and_rounds "$@"

# The served file and both downloads exist at once.
need_kib=$(( size_mib * 1024 * 3 + 1024 * 1024 ))
bench_require_space "$bench_dir" "$need_kib"

bench_build download_bench
driver="$build/bin/download_bench"

scratch=$(mktemp -d "$bench_dir/download-bench.XXXXXX")
nginx_pid=
cleanup() {
    [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
chmod 755 "$scratch"
mkdir -p "$scratch/www" "$scratch/nginx/temp"
file_name="KXT07_v1.0.0_bench.zip"
head -c $(( size_mib * 1048576 )) /dev/urandom > "$scratch/www/$file_name"
expected=$(md5sum "$scratch/www/$file_name" | cut -d' ' -f1)

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# One process without workers: nothing switches user, so private folders stay readable.
cat > "$scratch/nginx/nginx.conf" <<CONF
master_process off;
pid $scratch/nginx/nginx.pid;
error_log $scratch/nginx/error.log warn;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $scratch/nginx/temp/body;
    proxy_temp_path $scratch/nginx/temp/proxy;
    fastcgi_temp_path $scratch/nginx/temp/fastcgi;
    uwsgi_temp_path $scratch/nginx/temp/uwsgi;
    scgi_temp_path $scratch/nginx/temp/scgi;
    default_type application/octet-stream;
    sendfile on;
    server {
        listen 127.0.0.1:$port;
        root $scratch/www;
    }
}
CONF
/usr/sbin/nginx -p "$scratch/nginx" -e "$scratch/nginx/error.log" -c "$scratch/nginx/nginx.conf" \
    -g 'daemon off;' &
nginx_pid=$!
url="http://127.0.0.1:$port/$file_name"
for _ in $(seq 100); do
    curl -s -o /dev/null -r 0-0 "$url" && break
    sleep 0.1
done


# Runs a command under /usr/bin/time; appends "seconds kib" to the given file.
measure() {
    local out="$1"; shift
    sync
    /usr/bin/time -f '%e %M' -o "$scratch/time" "$@"
    cat "$scratch/time" >> "$out"
}

: > "$scratch/ours.txt"
: > "$scratch/curl.txt"
: > "$scratch/curlmd5.txt"
run_ours() {
    measure "$scratch/ours.txt" "$driver" "$url" "$scratch/ours.zip" 2> "$scratch/ours.md5" > /dev/null
}
run_curl() {
    measure "$scratch/curl.txt" curl -s -o "$scratch/curl.zip" "$url"
}
run_curl_md5() {
    measure "$scratch/curlmd5.txt" sh -c 'curl -s "$1" | tee "$2" | md5sum > "$3"' sh "$url" \
        "$scratch/curlmd5.zip" "$scratch/curlmd5.md5"
}
for (( round = 1; round <= rounds; round++ )); do
    rm -f "$scratch/ours.zip" "$scratch/curl.zip" "$scratch/curlmd5.zip"
    # Rotate the order so that no tool always meets a warmer cache.
    case $(( round % 3 )) in
        1) run_ours; run_curl; run_curl_md5 ;;
        2) run_curl; run_curl_md5; run_ours ;;
        0) run_curl_md5; run_ours; run_curl ;;
    esac
    streamed=$(cat "$scratch/ours.md5")
    on_disk=$(md5sum "$scratch/ours.zip" | cut -d' ' -f1)
    theirs=$(md5sum "$scratch/curl.zip" | cut -d' ' -f1)
    piped=$(cut -d' ' -f1 "$scratch/curlmd5.md5")
    if [[ "$streamed" != "$expected" || "$on_disk" != "$expected" || "$theirs" != "$expected" ||
          "$piped" != "$expected" ]]; then
        echo "MD5 mismatch: served $expected, ours streamed $streamed, ours on disk $on_disk," \
             "curl $theirs, curl | md5sum $piped" >&2
        exit 1
    fi
done

echo "machine: $(nproc) cores, $(uname -m)"
echo "file: ${size_mib} MiB from nginx $(/usr/sbin/nginx -v 2>&1 | cut -d/ -f2) on loopback, ${rounds} round(s), median times"
ours_s=$(cut -d' ' -f1 "$scratch/ours.txt" | median)
curl_s=$(cut -d' ' -f1 "$scratch/curl.txt" | median)
curlmd5_s=$(cut -d' ' -f1 "$scratch/curlmd5.txt" | median)
ours_kib=$(cut -d' ' -f2 "$scratch/ours.txt" | sort -g | tail -1)
curl_kib=$(cut -d' ' -f2 "$scratch/curl.txt" | sort -g | tail -1)
printf '%8s %8s %13s %11s %18s %14s %14s\n' ours_s curl_s curl+md5sum_s ratio_curl ratio_curl+md5sum \
    ours_peak_MiB curl_peak_MiB
awk -v o="$ours_s" -v c="$curl_s" -v m="$curlmd5_s" -v om="$ours_kib" -v cm="$curl_kib" \
    'BEGIN { printf "%8.2f %8.2f %13.2f %11.2f %18.2f %14.1f %14.1f\n", o, c, m, o / c, o / m, om / 1024, cm / 1024 }'
echo "MD5 (ours streamed, ours on disk, curl, curl | md5sum) identical to the served file: yes"
