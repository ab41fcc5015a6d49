#!/bin/bash
# What moving pages cost the real terminal (bin/tavrel) with its window under an Xvfb of
# its own (1920x1080x24): CPU of the terminal plus its WebKitWebProcess descendants (the
# sandbox puts bwrap between), utime+stime from /proc/PID/stat over SECONDS, as % of one
# core, for each [Terminal] Acceleration setting given (default: never auto) and each page:
#
#   static       a still page (text on a colour): the peer, what showing costs at rest.
#   animation    CSS animations over the whole screen (a moving gradient, a spinning and
#                a sliding box, a pulsing headline).
#   video        a 640x480 VP8 clip at 30 frames a second, looping, muted, in the middle
#                of a black page (made with gst-launch-1.0 at the start of the run).
#
# Each case is its own terminal in its own working directory (config.ini with harmless
# power commands and the setting, a story table holding one rotation story of one hour
# showing the page), started one after the other on the same Xvfb, measured after a
# warm-up of WARMUP seconds. Each line gives CPU % of one core (terminal, web processes,
# both) and the terminal's logged acceleration choice; the still page is the floor the
# moving ones are read against. A last block gives each setting's ratio to the first one,
# page by page (the peer of a setting is the same page under the first setting).
#
#   bench/playback/media_cpu.sh <build-dir> [seconds] [settings...]
#   MEDIA_CPU_SNAPSHOTS=DIR keeps the terminal's own /snapshot.do JPEG of each case there.
#
# Not a test: prints its figures and exits 0 whatever happens (a missing program is
# reported and the run skipped). Other work on the machine skews CPU figures: the load
# average is printed beside them. Processes are ended by their PIDs, directories removed.
set -u

