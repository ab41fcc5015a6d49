#!/bin/bash
# Soak benchmark of the real terminal process (bin/tavrel), each case in a prepared
# temporary working directory of its own (config.ini with harmless power commands,
# ProgramLists/, a seeded play_control_info.db, small pages under ovt/var/soak/), on a free
# loopback command port. CPU is utime+stime of the terminal process (all its threads) from
# /proc/PID/stat over the measured span, as % of one core; RSS is VmRSS from
# /proc/PID/status. Sampling starts WARMUP seconds after the last start-up line, so the
# start itself is left out (bench/app/startup_bench.sh measures that).
#
#   headless, run side by side for SECONDS (default 60):
#     empty              the store holds no story. The peer of the idle cases.
#     rotation-outside   only rotation stories whose time window excludes now.
#     timed-later        only timed stories starting later today (the player idles until
#                        then, looking every second).
#     rotation-1s        a real rotation of 1-second stories (about one change a second).
#   Each line: CPU % of one core, the ratio to `empty`, whether the idle goal (< 1 % of one
#   core) holds, RSS at the start and end of the span, story changes counted from the
#   "显示页面：" log lines.
#
#   headless, 1,000 story changes:
#     rotation-0s        the terminal starts on an empty store; then two RUNTIME 0 rotation
#                        stories are inserted (the player goes from one to the next, pausing
#                        200 ms after each pass: about 10 changes a second) until 1,000
#                        changes are logged, then deleted again. RSS after start, after 100
#                        changes (warm), after 1,000 changes and 3 s after the stories are
#                        gone; the goal is no growth between 100 and 1,000 changes.
#
#   windowed, under an Xvfb of its own (1920x1080x24):
#     window-idle        the terminal with its window on an empty store: CPU and RSS of the
#                        terminal and of its WebKitWebProcess (a descendant), for SECONDS.
#     window-rotation    an hour-equivalent of 10-second rotations (360 changes): two
#                        1-second stories with real pages are inserted and rotate until the
#                        web process has loaded 360 pages (each page fetches a 404 image from
#                        a loopback counter, so the count is of pages the web process really
#                        loaded), then deleted. RSS of both processes after the idle span,
#                        after 36 pages (warm) and 3 s after the 360 changes; about 6 minutes. (RUNTIME 0 stories
#                        would be faster but the web view then only reloads the last page
#                        of each pass, never alternating.)
#
#   windowed, long (only when SOAK_CASES names "long"):
#     long-rotation      a 1-second rotation over the five pages for SOAK_MINUTES (30): RSS
#                        of the terminal and of its web process sampled every minute, and
#                        the growth per hour fitted (least squares) over the samples after
#                        the first 5 minutes, when the caches have filled. Goal: no growth
#                        beyond noise.
#
#   windowed, memory (only when SOAK_CASES names "memory"):
#     memory-limit       one story whose page keeps 20 MB more every second, with
#                        WebMemoryLimitMB=300, for SOAK_MEMORY_SECONDS (300): RSS of the web
#                        process every 10 s (the curve), its peak, and how often WebKit ended it.
#
#   bench/app/terminal_soak.sh <build-dir> [seconds]
#   (SOAK_FAST_CHANGES and SOAK_WINDOW_CHANGES in the environment override 1,000 and 360;
#   SOAK_CASES picks some of "idle fast windowed long memory"; the default leaves "long"
#   and "memory" out.)
#
# Not a test: prints its figures and exits 0 whatever happens (a missing program or Xvfb
# is reported and its cases skipped). Other work on the machine skews CPU figures: the load
# average is printed beside them. Processes are ended by their PIDs, directories removed.
set -u

build=${1:?usage: terminal_soak.sh <build-dir> [seconds]}
seconds=${2:-60}
build=$(cd "$build" && pwd)
tavrel=$build/bin/tavrel
# Seconds between the last start-up line and the first sample.
readonly WARMUP=3
# Give-up limits, so that a terminal that stops changing stories never hangs the run.
readonly START_LIMIT=30
readonly CHANGE_LIMIT=900
# Story changes of the two rotation cases (smaller for a quick try of the script).
readonly FAST_CHANGES=${SOAK_FAST_CHANGES:-1000}
readonly WINDOW_CHANGES=${SOAK_WINDOW_CHANGES:-360}

if [ ! -x "$tavrel" ]; then
  echo "no $tavrel: build the target tavrel first" >&2
  exit 0
fi

. "$(dirname "$0")/../proc_common.sh"

