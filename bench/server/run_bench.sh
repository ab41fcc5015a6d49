#!/bin/sh
# Command-port throughput, side by side with nginx, in one run.
#
#   bench/server/run_bench.sh BUILD_DIR [SECONDS]
#
# Builds nothing: takes BUILD_DIR/bin/tavrel as built. Starts `tavrel --headless` in a
# temporary working directory and nginx on a generated configuration (loopback, free
# ports, every file inside the temporary folder), both serving the same 4 KiB file, and
# runs wrk with 64 concurrent connections, one request per connection
# ("Connection: close"), for GET / (tavrel's welcome page; nginx's index.html holding the
# same bytes) and for the 4 KiB static file. Prints both rates and tavrel/nginx.
# Needs wrk and nginx (scripts/install-deps.sh installs them). Never fails a build.
set -eu
build=${1:?usage: run_bench.sh BUILD_DIR [SECONDS]}
secs=${2:-10}
tavrel="$(cd "$build" && pwd)/bin/tavrel"
[ -x "$tavrel" ] || { echo "no $tavrel: build the tavrel target first" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing" >&2; exit 1; }
nginx=/usr/sbin/nginx
[ -x "$nginx" ] || { echo "nginx is missing" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-bench-XXXXXX")
. "$(dirname "$0")/bench_common.sh"

# The terminal's working directory and the shared content.
mkdir -p "$dir/term/ProgramLists" "$dir/term/WebPages" "$dir/nginx/root" "$dir/nginx/logs" "$dir/nginx/tmp"
head -c 4096 /dev/urandom > "$dir/term/WebPages/file4k.bin"
cp "$dir/term/WebPages/file4k.bin" "$dir/nginx/root/file4k.bin"
printf '[Terminal]\nShutdownCommand=true\nRebootCommand=true\n' > "$dir/term/config.ini"
tport=$(free_port)
"$tavrel" --headless --workdir "$dir/term" --command-port "$tport" > "$dir/term/out.txt" 2>&1 &
tpid=$!
wait_port "$tport"
# nginx serves the welcome page's bytes as its index.
curl -s "http://127.0.0.1:$tport/" > "$dir/nginx/root/index.html"

nport=$(free_port)
write_nginx_conf "$nport" "$dir/nginx/root" auto
"$nginx" -p "$dir/nginx" -c "$dir/nginx/nginx.conf" > "$dir/nginx/logs/out.txt" 2>&1 &
npid=$!
wait_port "$nport"

# Requests per second reported by wrk (and its error counts, if any).
run_wrk() {
  out=$(wrk -t2 -c64 -d"${secs}s" -H "Connection: close" "$1" 2>&1)
  rate=$(printf '%s\n' "$out" | awk '/Requests\/sec/ {print $2}')
  errors=$(printf '%s\n' "$out" | grep -E 'Socket errors|Non-2xx' | tr -s ' ' | tr '\n' ';' || true)
  echo "$rate|$errors"
}

echo "wrk: 64 connections, 2 threads, ${secs} s per case, one request per connection"
printf '%-22s %14s %14s %8s\n' "case" "tavrel req/s" "nginx req/s" "ratio"
for case in "GET /|/" "GET /file4k.bin|/file4k.bin"; do
  name=${case%%|*}
  path=${case#*|}
  t=$(run_wrk "http://127.0.0.1:$tport$path")
  n=$(run_wrk "http://127.0.0.1:$nport$path")
  trate=${t%%|*}
  nrate=${n%%|*}
  ratio=$(awk -v a="$trate" -v b="$nrate" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  printf '%-22s %14s %14s %8s\n' "$name" "$trate" "$nrate" "$ratio"
  [ -n "${t#*|}" ] && echo "  tavrel: ${t#*|}"
  [ -n "${n#*|}" ] && echo "  nginx: ${n#*|}"
done
