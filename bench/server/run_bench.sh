#!/bin/sh
# Command-port throughput, side by side with nginx, in one run.
#
#   bench/server/run_bench.sh BUILD_DIR [SECONDS] [ROUNDS]
#
# Builds nothing: takes BUILD_DIR/bin/tavrel and BUILD_DIR/bin/tavrel_close_load as built.
# Starts `tavrel --headless` in a temporary working directory and nginx on a generated
# configuration (loopback, free ports, every file inside the temporary folder), both
# serving the same 4 KiB file, and loads them with 64 concurrent connections, one request
# per connection ("Connection: close"), for GET / (tavrel's welcome page; nginx's
# index.html holding the same bytes) and for the 4 KiB static file.
#
# Two load clients, each on both sides:
# - tavrel_close_load reads every reply to the close, as the central server does: one
#   connection per request on both sides.
# - wrk: against a reply without a length (the terminal's replies end at the close) it
#   opens and at once closes an extra connection after every reply, so the terminal
#   serves two connections per request counted while nginx (which sends Content-Length)
#   serves one. Its row is kept for comparison with earlier figures.
# Each case runs ROUNDS times (default 5) on each side, alternated, SECONDS each (default
# 4); prints the median rates, tavrel/nginx and the load average before and after (on a
# busy machine the ratio is what holds), and each server's CPU time per request counted
# (user and system, all threads and worker processes; median of the runs): what a request
# costs the machine, apart from how the scheduler shares two CPUs between a server and
# wrk's two threads. Needs wrk and nginx (scripts/install-deps.sh
# installs them). Never fails a build.
set -eu
build=${1:?usage: run_bench.sh BUILD_DIR [SECONDS] [ROUNDS]}
secs=${2:-4}
rounds=${3:-5}
tavrel="$(cd "$build" && pwd)/bin/tavrel"
closeload="$(cd "$build" && pwd)/bin/tavrel_close_load"
[ -x "$tavrel" ] || { echo "no $tavrel: build the tavrel target first" >&2; exit 1; }
[ -x "$closeload" ] || { echo "no $closeload: build with -DTAVREL_BENCH=ON" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing" >&2; exit 1; }
nginx=/usr/sbin/nginx
[ -x "$nginx" ] || { echo "nginx is missing" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-bench-XXXXXX")
. "$(dirname "$0")/bench_common.sh"

# The terminal's working directory and the shared content.
mkdir -p "$dir/term/ProgramLists" "$dir/term/WebPages" "$dir/nginx/root" "$dir/nginx/logs" "$dir/nginx/tmp"
head -c 4096 /dev/urandom > "$dir/term/WebPages/file4k.bin"
cp "$dir/term/WebPages/file4k.bin" "$dir/nginx/root/file4k.bin"
# wrk's 64 connections all come from one address: the per-peer bound must admit them.
printf '[Terminal]\nShutdownCommand=true\nRebootCommand=true\nMaxConnectionsPerPeer=1024\n' > "$dir/term/config.ini"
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

# CPU time, in clock ticks, that the processes $@ and their child processes (nginx's
# workers) have used so far: user and system time of all their threads.
cpu_ticks() {
  for _p in "$@" $(pgrep -P "$(printf '%s\n' "$@" | paste -sd,)" 2>/dev/null); do
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$_p/stat" 2>/dev/null
  done | awk '{ s += $1 } END { print s + 0 }'
}
tick_us=$((1000000 / $(getconf CLK_TCK)))

# One run ($1: client, $2: port, $3: path, $4: the server's PID): requests per second, the
# error counts and the server's CPU time per request in µs, separated by "|".
run_client() {
  c0=$(cpu_ticks "$4")
  if [ "$1" = wrk ]; then
    out=$(wrk -t2 -c64 -d"${secs}s" -H "Connection: close" "http://127.0.0.1:$2$3" 2>&1)
    rate=$(printf '%s\n' "$out" | awk '/Requests\/sec/ {print $2}')
    count=$(printf '%s\n' "$out" | awk '/requests in/ {print $1}')
    errors=$(printf '%s\n' "$out" | grep -E 'Socket errors|Non-2xx' | tr -s ' ' | tr '\n' ';' || true)
  else
    out=$("$closeload" "$2" "$3" 64 "$secs" 2 2>&1)
    rate=$(printf '%s\n' "$out" | awk '/^requests\/s/ {print $2}')
    count=$(printf '%s\n' "$out" | awk '/^requests\/s/ {print $4}')
    errors=$(printf '%s\n' "$out" | awk '/^requests\/s/ && $6 != 0 {print "errors " $6}')
  fi
  c1=$(cpu_ticks "$4")
  cpu=$(awk -v t=$((c1 - c0)) -v n="${count:-0}" -v u="$tick_us" 'BEGIN { if (n > 0) printf "%.1f", t * u / n; else print 0 }')
  echo "$rate|$errors|$cpu"
}

echo "64 connections, one request per connection; $rounds x ${secs} s per side, alternated"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %-12s %14s %14s %8s %12s %12s\n' "case" "client" "tavrel req/s" "nginx req/s" "ratio" \
  "tavrel CPU" "nginx CPU"
for case in "GET /|/" "GET /file4k.bin|/file4k.bin"; do
  name=${case%%|*}
  path=${case#*|}
  for client in close_load wrk; do
    trates=""
    nrates=""
    tcpus=""
    ncpus=""
    terrors=""
    nerrors=""
    i=0
    while [ "$i" -lt "$rounds" ]; do
      t=$(run_client "$client" "$tport" "$path" "$tpid")
      n=$(run_client "$client" "$nport" "$path" "$npid")
      trates="$trates ${t%%|*}"
      nrates="$nrates ${n%%|*}"
      tcpus="$tcpus ${t##*|}"
      ncpus="$ncpus ${n##*|}"
      t=${t%|*}
      n=${n%|*}
      [ -n "${t#*|}" ] && terrors="$terrors ${t#*|}"
      [ -n "${n#*|}" ] && nerrors="$nerrors ${n#*|}"
      i=$((i + 1))
    done
    trate=$(printf '%s\n' $trates | median)
    nrate=$(printf '%s\n' $nrates | median)
    ratio=$(awk -v a="$trate" -v b="$nrate" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    tcpu=$(printf '%s\n' $tcpus | median)
    ncpu=$(printf '%s\n' $ncpus | median)
    printf '%-16s %-12s %14s %14s %8s %9s us %9s us\n' "$name" "$client" "$trate" "$nrate" "$ratio" \
      "$tcpu" "$ncpu"
    echo "  tavrel runs:$trates"
    echo "  nginx runs: $nrates"
    # wrk's read errors against the terminal are its extra connections (see above).
    [ -n "$terrors" ] && [ "$client" != wrk ] && echo "  tavrel:$terrors"
    [ -n "$nerrors" ] && echo "  nginx:$nerrors"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