readonly CREATE='CREATE TABLE play_control_info(ID INTEGER PRIMARY KEY,STATE INTEGER,PLAY_MODE INTEGER,STORYID BLOB,URL BLOB,RUNTIME INTEGER,DATE_BEGIN VARCHAR(500),DATE_END VARCHAR(500),START VARCHAR(500),STOP VARCHAR(500),CYCLE_ENABLED INTEGER,CYCLE_MODE INTEGER,CYCLE_PLAN VARCHAR(500));'
yesterday=$(date -d yesterday +%F)
tomorrow=$(date -d tomorrow +%F)

sql() { sqlite3 -cmd '.timeout 5000' "$1" "$2"; }

# story DB ID MODE RUNTIME START STOP: one row, valid from yesterday to tomorrow, every day.
story() {
  sql "$1" "INSERT INTO play_control_info VALUES($2,0,$3,'soak$2','/soak/s$2.html',$4,'$yesterday','$tomorrow','$5','$6',0,0,'');"
}

# workdir NAME [COUNTER-PORT]: a working directory with an empty table and five pages; with
# a counter port each page also fetches an image from it.
workdir() {
  local d=$root/$1 i img=""
  mkdir -p "$d/ProgramLists" "$d/ovt/var/soak"
  printf '[Terminal]\r\nShutdownCommand=true\r\nRebootCommand=true\r\n' > "$d/config.ini"
  sqlite3 "$d/play_control_info.db" "$CREATE"
  local colours=(000000 b22222 228b22 1e90ff daa520 8b008b)
  for i in 1 2 3 4 5; do
    [ -n "${2:-}" ] && img="<img src=\"http://127.0.0.1:$2/hit$i.gif?soak\" width=\"1\" height=\"1\">"
    cat > "$d/ovt/var/soak/s$i.html" <<EOF
<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body{margin:0;background:#${colours[$i]};color:#fff;font:64px sans-serif}
h1{margin:30vh 0 0;text-align:center}p{text-align:center;font-size:32px}
</style></head><body><h1>Story $i</h1><p>soak page $i of 5</p>$img</body></html>
EOF
  done
  echo "$d"
}

# start NAME [DISPLAY]: starts the terminal in $root/NAME (headless without a display),
# waits for its last start-up line; sets PID, LOG. Returns 1 when it never got there.
start() {
  local d=$root/$1 port
  port=$(free_port)
  LOG=$root/$1.log
  if [ -n "${2:-}" ]; then
    DISPLAY=$2 "$tavrel" --workdir "$d" --command-port "$port" > "$LOG" 2>&1 &
  else
    env -u DISPLAY -u WAYLAND_DISPLAY "$tavrel" --headless --workdir "$d" \
      --command-port "$port" > "$LOG" 2>&1 &
  fi
  PID=$!
  pids+=("$PID")
  local t
  for ((t = 0; t < START_LIMIT * 10; t++)); do
    grep -q '^timers set' "$LOG" 2>/dev/null && return 0
    kill -0 "$PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "$1: the terminal did not start (see its log below)" >&2
  head -20 "$LOG" >&2
  return 1
}

# stop PID [WEB-PIDS...]: ends a terminal and forgets its PID once reaped (so the clean-up
# never signals a reused PID); web processes left behind are ended if still WebKit's.
stop() {
  kill -TERM "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  local keep=() p
  for p in "${pids[@]}"; do [ "$p" = "$1" ] || keep+=("$p"); done
  pids=("${keep[@]}")
  shift
  sleep 1
  for p in "$@"; do
    case $(cat "/proc/$p/comm" 2>/dev/null) in WebKitWebProc*) kill -TERM "$p" ;; esac
  done
}

changes() { grep -c '显示页面：file://' "$1" 2>/dev/null || true; }
hits() { grep -c '"GET /hit' "$1" 2>/dev/null || true; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 <= 0) print "-"; else printf "%.2f", a / b }'; }

