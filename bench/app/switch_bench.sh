#!/bin/sh
# How fast stories reach the screen of the windowed terminal, in one run:
#
#   bench/app/switch_bench.sh BUILD_DIR [RUNS] [STARTS]
#
# Runs itself under xvfb-run (a black 1920x1080x24 screen) unless DISPLAY is set. Starts the
# central-server simulator (BUILD_DIR/bin/tavrel-central) on the example stories and the
# terminal with its window, then:
# - switch: tavrel_switch_probe posts RUNS (default 20) immediate stories in turn, the
#   orange example 901 and a blue one made from example 101, and times each from the
#   /add.do reply to its first frame on the screen (and the request to its reply);
# - start: with the blue rotation story 101 stored, starts the terminal STARTS times
#   (default 5) under tavrel_startup_probe and times exec -> the command port and exec ->
#   the story's first frame.
# Prints the probe's lines, then medians and worst cases. Builds nothing (build tavrel,
# tavrel-central, tavrelctl, tavrel_switch_probe and tavrel_startup_probe first, with
# -DTAVREL_BENCH=ON). Needs xvfb-run and python3. Never fails a build.
set -eu
build=${1:?usage: switch_bench.sh BUILD_DIR [RUNS] [STARTS]}
runs=${2:-20}
starts=${3:-5}
if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is missing" >&2; exit 0; }
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -br" sh "$0" "$@"
fi
bin="$(cd "$build" && pwd)/bin"
for p in tavrel tavrel-central tavrelctl tavrel_switch_probe tavrel_startup_probe; do
  [ -x "$bin/$p" ] || { echo "no $bin/$p: build it first (-DTAVREL_BENCH=ON)" >&2; exit 0; }
done
examples="$(cd "$(dirname "$0")/../../examples" && pwd)"

dir=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-switch-bench-XXXXXX")
. "$(dirname "$0")/../server/bench_common.sh"

# Stories: 901 (orange, immediate) as it is; 902 is example 101's page made immediate.
mkdir -p "$dir/stories" "$dir/add"
cp "$examples/stories/901.xml" "$dir/stories/901.xml"
cp "$examples/stories/101.xml" "$dir/stories/902.xml"
cp "$examples/stories/101.xml" "$dir/stories/101.xml"
cp "$examples/add/901.xml" "$dir/add/901.xml"
sed -e 's#<story>101</story>#<story>902</story>#' -e '0,/<mode>0<\/mode>/s//<mode>9<\/mode>/' \
  "$examples/add/101.xml" > "$dir/add/902.xml"
orange=e65100
blue=1565c0

cport=$(free_port)
"$bin/tavrel-central" --port "$cport" --stories "$dir/stories" --content "$examples/content" \
  > "$dir/central.txt" 2>&1 &
npid=$!
wait_port "$cport"

# start_terminal DIR: the terminal with its window in the working directory DIR (made,
# with harmless power commands, when new) on a free port; sets tport and tpid and waits
# until the port answers.
start_terminal() {
  mkdir -p "$1/ProgramLists"
  [ -f "$1/config.ini" ] ||
    printf '[Server]\nIP=127.0.0.1\nPort=%s\n[Terminal]\nShutdownCommand=true\nRebootCommand=true\n' \
      "$cport" > "$1/config.ini"
  tport=$(free_port)
  "$bin/tavrel" --workdir "$1" --command-port "$tport" > "$1/out.txt" 2>&1 &
  tpid=$!
  wait_port "$tport"
}
stop_terminal() {
  kill "$tpid" 2>/dev/null && wait "$tpid" 2>/dev/null || true
  tpid=""
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== switch: /add.do of an immediate story -> its first frame ($runs runs)"
start_terminal "$dir/switch"
sleep 2
"$bin/tavrel_switch_probe" --port "$tport" --runs "$runs" \
  "$dir/add/901.xml=$orange" "$dir/add/902.xml=$blue" || echo "(the switch runs did not finish)"
stop_terminal

echo "== start: exec -> the stored rotation story's first frame ($starts starts)"
start_terminal "$dir/start"
"$bin/tavrelctl" --terminal "127.0.0.1:$tport" add "$examples/add/101.xml" > /dev/null
sleep 3
stop_terminal
sleep 1
: > "$dir/starts.txt"
i=0
while [ "$i" -lt "$starts" ]; do
  tport=$(free_port)
  "$bin/tavrel_startup_probe" --port "$tport" --paint --color "$blue" --settle-ms 200 -- \
    "$bin/tavrel" --workdir "$dir/start" --command-port "$tport" >> "$dir/starts.txt" 2>&1 || true
  sleep 1
  i=$((i + 1))
done
listen=$(awk '/^listen_ms/ {print $2}' "$dir/starts.txt")
paint=$(awk '/^paint_ms/ {print $2}' "$dir/starts.txt")
echo "exec -> port (ms):        $(echo $listen)"
echo "exec -> first frame (ms): $(echo $paint)"
echo "median exec->port $(printf '%s\n' $listen | median) exec->first-frame $(printf '%s\n' $paint | median)"
echo "worst exec->first-frame $(printf '%s\n' $paint | sort -n | tail -1)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
