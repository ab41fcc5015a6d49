#!/bin/sh
# The story commands side by side with a peer, in one run:
#
#   bench/server/story_commands_bench.sh BUILD_DIR [ROUNDS]
#
#   /add.do      a story of 100 files of 64 KiB from nginx on loopback, the whole request
#                (document stored, description and 100 files fetched, row stored),
#                against curl fetching the same 100 URLs (one curl run, all of them, on
#                one kept-alive connection); for context also curl with a new connection
#                per URL, as the terminal's downloader works (one connection a file);
#   /snapshot.do the headless 1920x1080 screen (capture, bitmap file, libjpgdll.so,
#                reply), against cjpeg encoding the same bitmap file at the same quality.
#
# Each case runs ROUNDS times (default 5), alternating with its peer; the medians and
# their ratio (tavrel / peer) are printed. Checks its results (a success reply and 100
# whole files; a JPEG reply). Builds nothing: takes BUILD_DIR/bin/tavrel as built. Needs
# nginx, curl, sqlite3 and cjpeg (libjpeg-turbo-progs). Never fails a build.
set -eu
build=${1:?usage: story_commands_bench.sh BUILD_DIR [ROUNDS]}
rounds=${2:-5}
tavrel="$(cd "$build" && pwd)/bin/tavrel"
[ -x "$tavrel" ] || { echo "no $tavrel: build the tavrel and jpgdll targets first" >&2; exit 1; }
nginx=/usr/sbin/nginx
for tool in curl sqlite3 cjpeg python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -x "$nginx" ] || { echo "nginx is missing" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-story-bench-XXXXXX")
. "$(dirname "$0")/bench_common.sh"

# The central server: story B with 100 files of 64 KiB.
root="$dir/nginx/root"
mkdir -p "$root/ovt/var/B" "$root/ovt/client/stories" "$dir/nginx/logs" "$dir/nginx/tmp"
items=""
urls=""
i=0
while [ $i -lt 100 ]; do
  head -c 65536 /dev/urandom > "$root/ovt/var/B/f$i.bin"
  items="$items<item url=\"/B/f$i.bin\"/>"
  i=$((i + 1))
done
echo '<html><body>B</body></html>' > "$root/ovt/var/B/index.htm"
printf '<?xml version="1.0" encoding="UTF-8"?>\r\n<program><url>/B/index.htm</url><items>%s</items></program>\r\n' \
  "$items" > "$root/ovt/client/stories/B.xml"

nport=$(free_port)
write_nginx_conf "$nport" "$root" 1 \
  'location = /ovt/client/story.do { try_files /ovt/client/stories/$arg_id.xml =404; }'
"$nginx" -p "$dir/nginx" -c "$dir/nginx/nginx.conf" > "$dir/nginx/logs/out.txt" 2>&1 &
npid=$!
wait_port "$nport"
i=0
while [ $i -lt 100 ]; do
  urls="$urls http://127.0.0.1:$nport/ovt/var/B/f$i.bin"
  i=$((i + 1))
done

# The terminal, headless, with its schedule table.
term="$dir/term"
mkdir -p "$term/ProgramLists"
printf '[Server]\nIP=127.0.0.1\nPort=%s\n[Terminal]\nShutdownCommand=true\nRebootCommand=true\n' \
  "$nport" > "$term/config.ini"
sqlite3 "$term/play_control_info.db" "CREATE TABLE play_control_info(ID INTEGER PRIMARY KEY,STATE INTEGER,PLAY_MODE INTEGER,STORYID BLOB,URL BLOB,RUNTIME INTEGER,DATE_BEGIN VARCHAR(500),DATE_END VARCHAR(500),START VARCHAR(500),STOP VARCHAR(500),CYCLE_ENABLED INTEGER,CYCLE_MODE INTEGER,CYCLE_PLAN VARCHAR(500));"
tport=$(free_port)
"$tavrel" --headless --workdir "$term" --command-port "$tport" > "$term/out.txt" 2>&1 &
tpid=$!
wait_port "$tport"

printf '<?xml version="1.0" encoding="UTF-8"?>\r\n<play><mode>0</mode><story>B</story><url>/B/index.htm</url><runtime>10</runtime><duration><date><activation>2020-01-01</activation><expiration>2099-12-31</expiration></date><time><start>00:00:00</start><stop>23:59:59</stop></time></duration><cycle enabled="0"><mode>0</mode><plan><item>1</item></plan></cycle></play>\r\n' \
  > "$dir/doc.xml"

add_ns=""
curl_ns=""
close_ns=""
r=0
while [ $r -lt "$rounds" ]; do
  rm -rf "$term/ovt"
  t0=$(now_ns)
  reply=$(curl -s --max-time 120 --data-binary @"$dir/doc.xml" "http://127.0.0.1:$tport/add.do")
  t1=$(now_ns)
  case "$reply" in *"HTTP"*) echo "add failed: $reply" >&2; exit 1 ;; esac
  n=$(find "$term/ovt/var/B" -name 'f*.bin' -size 64k | wc -l)
  [ "$n" -eq 100 ] || { echo "add fetched $n whole files, not 100" >&2; exit 1; }
  add_ns="$add_ns $((t1 - t0))"

  rm -rf "$dir/curl" && mkdir -p "$dir/curl"
  t0=$(now_ns)
  # shellcheck disable=SC2086
  curl -s --max-time 120 --remote-name-all --output-dir "$dir/curl" $urls
  t1=$(now_ns)
  n=$(find "$dir/curl" -name 'f*.bin' -size 64k | wc -l)
  [ "$n" -eq 100 ] || { echo "curl fetched $n whole files, not 100" >&2; exit 1; }
  curl_ns="$curl_ns $((t1 - t0))"

  rm -rf "$dir/curl" && mkdir -p "$dir/curl"
  t0=$(now_ns)
  # shellcheck disable=SC2086
  curl -s --max-time 120 -H "Connection: close" --remote-name-all --output-dir "$dir/curl" $urls
  t1=$(now_ns)
  close_ns="$close_ns $((t1 - t0))"
  r=$((r + 1))
done

snapshot_rounds "$tport" "$term" "$rounds"

report() {
  a=$(echo "$2" | tr ' ' '\n' | grep . | median)
  b=$(echo "$4" | tr ' ' '\n' | grep . | median)
  awk -v n="$1" -v p="$3" -v a="$a" -v b="$b" -v g="$5" \
    'BEGIN { printf "%-34s %10.1f ms   %-28s %10.1f ms   ratio %.2f (goal <= %s)\n", n, a / 1e6, p, b / 1e6, a / b, g }'
}
echo "medians of $rounds rounds"
report "/add.do, 100 files of 64 KiB" "$add_ns" "curl, the same 100 URLs" "$curl_ns" 1.3
report "/add.do, 100 files of 64 KiB" "$add_ns" "curl, a connection per URL" "$close_ns" -
report "/snapshot.do, 1920x1080x32" "$snap_ns" "cjpeg -quality 85, same bitmap" "$cjpeg_ns" 1.5
