#!/bin/bash
# A fleet on one machine: N headless terminals, each on a loopback address of its own
# (127.0.1.1, 127.0.1.2, ...: [Terminal] Address= so that each reports its own identity,
# BindAddress= so that all of them listen on port 52114), all pointed at one
# tavrel-central. For each N it pushes one story of 10 files to all of them with
# tavrelctl, lists, takes the contact sheet, clears, and stops them all, and reports:
#   pss/terminal   mean PSS of a headless terminal (smaps_rollup), after the push
#   push           wall time of tavrelctl's add to all N (parallel 16), and its slowest
#   beats          heartbeats the central received in 30 s against the N expected
#   idle cpu       CPU of the whole fleet over 10 s of idle, % of one core
#
#   bench/fleet/fleet.sh <build-dir> [N ...]        (default: 10 50)
#
# Bounded: N at most 250; every wait has a limit; loopback only; every process started is
# ended by its PID and every directory removed. Not a test: it prints its figures and
# exits 0 (a start that fails is reported and the run for that N ends early).
set -u

build=${1:?usage: fleet.sh <build-dir> [N ...]}
shift
counts=${*:-10 50}
build=$(cd "$build" && pwd)
bin=$build/bin
readonly MAX_TERMINALS=250
readonly START_LIMIT=60   # seconds for a whole fleet to come up
readonly BEAT_WINDOW=30   # the heartbeat period

for p in tavrel tavrelctl tavrel-central; do
  [ -x "$bin/$p" ] || { echo "no $bin/$p: build it first" >&2; exit 0; }
done

. "$(dirname "$0")/../proc_common.sh"
beats() {  # the central's beat count summed over every terminal
  curl -s "http://127.0.0.1:$cport/status.json" | python3 -c '
import json, sys
print(sum(t["count"] for t in json.load(sys.stdin)["terminals"]))'
}

# The central: one story "fleet" of a page and 10 files of 20 KiB.
mkdir -p "$root/central/stories" "$root/central/content/fleet"
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<program><url>/fleet/index.htm</url><background image="/fleet/bg.png"/><items>'
  for i in 1 2 3 4 5 6 7 8; do echo "<item url=\"/fleet/f$i.bin\"/>"; done
  echo '</items></program>'
} > "$root/central/stories/fleet.xml"
echo '<html><body style="margin:0;background:#1e90ff"><h1>fleet</h1></body></html>' \
  > "$root/central/content/fleet/index.htm"
for f in bg.png f1.bin f2.bin f3.bin f4.bin f5.bin f6.bin f7.bin f8.bin; do
  head -c 20480 /dev/urandom > "$root/central/content/fleet/$f"
done
cport=$(free_port)
"$bin/tavrel-central" --stories "$root/central/stories" --content "$root/central/content" \
  --port "$cport" --bind 127.0.0.1 > "$root/central.log" 2>&1 &
pids+=("$!")
for ((t = 0; t < 100; t++)); do curl -s "http://127.0.0.1:$cport/status" > /dev/null && break; sleep 0.1; done

echo "fleet on $(nproc) cores, $(awk '/MemTotal/ {print int($2/1024)}' /proc/meminfo) MB; central on 127.0.0.1:$cport"
printf '%6s %14s %10s %12s %14s %12s\n' N "pss/term(kB)" "push(s)" "slowest(ms)" "beats/30s" "idle cpu%"

run_fleet() {
  local n=$1 i dir addr list=$root/fleet-$n.txt tpids=()
  if [ "$n" -gt "$MAX_TERMINALS" ]; then echo "N=$n: at most $MAX_TERMINALS"; return; fi
  : > "$list"
  for ((i = 1; i <= n; i++)); do
    addr=127.0.1.$i
    dir=$root/t$n-$i
    mkdir -p "$dir/ProgramLists"
    printf '[Server]\r\nIP=127.0.0.1\r\nPort=%s\r\n[Terminal]\r\nAddress=%s\r\nBindAddress=%s\r\nShutdownCommand=true\r\nRebootCommand=true\r\n' \
      "$cport" "$addr" "$addr" > "$dir/config.ini"
    env -u DISPLAY -u WAYLAND_DISPLAY "$bin/tavrel" --headless --workdir "$dir" > "$dir/log" 2>&1 &
    tpids+=("$!")
    pids+=("$!")
    echo "$addr" >> "$list"
  done
  local up=0 limit=$(($(date +%s) + START_LIMIT))
  while [ "$(date +%s)" -lt "$limit" ]; do
    up=0
    for ((i = 1; i <= n; i++)); do grep -q '^timers set' "$root/t$n-$i/log" 2>/dev/null && up=$((up + 1)); done
    [ "$up" -eq "$n" ] && break
    sleep 0.5
  done
  if [ "$up" -ne "$n" ]; then
    echo "N=$n: only $up terminals came up within ${START_LIMIT} s"
  else
    local t0 t1 out slowest
    t0=$(now)
    out=$("$bin/tavrelctl" --terminals "$list" --parallel 16 add --story fleet --url /fleet/index.htm \
      --mode 0 --runtime 10 2> /dev/null)
    t1=$(now)
    slowest=$(echo "$out" | awk '$2 == "ok" || $2 == "FAILED" { if ($3 > m) m = $3 } END { print m + 0 }')
    local failed; failed=$(echo "$out" | awk '$2 == "FAILED"' | wc -l)
    local sum=0 p
    for p in "${tpids[@]}"; do sum=$((sum + $(pss "$p"))); done
    "$bin/tavrelctl" --terminals "$list" list 0 > "$root/list-$n.txt" 2> /dev/null
    "$bin/tavrelctl" --terminals "$list" snapshot -o "$root/shots-$n" \
      --contact-sheet "$root/sheet-$n.jpg" > /dev/null 2>&1
    # Heartbeats over one period, and the fleet's CPU while idle.
    local b0 b1 k0=0 k1=0 s0 s1
    b0=$(beats)
    for p in "${tpids[@]}"; do k0=$((k0 + $(ticks "$p"))); done
    s0=$(now)
    sleep "$BEAT_WINDOW"
    s1=$(now)
    for p in "${tpids[@]}"; do k1=$((k1 + $(ticks "$p"))); done
    b1=$(beats)
    local cpu; cpu=$(pct $((k1 - k0)) "$(elapsed "$s0" "$s1")")
    printf '%6s %14s %10s %12s %14s %12s\n' "$n" "$((sum / n))" "$(elapsed "$t0" "$t1")" \
      "$slowest" "$((b1 - b0))/$n" "$cpu"
    [ "$failed" -gt 0 ] && echo "  ($failed adds failed)"
    echo "  listed on $(grep -c '  ok ' "$root/list-$n.txt") terminals; contact sheet" \
      "$(stat -c %s "$root/sheet-$n.jpg" 2>/dev/null || echo 0) bytes"
    "$bin/tavrelctl" --terminals "$list" clear > /dev/null 2>&1
  fi
  for p in "${tpids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${tpids[@]}"; do wait "$p" 2>/dev/null; done
  local keep=() q
  for q in "${pids[@]}"; do
    case " ${tpids[*]} " in *" $q "*) ;; *) keep+=("$q") ;; esac
  done
  pids=("${keep[@]}")
}

for n in $counts; do run_fleet "$n"; done
exit 0