# ---------------------------------------------------------------- headless, side by side
idle_cases() {
  local hour outside_start outside_stop timed_at note=""
  hour=$((10#$(date +%H)))
  # A one-hour window in the other half of the day never admits the current time.
  if [ "$hour" -lt 12 ]; then outside_start=18:00:00 outside_stop=19:00:00
  else outside_start=06:00:00 outside_stop=07:00:00; fi
  # Timed starts one hour from now (or the last second of today, late in the evening).
  if [ "$hour" -lt 23 ]; then timed_at=$(date -d '+1 hour' +%H:%M); else
    timed_at=23:59; note=" (late in the day: timed start 23:59:5x)"; fi

  local d i
  d=$(workdir empty)
  d=$(workdir rotation-outside)
  for i in 1 2 3; do story "$d/play_control_info.db" "$i" 0 10 "$outside_start" "$outside_stop"; done
  d=$(workdir timed-later)
  for i in 1 2 3; do story "$d/play_control_info.db" "$i" 1 10 "$timed_at:5$i" "$timed_at:5$((i + 5))"; done
  d=$(workdir rotation-1s)
  for i in 1 2 3 4 5; do story "$d/play_control_info.db" "$i" 0 1 00:00:00 23:59:59; done

  local names=(empty rotation-outside timed-later rotation-1s) n
  declare -A tpid tlog
  for n in "${names[@]}"; do
    start "$n" || return
    tpid[$n]=$PID tlog[$n]=$LOG
  done
  sleep "$WARMUP"
  declare -A t0 r0 c0
  local load0 s0 s1
  load0=$(load)
  s0=$(now)
  for n in "${names[@]}"; do
    t0[$n]=$(ticks "${tpid[$n]}") r0[$n]=$(rss "${tpid[$n]}") c0[$n]=$(changes "${tlog[$n]}")
  done
  sleep "$seconds"
  s1=$(now)
  local span; span=$(elapsed "$s0" "$s1")
  echo "== headless, side by side for ${span} s; load average $load0 -> $(load)$note"
  printf '%-18s %6s %9s %9s %8s %12s %12s %8s\n' case ticks "cpu%core" "/empty" "goal<1%" \
    "rss0(kB)" "rss1(kB)" changes
  local base="" cpu dt
  for n in "${names[@]}"; do
    dt=$(($(ticks "${tpid[$n]}") - t0[$n]))
    cpu=$(pct "$dt" "$span")
    [ "$n" = empty ] && base=$cpu
    local goal=-
    case $n in rotation-1s) ;; *) goal=$(awk -v c="$cpu" 'BEGIN { print (c < 1) ? "yes" : "NO" }') ;; esac
    printf '%-18s %6s %9s %9s %8s %12s %12s %8s\n' "$n" "$dt" "$cpu" "$(ratio "$cpu" "$base")" "$goal" \
      "${r0[$n]}" "$(rss "${tpid[$n]}")" "$(($(changes "${tlog[$n]}") - c0[$n]))"
  done
  echo "(ticks of 1/${hz} s: one tick over ${span} s is $(pct 1 "$span") % of one core;" \
    "/empty is - when the empty store used no tick)"
  for n in "${names[@]}"; do stop "${tpid[$n]}"; done
}

# ---------------------------------------------------------------- headless, 1,000 changes
fast_rotation() {
  local d; d=$(workdir rotation-0s)
  start rotation-0s || return
  local p=$PID log=$LOG
  sleep "$WARMUP"
  local rstart load0 tk0 s0 r100="-" r1000="-" c=0 limit
  load0=$(load)
  rstart=$(rss "$p")
  story "$d/play_control_info.db" 1 0 0 00:00:00 23:59:59
  story "$d/play_control_info.db" 2 0 0 00:00:00 23:59:59
  tk0=$(ticks "$p") s0=$(now)
  limit=$(($(date +%s) + CHANGE_LIMIT))
  while [ "$(date +%s)" -lt "$limit" ]; do
    c=$(changes "$log")
    [ "$r100" = - ] && [ "$c" -ge 100 ] && r100=$(rss "$p")
    [ "$c" -ge "$FAST_CHANGES" ] && break
    sleep 0.2
  done
  r1000=$(rss "$p")
  local span tk; tk=$(($(ticks "$p") - tk0)); span=$(elapsed "$s0" "$(now)")
  sql "$d/play_control_info.db" "DELETE FROM play_control_info;"
  sleep 3
  local rafter; rafter=$(rss "$p")
  c=$(changes "$log")
  echo "== headless, RUNTIME 0 rotation of 2 stories: $c changes in ${span} s; load average $load0 -> $(load)"
  printf '%-18s %9s %12s %12s %12s %12s %14s\n' case "cpu%core" "rss start" "rss @100" \
    "rss @$FAST_CHANGES" "rss stopped" "@$FAST_CHANGES/@100"
  printf '%-18s %9s %12s %12s %12s %12s %14s\n' rotation-0s "$(pct "$tk" "$span")" "$rstart" \
    "$r100" "$r1000" "$rafter" "$(ratio "$r1000" "$r100")"
  [ "$c" -lt "$FAST_CHANGES" ] && echo "(gave up after ${CHANGE_LIMIT} s)"
  stop "$p"
}

