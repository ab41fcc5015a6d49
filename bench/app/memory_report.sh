#!/bin/bash
# Memory report of the terminal with its window against a bare WebKitGTK window showing the
# same page, in one run. Each reading is the proportional set size (Pss of
# /proc/PID/smaps_rollup) of the main process, of its WebKitWebProcess and of its
# WebKitNetworkProcess (both found among its descendants), and their sum:
#
#   terminal   bin/tavrel --workdir DIR --command-port PORT with its window, in a fresh
#              working directory (Acceleration=never, power commands `true`), its server
#              bin/tavrel-central on examples/stories and examples/content; tavrelctl adds
#              examples/add/901.xml, an immediate story (an orange page) shown at once.
#   bare demo  bin/bare_webview on the page the terminal stored below its working directory
#              (file://), with WebKit's defaults, then with each variant of VARIANTS below:
#              web context and settings choices that leave the page as it looks, and last
#              the demo drawn as the terminal draws (GTK's cairo renderer, no accessibility
#              bus, no hardware acceleration), which leaves the terminal's own share.
#
#   bench/app/memory_report.sh <build-dir> [runs]
#
# Every case is started `runs` times (default 3), the cases taking turns within each round,
# and read SETTLE seconds after its page is up (the add's reply; the demo's "loaded" line).
# Prints the medians in MB: a row per case with the main, web and network processes, their
# sum and the sum's ratio to the bare demo's default; then what each variant saves against
# that default. MEMORY_SHOTS=DIR keeps what the screen showed in the first round (the
# terminal's snapshot.do as JPEG, which needs the target jpgdll built; the demo's screen as
# PNG, when GStreamer's ximagesrc is there). Runs under an Xvfb of its own (xvfb-run,
# 1920x1080x24) unless DISPLAY is set. A shared page counts in PSS as its share among the
# processes mapping it: other WebKit programs running on the machine lower the figures a
# little, by their turns (a few MB, mostly in the network process).
# Not a test: exits 0 whatever happens (missing programs are reported). Every process it
# started is ended by its PID, its temporary folders removed.
set -u
build=${1:?usage: memory_report.sh <build-dir> [runs]}
runs=${2:-3}
build=$(cd "$build" && pwd)
bin=$build/bin
src=$(cd "$(dirname "$0")/../.." && pwd)
readonly SETTLE=5         # seconds between the page's arrival and the readings
readonly START_LIMIT=30   # seconds a program may take to come up
VARIANTS=(
  "--cache-model=viewer"
  "--cache-model=document"
  "--no-page-cache"
  "--acceleration=never"
  "--cache-model=viewer --no-page-cache --acceleration=never"
  "GSK_RENDERER=cairo GTK_A11Y=none --acceleration=never"
)

for p in tavrel tavrel-central tavrelctl bare_webview; do
  [ -x "$bin/$p" ] || { echo "no $bin/$p: build the target $p first" >&2; exit 0; }
done
if [ -z "${DISPLAY:-}" ]; then
  if ! command -v xvfb-run > /dev/null; then
    echo "no DISPLAY and no xvfb-run: nothing measured" >&2
    exit 0
  fi
  exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$build" "$runs"
fi

# wait_port from the port helpers; proc_common.sh then puts its own clean-up in place.
. "$src/bench/server/bench_common.sh"
. "$src/bench/proc_common.sh"

# netproc PID: the WebKitNetworkProcess children of PID (no sandbox between them).
netproc() { ps --ppid "$1" -o pid=,comm= | awk '$2 ~ /^WebKitNetwork/ { printf "%s ", $1 }'; }
sum_pss() { local s=0 p; for p in "$@"; do s=$((s + $(pss "$p"))); done; echo $s; }
# forget PID: the process is reaped, the clean-up must not signal its number again.
forget() {
  local keep=() p
  for p in "${pids[@]}"; do [ "$p" = "$1" ] || keep+=("$p"); done
  pids=("${keep[@]}")
}
# stop PID HELPERS...: ends a started program by its PID (SIGKILL after 10 s), then the
# WebKit helpers it left behind, each only while it still is one.
stop() {
  local p=$1 t
  kill "$p" 2>/dev/null
  for ((t = 0; t < 100; t++)); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$p" 2>/dev/null
  wait "$p" 2>/dev/null
  forget "$p"
  shift
  for p in "$@"; do
    case $(cat "/proc/$p/comm" 2>/dev/null) in WebKit*) kill "$p" ;; esac
  done
  sleep 1
}
# measure CASE PID: appends "CASE main web network sum" (kB) to the readings; sets HELPERS.
measure() {
  local web net m w n
  web=$(webproc "$2") net=$(netproc "$2")
  m=$(pss "$2") w=$(sum_pss $web) n=$(sum_pss $net)
  echo "$1|$m|$w|$n|$((m + w + n))" >> "$root/readings"
  HELPERS="$web $net"
  [ -n "$web" ] || echo "($1: no web process found)" >&2
}
shot_demo() {
  gst-launch-1.0 -q ximagesrc num-buffers=1 use-damage=false ! videoconvert ! pngenc \
    ! filesink location="$1" > /dev/null 2>&1 || echo "(no screen grab of the demo: ximagesrc)" >&2
}

