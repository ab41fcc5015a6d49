#!/bin/bash
# Start-up benchmark of the terminal, side by side with peers, in one run:
#
#   headless  tavrel --headless: exec -> the command port accepts; resident set after start.
#             Peer: python3 -m http.server (a bare listener started by an interpreter).
#   windowed  tavrel with its window under Xvfb: exec -> the command port accepts, exec ->
#             the first page painted (the middle of a black screen changes), resident
#             sets of the terminal and of its web process after start.
#             Peer: tavrel_window_demo about:blank (the same window and web view with no
#             server, store or player behind it).
#
#   bench/app/startup_bench.sh <build-dir> [runs]
#
# Each figure is the median of `runs` starts (default 5); ratios are tavrel / peer; -1
# means the event never came within 30 s. The windowed part runs under its own Xvfb
# (black root) when DISPLAY is unset. Never fails: a program that is not built (tavrel,
# or tavrel_window_demo, which is built with the tests) is reported and its figures
# are left out.
set -u
build=${1:?usage: startup_bench.sh <build-dir> [runs]}
runs=${2:-5}
build=$(cd "$build" && pwd)
probe=$build/bin/tavrel_startup_probe
tavrel=$build/bin/tavrel
demo=$build/bin/tavrel_window_demo

if [ ! -x "$probe" ]; then
  echo "no $probe: build the target tavrel_startup_probe first" >&2
  exit 0
fi

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# A working directory with harmless power commands.
workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
mkdir -p "$workdir/ProgramLists"
printf '[Terminal]\r\nShutdownCommand=true\r\nRebootCommand=true\r\n' > "$workdir/config.ini"

# probe_runs NAME PROBE-ARGS... -- PROGRAM...: prints "NAME listen paint rss web_rss" (medians).
median() { grep -v "^-$" | sort -n | awk '{a[NR]=$1} END {if (NR==0) print "-"; else print a[int((NR+1)/2)]}'; }
probe_runs() {
  local name=$1; shift
  local out; out=$(mktemp)
  for ((r = 0; r < runs; r++)); do
    local port; port=$(free_port)
    local args=("${@//@PORT@/$port}")
    "$probe" "${args[@]}" >> "$out" 2>/dev/null
    sleep 0.5
  done
  echo "$name $(grep '^listen_ms' "$out" | cut -d' ' -f2 | median)" \
       "$(grep '^paint_ms' "$out" | cut -d' ' -f2 | median)" \
       "$(grep '^rss_kb' "$out" | cut -d' ' -f2 | median)" \
       "$(grep '^web_rss_kb' "$out" | cut -d' ' -f2 | median)"
  rm -f "$out"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || a + 0 < 0 || b + 0 <= 0) print "-"; else printf "%.2f", a / b }'; }

report() {  # report LABEL tavrel-line peer-line
  read -r _ tl tp tr tw <<< "$2"
  read -r _ pl pp pr pw <<< "$3"
  echo "== $1 (median of $runs starts; ratio = tavrel / peer)"
  printf '%-24s %12s %12s %8s\n' "" tavrel peer ratio
  printf '%-24s %12s %12s %8s\n' "exec -> port (ms)" "$tl" "$pl" "$(ratio "$tl" "$pl")"
  printf '%-24s %12s %12s %8s\n' "exec -> painted (ms)" "$tp" "$pp" "$(ratio "$tp" "$pp")"
  printf '%-24s %12s %12s %8s\n' "RSS process (kB)" "$tr" "$pr" "$(ratio "$tr" "$pr")"
  printf '%-24s %12s %12s %8s\n' "RSS web process (kB)" "$tw" "$pw" "$(ratio "$tw" "$pw")"
}

headless() {
  local python; python=$(command -v python3)
  local t="tavrel - - - -"
  if [ -x "$tavrel" ]; then
    t=$(probe_runs tavrel --port @PORT@ -- "$tavrel" --headless --workdir "$workdir" \
        --command-port @PORT@)
  else
    echo "no $tavrel: headless figures of the terminal missing" >&2
  fi
  local p; p=$(probe_runs python --port @PORT@ -- "$python" -m http.server --bind 127.0.0.1 @PORT@)
  report "headless" "$t" "$p"
}

windowed() {
  local t="tavrel - - - -" p="demo - - - -"
  if [ -x "$tavrel" ]; then
    t=$(probe_runs tavrel --port @PORT@ --paint -- "$tavrel" --workdir "$workdir" \
        --command-port @PORT@)
  else
    echo "no $tavrel: windowed figures of the terminal missing" >&2
  fi
  if [ -x "$demo" ]; then
    p=$(probe_runs demo --paint -- "$demo" about:blank)
  else
    echo "no $demo: windowed figures of the peer missing (configure with TAVREL_TESTS=ON)" >&2
  fi
  report "windowed, Xvfb 1920x1080" "$t" "$p"
}

if [ "${3:-}" = "--windowed-part" ]; then
  windowed
  exit 0
fi
headless
if [ -n "${DISPLAY:-}" ]; then
  echo "note: using the existing display $DISPLAY (its root must be black)" >&2
  windowed
else
  xvfb-run -a -s "-screen 0 1920x1080x24 -br" "$0" "$build" "$runs" --windowed-part
fi