# ---------------------------------------------------------------- windowed, under Xvfb
windowed() {
  if ! command -v Xvfb > /dev/null; then
    echo "== windowed: no Xvfb, skipped"
    return
  fi
  local dfile=$root/display xpid dpy t
  Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5> "$dfile" > /dev/null 2>&1 &
  xpid=$!
  pids+=("$xpid")
  for ((t = 0; t < 100; t++)); do [ -s "$dfile" ] && break; sleep 0.1; done
  dpy=:$(head -1 "$dfile")
  if [ "$dpy" = : ]; then echo "== windowed: Xvfb did not start, skipped"; return; fi

  # The counter: each page loaded asks it for an image (404), one log line each.
  local hport hpid hlog=$root/counter.log
  hport=$(free_port)
  mkdir -p "$root/counter"
  (cd "$root/counter" && exec python3 -m http.server --bind 127.0.0.1 "$hport") 2> "$hlog" > /dev/null &
  hpid=$!
  pids+=("$hpid")

  local d; d=$(workdir window "$hport")
  start window "$dpy" || return
  local p=$PID
  sleep "$WARMUP"
  local web; web=$(webproc "$p")
  local load0 s0 t0 w0 r0 rw0 span
  load0=$(load)
  r0=$(rss "$p") rw0=$(sum_rss $web)
  t0=$(ticks "$p") w0=$(sum_ticks $web) s0=$(now)
  sleep "$seconds"
  span=$(elapsed "$s0" "$(now)")
  local cpu_idle cpu_web_idle
  cpu_idle=$(pct $(($(ticks "$p") - t0)) "$span")
  cpu_web_idle=$(pct $(($(sum_ticks $web) - w0)) "$span")
  local r1 rw1; r1=$(rss "$p") rw1=$(sum_rss $web)

  # Two 1-second stories: a real alternation (with RUNTIME 0 the first page of a pass is
  # superseded within the same instant and the web view only reloads the second).
  story "$d/play_control_info.db" 1 0 1 00:00:00 23:59:59
  story "$d/play_control_info.db" 2 0 1 00:00:00 23:59:59
  local s1 limit c=0 tk1 wk1 warm=$((WINDOW_CHANGES / 10)) r10="-" rw10="-"
  tk1=$(ticks "$p") wk1=$(sum_ticks $web) s1=$(now)
  limit=$(($(date +%s) + CHANGE_LIMIT))
  while [ "$(date +%s)" -lt "$limit" ]; do
    c=$(hits "$hlog")
    [ "$r10" = - ] && [ "$c" -ge "$warm" ] && r10=$(rss "$p") rw10=$(sum_rss $web)
    [ "$c" -ge "$WINDOW_CHANGES" ] && break
    kill -0 "$p" 2>/dev/null || break
    sleep 0.2
  done
  local rspan; rspan=$(elapsed "$s1" "$(now)")
  local cpu_rot cpu_web_rot
  cpu_rot=$(pct $(($(ticks "$p") - tk1)) "$rspan")
  cpu_web_rot=$(pct $(($(sum_ticks $web) - wk1)) "$rspan")
  sql "$d/play_control_info.db" "DELETE FROM play_control_info;"
  sleep 3
  local web2; web2=$(webproc "$p")
  local r2 rw2; r2=$(rss "$p") rw2=$(sum_rss $web2)
  [ "$web2" != "$web" ] && echo "(the web process changed: $web -> $web2)"
  echo "== windowed under Xvfb $dpy 1920x1080; load average $load0 -> $(load)"
  local f='%-16s %7s %9s %9s %10s %10s %10s %10s %10s %10s\n'
  printf "$f" case span "cpu%core" "web cpu%" "rss0(kB)" "rss@$warm" "rss1(kB)" "web rss0" \
    "web @$warm" "web rss1"
  printf "$f" window-idle "$span" "$cpu_idle" "$cpu_web_idle" "$r0" - "$r1" "$rw0" - "$rw1"
  printf "$f" window-rotation "$rspan" "$cpu_rot" "$cpu_web_rot" "$r1" "$r10" "$r2" "$rw1" \
    "$rw10" "$rw2"
  echo "(rotation: $c pages loaded by the web process ($(grep -c '"GET /hit1' "$hlog") of story 1," \
    "$(grep -c '"GET /hit2' "$hlog") of story 2); RSS ratio after/before rotation:" \
    "terminal $(ratio "$r2" "$r1"), web process $(ratio "$rw2" "$rw1"); after/@$warm (warm):" \
    "terminal $(ratio "$r2" "$r10"), web process $(ratio "$rw2" "$rw10"))"
  [ "$c" -lt "$WINDOW_CHANGES" ] && echo "(gave up before $WINDOW_CHANGES pages)"
  stop "$p" $web2
}

