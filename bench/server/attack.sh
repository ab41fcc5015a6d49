#!/bin/sh
# The command port under attack, on loopback, against one headless terminal:
#
#   bench/server/attack.sh BUILD_DIR [REQUESTS] [CONCURRENCY]
#
#   - one /add.do stuck on a central server that never answers the story's description;
#   - 150 clients from 127.0.0.1 trickling their request line, a byte every 5 s, each
#     reconnecting when the terminal closes it;
#   - a probe, GET / from 127.0.0.2 four times a second, first with only the two above
#     running (12 s), then during
#   - the flood: REQUESTS (default 10000) mixed requests, CONCURRENCY (default 200) at
#     once, from 127.0.0.3 to 127.0.0.22 (the welcome page, lists, missing and climbing
#     paths, unknown methods, garbage, over-long lines and lengths);
#   - then the hung central server lets go, and an add whose page a central server
#     trickles at a byte every 5 s.
#
# Reports the failures of the flood (no connection, or no answer within 30 s), the
# probe's latency, the terminal's peak threads and descriptors (/proc/PID) and whether
# they return to their values before the attack, and how the two adds ended. Goals: the
# probe answered within 2 s, no failures, back to baseline. bench/server/attack_load.py
# is the driver and the central server. Builds nothing; needs python3. Everything it
# starts is stopped on exit; it ends within about 6 minutes. Not part of the test run.
set -eu
build=${1:?usage: attack.sh BUILD_DIR [REQUESTS] [CONCURRENCY]}
requests=${2:-10000}
concurrency=${3:-200}
tavrel="$(cd "$build" && pwd)/bin/tavrel"
[ -x "$tavrel" ] || { echo "no $tavrel: build the tavrel target first" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is missing" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-attack-XXXXXX")
. "$(dirname "$0")/bench_common.sh"

# The driver opens ~400 sockets at once.
ulimit -n 4096 2>/dev/null || true

cport=$(free_port)
term="$dir/term"
mkdir -p "$term/ProgramLists"
printf '[Server]\nIP=127.0.0.1\nPort=%s\n[Terminal]\nShutdownCommand=true\nRebootCommand=true\n' \
  "$cport" > "$term/config.ini"
tport=$(free_port)
"$tavrel" --headless --workdir "$term" --command-port "$tport" > "$term/out.txt" 2>&1 &
tpid=$!
wait_port "$tport"
sleep 1  # the player's first pass: the baseline is taken at rest

timeout 600 python3 "$(dirname "$0")/attack_load.py" "$tpid" "$tport" "$cport" "$dir/result.txt" \
  "$requests" "$concurrency"
kill -0 "$tpid" 2>/dev/null || { echo "the terminal is gone" >&2; exit 1; }
echo "log lines: $(wc -l < "$term/out.txt"); refusals logged:" \
  "$(grep -ac 'connections served' "$term/out.txt" || true)"
