#!/bin/sh
# /snapshot.do of the windowed terminal, as a client sees it, side by side with cjpeg:
#
#   bench/server/snapshot_bench.sh BUILD_DIR [ROUNDS]
#
# Runs itself under xvfb-run (a 1920x1080x24 screen) unless DISPLAY is set. Starts
# BUILD_DIR/bin/tavrel windowed in a temporary working directory and, ROUNDS times
# (default 9), alternates: curl fetching /snapshot.do (curl's time_total: its connect to
# the last byte of the JPEG reply, i.e. capture, bitmap file, libjpgdll.so, reply; curl's
# own start-up is not the terminal's) and cjpeg -quality 85 run as a process on the
# bitmap file that snapshot wrote (its whole run, start-up included). Prints the medians, tavrel / cjpeg
# (goal <= 1.5) and the load average before and after. Builds nothing (build the tavrel
# and jpgdll targets first). Needs xvfb-run, curl and cjpeg. Never fails a build.
set -eu
build=${1:?usage: snapshot_bench.sh BUILD_DIR [ROUNDS]}
rounds=${2:-9}
if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is missing" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1920x1080x24" sh "$0" "$@"
fi
tavrel="$(cd "$build" && pwd)/bin/tavrel"
[ -x "$tavrel" ] || { echo "no $tavrel: build the tavrel and jpgdll targets first" >&2; exit 1; }
for tool in curl cjpeg python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-snapshot-bench-XXXXXX")
. "$(dirname "$0")/bench_common.sh"

term="$dir/term"
mkdir -p "$term/ProgramLists" "$term/WebPages"
printf '[Terminal]\nShutdownCommand=true\nRebootCommand=true\n' > "$term/config.ini"
tport=$(free_port)
"$tavrel" --workdir "$term" --command-port "$tport" > "$term/out.txt" 2>&1 &
tpid=$!
wait_port "$tport"
sleep 2  # the window is mapped and painted

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
snapshot_rounds "$tport" "$term" "$rounds"
a=$(echo "$snap_ns" | tr ' ' '\n' | grep . | median)
b=$(echo "$cjpeg_ns" | tr ' ' '\n' | grep . | median)
geometry=$(python3 -c 'import struct, sys; h = open(sys.argv[1], "rb").read(30); print("%dx%dx%d" % (struct.unpack("<i", h[18:22])[0], abs(struct.unpack("<i", h[22:26])[0]), struct.unpack("<H", h[28:30])[0]))' "$bmp")
echo "medians of $rounds rounds, bitmap $geometry"
awk -v a="$a" -v b="$b" 'BEGIN { printf "/snapshot.do (curl) %8.1f ms   cjpeg -quality 85 %8.1f ms   ratio %.2f (goal <= 1.5)\n", a / 1e6, b / 1e6, a / b }'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