# ---------------------------------------------------------------- windowed, long rotation
# xvfb_display: starts an Xvfb of its own and prints its display (":N"), "" when it cannot.
xvfb_display() {
  command -v Xvfb > /dev/null || return 0
  local dfile=$root/display-$RANDOM t
  Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5> "$dfile" > /dev/null 2>&1 &
  pids+=("$!")
  for ((t = 0; t < 100; t++)); do [ -s "$dfile" ] && break; sleep 0.1; done
  [ -s "$dfile" ] && echo ":$(head -1 "$dfile")"
}

# slope SAMPLES...: least-squares growth per hour of "minute:kB" samples, in kB.
slope() {
  printf '%s\n' "$@" | awk -F: '{ n++; x += $1; y += $2; xx += $1 * $1; xy += $1 * $2 }
    END { d = n * xx - x * x; if (n < 2 || d == 0) print "-"; else printf "%.0f", 60 * (n * xy - x * y) / d }'
}

long_rotation() {
  local minutes=${SOAK_MINUTES:-30} dpy
  dpy=$(xvfb_display)
  if [ -z "$dpy" ]; then echo "== long rotation: no Xvfb, skipped"; return; fi
  local d i; d=$(workdir long)
  for i in 1 2 3 4 5; do story "$d/play_control_info.db" "$i" 0 1 00:00:00 23:59:59; done
  start long "$dpy" || return
  local p=$PID m web term=() webs=() load0
  load0=$(load)
  echo "== windowed under Xvfb $dpy, 1-second rotation over 5 stories for $minutes min;" \
    "load average $load0 at the start"
  printf '%6s %12s %12s %s\n' minute "rss(kB)" "web rss(kB)" "web processes"
  for ((m = 0; m <= minutes; m++)); do
    [ "$m" -gt 0 ] && sleep 60
    kill -0 "$p" 2>/dev/null || { echo "the terminal ended at minute $m"; break; }
    web=$(webproc "$p")
    local r rw; r=$(rss "$p") rw=$(sum_rss $web)
    printf '%6s %12s %12s %s\n' "$m" "$r" "$rw" "$web"
    if [ "$m" -ge 5 ]; then term+=("$m:$r"); webs+=("$m:$rw"); fi
  done
  echo "(growth per hour after minute 5, least squares: terminal $(slope "${term[@]}") kB/h," \
    "web process $(slope "${webs[@]}") kB/h; load average now $(load))"
  stop "$p" $(webproc "$p")
}

memory_limit() {
  local seconds=${SOAK_MEMORY_SECONDS:-300} dpy
  dpy=$(xvfb_display)
  if [ -z "$dpy" ]; then echo "== memory limit: no Xvfb, skipped"; return; fi
  local d; d=$(workdir memory)
  printf '[Terminal]\r\nShutdownCommand=true\r\nRebootCommand=true\r\nWebMemoryLimitMB=300\r\n' \
    > "$d/config.ini"
  cat > "$d/ovt/var/soak/s1.html" <<'EOF2'
<!DOCTYPE html><html><body style="margin:0;background:#b22222"><script>var keep = [];
setInterval(function () { var a = new Uint8Array(20 * 1024 * 1024);
  for (var i = 0; i < a.length; i += 4096) a[i] = 1; keep.push(a); }, 1000);</script></body></html>
EOF2
  story "$d/play_control_info.db" 1 0 3600 00:00:00 23:59:59
  start memory "$dpy" || return
  local p=$PID log=$LOG t peak=0 r curve=""
  for ((t = 0; t <= seconds; t += 10)); do
    [ "$t" -gt 0 ] && sleep 10
    r=$(sum_rss $(webproc "$p"))
    [ "$r" -gt "$peak" ] && peak=$r
    curve="$curve $((r / 1024))"
  done
  echo "== windowed under Xvfb $dpy, a page growing 20 MB/s, WebMemoryLimitMB=300, $seconds s"
  echo "web process RSS (MB) every 10 s:$curve"
  echo "peak $((peak / 1024)) MB; the terminal still running: $(kill -0 "$p" 2>/dev/null && echo yes || echo no)"
  stop "$p" $(webproc "$p")
}

echo "terminal soak: $tavrel, $(nproc) cores, load average $(load) at $(date +%T)"
for c in ${SOAK_CASES:-idle fast windowed}; do
  case $c in
    idle) idle_cases ;;
    fast) fast_rotation ;;
    windowed) windowed ;;
    long) long_rotation ;;
    memory) memory_limit ;;
    *) echo "unknown case $c (idle, fast, windowed, long, memory)" ;;
  esac
done
exit 0