# The server, once for the whole run.
cport=$(free_port)
"$bin/tavrel-central" --port "$cport" --stories "$src/examples/stories" \
  --content "$src/examples/content" > "$root/central.log" 2>&1 &
pids+=("$!")
(wait_port "$cport") || { echo "tavrel-central did not start: nothing measured" >&2; exit 0; }
[ -n "${MEMORY_SHOTS:-}" ] && mkdir -p "$MEMORY_SHOTS"

# terminal ROUND: one start of the terminal, read once the story is up; sets PAGE.
terminal() {
  local d=$root/term-$1 port p
  mkdir -p "$d/ProgramLists"
  printf '[Server]\r\nIP=127.0.0.1\r\nPort=%s\r\n[Terminal]\r\nShutdownCommand=true\r\n' "$cport" \
    > "$d/config.ini"
  printf 'RebootCommand=true\r\nAcceleration=never\r\n' >> "$d/config.ini"
  port=$(free_port)
  "$bin/tavrel" --workdir "$d" --command-port "$port" > "$d.log" 2>&1 &
  p=$!
  pids+=("$p")
  if ! (wait_port "$port") || ! "$bin/tavrelctl" --terminal "127.0.0.1:$port" add \
    "$src/examples/add/901.xml" > "$d.add" 2>&1; then
    echo "round $1: the terminal did not take the story (its log's end below)" >&2
    tail -5 "$d.log" "$d.add" >&2
    stop "$p" $(webproc "$p") $(netproc "$p")
    return 1
  fi
  sleep "$SETTLE"
  measure terminal "$p"
  if [ -n "${MEMORY_SHOTS:-}" ] && [ "$1" -eq 1 ]; then
    curl -s -o "$MEMORY_SHOTS/terminal.jpg" "http://127.0.0.1:$port/snapshot.do"
  fi
  local stored
  stored=$(find "$d/ovt/var" -name index.htm -path '*s901*' 2>/dev/null | head -1)
  [ -n "$stored" ] && PAGE=$stored
  stop "$p" $HELPERS
}

# demo ROUND CASE ARGS...: one start of the bare window on PAGE; NAME=VALUE arguments go
# to its environment, the others to its command line.
demo() {
  local round=$1 name=$2 out=$root/demo.out p t a envs=() args=()
  shift 2
  for a in "$@"; do case $a in -*) args+=("$a") ;; *=*) envs+=("$a") ;; esac; done
  : > "$out"
  env "${envs[@]}" "$bin/bare_webview" "${args[@]}" "file://$PAGE" > "$out" 2> "$root/demo.err" &
  p=$!
  pids+=("$p")
  for ((t = 0; t < START_LIMIT * 10; t++)); do
    grep -q '^loaded' "$out" && break
    kill -0 "$p" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^loaded' "$out" || echo "round $round, $name: no page loaded" >&2
  sleep "$SETTLE"
  measure "$name" "$p"
  if [ -n "${MEMORY_SHOTS:-}" ] && [ "$round" -eq 1 ]; then
    shot_demo "$MEMORY_SHOTS/demo-$(echo "$name" | tr -cs 'A-Za-z0-9' '_').png"
  fi
  stop "$p" $HELPERS
}

echo "memory report: $bin, $(nproc) cores, load average $(load), $runs runs, display $DISPLAY"
PAGE=$src/examples/content/s901/index.htm
for ((r = 1; r <= runs; r++)); do
  terminal "$r"
  demo "$r" "bare demo (default)"
  for v in "${VARIANTS[@]}"; do demo "$r" "bare demo $v" $v; done
done
[ -s "$root/readings" ] || { echo "no readings"; exit 0; }

# median CASE FIELD: the median (kB) of one column of one case.
median() {
  awk -F'|' -v c="$1" -v f="$2" '$1 == c { print $f }' "$root/readings" | sort -n |
    awk '{ a[NR] = $1 } END { if (NR == 0) print "-"; else print a[int((NR + 1) / 2)] }'
}
mb() { awk -v k="$1" 'BEGIN { if (k == "-") print "-"; else printf "%.1f", k / 1024 }'; }
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b + 0 <= 0) print "-"; else printf "%.2f", a / b }'
}
saved() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == "-") print "-"; else printf "%.1f", (a - b) / 1024 }'; }

echo "== PSS in MB, median of $runs starts, read ${SETTLE} s after the page; page $PAGE"
echo "   (sum: the median of each start's sum; ratio: sum / the bare demo's default sum)"
f='%-68s %7s %7s %8s %7s %6s\n'
printf "$f" case main web network sum ratio
base=$(median "bare demo (default)" 5)
cases=(terminal "bare demo (default)")
for v in "${VARIANTS[@]}"; do cases+=("bare demo $v"); done
for c in "${cases[@]}"; do
  s=$(median "$c" 5)
  printf "$f" "$c" "$(mb "$(median "$c" 2)")" "$(mb "$(median "$c" 3)")" \
    "$(mb "$(median "$c" 4)")" "$(mb "$s")" "$(ratio "$s" "$base")"
done
echo "== saved against the bare demo's default (sum, MB; negative: costs more)"
for v in "${VARIANTS[@]}"; do
  s=$(median "bare demo $v" 5)
  printf '%-68s %7s\n' "$v" "$(saved "$base" "$s")"
done
exit 0