build=${1:?usage: media_cpu.sh <build-dir> [seconds] [settings...]}
seconds=${2:-20}
shift $(($# < 2 ? $# : 2))
settings=("$@")
[ ${#settings[@]} -eq 0 ] && settings=(never auto)
build=$(cd "$build" && pwd)
tavrel=$build/bin/tavrel
readonly WARMUP=5
readonly START_LIMIT=30

for need in "$tavrel" Xvfb sqlite3 gst-launch-1.0 python3; do
  if ! command -v "$need" > /dev/null; then
    echo "media_cpu: $need is missing, nothing measured" >&2
    exit 0
  fi
done

. "$(dirname "$0")/../proc_common.sh"

readonly CREATE='CREATE TABLE play_control_info(ID INTEGER PRIMARY KEY,STATE INTEGER,PLAY_MODE INTEGER,STORYID BLOB,URL BLOB,RUNTIME INTEGER,DATE_BEGIN VARCHAR(500),DATE_END VARCHAR(500),START VARCHAR(500),STOP VARCHAR(500),CYCLE_ENABLED INTEGER,CYCLE_MODE INTEGER,CYCLE_PLAN VARCHAR(500));'
yesterday=$(date -d yesterday +%F)
tomorrow=$(date -d tomorrow +%F)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 <= 0) print "-"; else printf "%.2f", a / b }'; }

# ---------------------------------------------------------------- the pages and the clip
pages=$root/pages
mkdir -p "$pages"
cat > "$pages/static.html" <<'EOF'
<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body{margin:0;height:100vh;background:#1e3a5f;color:#fff;font:64px sans-serif}
h1{margin:0;padding-top:35vh;text-align:center}</style></head>
<body><h1>Still page</h1></body></html>
EOF
cat > "$pages/animation.html" <<'EOF'
<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body{margin:0;height:100vh;overflow:hidden;color:#fff;font:64px sans-serif;
 background:linear-gradient(90deg,#b22222,#1e90ff,#228b22,#b22222);background-size:300% 100%;
 animation:pan 6s linear infinite}
@keyframes pan{from{background-position:0 0}to{background-position:300% 0}}
.spin{position:absolute;left:20vw;top:30vh;width:300px;height:300px;background:#daa520;
 animation:spin 3s linear infinite}
@keyframes spin{to{transform:rotate(360deg)}}
.slide{position:absolute;left:0;bottom:10vh;width:200px;height:120px;background:#8b008b;
 animation:slide 4s ease-in-out infinite alternate}
@keyframes slide{to{transform:translateX(calc(100vw - 200px))}}
h1{position:absolute;right:10vw;top:20vh;margin:0;animation:pulse 1.5s ease-in-out infinite}
@keyframes pulse{50%{transform:scale(1.3);opacity:.6}}
</style></head><body><div class="spin"></div><div class="slide"></div><h1>动画 Animation</h1>
</body></html>
EOF
cat > "$pages/video.html" <<'EOF'
<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body{margin:0;height:100vh;background:#000;display:flex;align-items:center;justify-content:center}
</style></head><body><video autoplay muted loop src="clip.webm" width="640" height="480"></video>
</body></html>
EOF
if ! gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=300 \
    ! video/x-raw,width=640,height=480,framerate=30/1 ! timeoverlay font-desc="Sans 24" \
    ! vp8enc target-bitrate=1000000 deadline=1 ! webmmux \
    ! filesink location="$pages/clip.webm" > /dev/null 2>&1; then
  echo "media_cpu: gst-launch-1.0 could not make the clip (VP8 encoder missing?)" >&2
  exit 0
fi

# ---------------------------------------------------------------- one case
# workdir NAME SETTING PAGE: a working directory showing PAGE under SETTING.
workdir() {
  local d=$root/$1
  mkdir -p "$d/ProgramLists" "$d/ovt/var/bench"
  printf '[Terminal]\r\nShutdownCommand=true\r\nRebootCommand=true\r\nAcceleration=%s\r\n' \
    "$2" > "$d/config.ini"
  cp "$pages/$3.html" "$pages/clip.webm" "$d/ovt/var/bench/"
  sqlite3 "$d/play_control_info.db" "$CREATE" \
    "INSERT INTO play_control_info VALUES(1,0,0,'bench','/bench/$3.html',3600,'$yesterday','$tomorrow','00:00:00','23:59:59',0,0,'');"
  echo "$d"
}

# measure DISPLAY SETTING PAGE: sets CPU_T CPU_W CPU_ALL CHOICE (CPU_ALL "-" on failure).
measure() {
  local name=$2-$3 d port log pid t web t0 w0 s0 span
  CPU_T=- CPU_W=- CPU_ALL=- CHOICE="(did not start)"
  d=$(workdir "$name" "$2" "$3")
  port=$(free_port)
  log=$root/$name.log
  DISPLAY=$1 "$tavrel" --workdir "$d" --command-port "$port" > "$log" 2>&1 &
  pid=$!
  pids+=("$pid")
  for ((t = 0; t < START_LIMIT * 10; t++)); do
    grep -q '^timers set' "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q '^timers set' "$log" 2>/dev/null; then
    CHOICE=$(grep -m1 '^web view acceleration' "$log" | sed 's/^web view acceleration: //')
    sleep "$WARMUP"
    web=$(webproc "$pid")
    t0=$(ticks "$pid") w0=$(sum_ticks $web) s0=$(now)
    sleep "$seconds"
    span=$(elapsed "$s0" "$(now)")
    local dt=$(($(ticks "$pid") - t0)) dw=$(($(sum_ticks $web) - w0))
    CPU_T=$(pct "$dt" "$span") CPU_W=$(pct "$dw" "$span") CPU_ALL=$(pct $((dt + dw)) "$span")
    if [ -n "${MEDIA_CPU_SNAPSHOTS:-}" ]; then
      mkdir -p "$MEDIA_CPU_SNAPSHOTS"
      python3 - "$port" "$MEDIA_CPU_SNAPSHOTS/$name.jpg" <<'EOF'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), 10)
s.settimeout(20)
s.sendall(b"GET /snapshot.do HTTP/1.1\r\n\r\n")
data = b""
while True:
    chunk = s.recv(65536)
    if not chunk:
        break
    data += chunk
body = data.split(b"\r\n\r\n", 1)[-1]
open(sys.argv[2], "wb").write(body)
EOF
    fi
  else
    head -20 "$log" >&2
  fi
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  local keep=() p
  for p in "${pids[@]}"; do [ "$p" = "$pid" ] || keep+=("$p"); done
  pids=("${keep[@]}")
  sleep 1
  for p in $web; do
    case $(cat "/proc/$p/comm" 2>/dev/null) in WebKitWebProc*) kill -TERM "$p" ;; esac
  done
}

# ---------------------------------------------------------------- the run
dfile=$root/display
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5> "$dfile" > /dev/null 2>&1 &
pids+=("$!")
for ((t = 0; t < 100; t++)); do [ -s "$dfile" ] && break; sleep 0.1; done
dpy=:$(head -1 "$dfile")
if [ "$dpy" = : ]; then
  echo "media_cpu: Xvfb did not start, nothing measured" >&2
  exit 0
fi

echo "== media CPU under Xvfb $dpy 1920x1080, $seconds s a case after $WARMUP s; load average $(load)"
printf '%-10s %-10s %9s %9s %9s  %s\n' setting page terminal web total "logged choice"
declare -A total
for setting in "${settings[@]}"; do
  for page in static animation video; do
    measure "$dpy" "$setting" "$page"
    total[$setting,$page]=$CPU_ALL
    printf '%-10s %-10s %9s %9s %9s  %s\n' "$setting" "$page" "$CPU_T" "$CPU_W" "$CPU_ALL" \
      "$CHOICE"
  done
done
if [ ${#settings[@]} -gt 1 ]; then
  first=${settings[0]}
  echo "-- total CPU against Acceleration=$first, page by page"
  for setting in "${settings[@]:1}"; do
    for page in static animation video; do
      printf '%-10s %-10s %9s\n' "$setting" "$page" \
        "$(ratio "${total[$setting,$page]}" "${total[$first,$page]}")"
    done
  done
fi
echo "(CPU in % of one core: 100 is one core busy; load average at the end $(load))"
exit 0
