# Shared by the command-port benchmark scripts (sourced, not run): the terminal and
# nginx they start, cleaned up by PID on exit, the loopback port helpers, the median, and
# the snapshot rounds against cjpeg.
# The sourcing script sets $dir (its temporary folder) before it starts anything.
tpid=""
npid=""
cleanup() {
  [ -n "$tpid" ] && kill "$tpid" 2>/dev/null && wait "$tpid" 2>/dev/null
  [ -n "$npid" ] && kill "$npid" 2>/dev/null && wait "$npid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_port() {
  i=0
  while ! python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' "$1" 2>/dev/null; do
    i=$((i + 1))
    [ $i -gt 100 ] && { echo "nothing listens on port $1" >&2; exit 1; }
    sleep 0.1
  done
}

# Writes $dir/nginx/nginx.conf: nginx on 127.0.0.1:$1 serving root $2 with $3 worker
# processes, everything else inside $dir/nginx; $4 (optional) goes into the server block.
write_nginx_conf() {
  _user=""
  [ "$(id -u)" -eq 0 ] && _user="user root;"
  cat > "$dir/nginx/nginx.conf" <<CONF
daemon off;
worker_processes $3;
$_user
pid $dir/nginx/nginx.pid;
error_log $dir/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  default_type application/octet-stream;
  client_body_temp_path $dir/nginx/tmp/body;
  proxy_temp_path $dir/nginx/tmp/proxy;
  fastcgi_temp_path $dir/nginx/tmp/fastcgi;
  uwsgi_temp_path $dir/nginx/tmp/uwsgi;
  scgi_temp_path $dir/nginx/tmp/scgi;
  server {
    listen 127.0.0.1:$1;
    root $2;
    ${4:-}
  }
}
CONF
}

now_ns() { date +%s%N; }
# The median of the numbers on standard input (the mean of the middle two for an even
# count; 0 for none).
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# snapshot_rounds PORT TERMDIR ROUNDS: ROUNDS times, /snapshot.do of the terminal on PORT
# (curl's own count, from its connect to the reply's last byte: its start-up is not the
# terminal's), then cjpeg -quality 85 run as a process on the bitmap file the snapshot
# wrote in TERMDIR (its whole run). Sets snap_ns and cjpeg_ns (the times in ns, blank
# separated) and bmp (the bitmap file). Ends the script when a reply is no JPEG.
snapshot_rounds() {
  snap_ns=""
  cjpeg_ns=""
  bmp=""
  _r=0
  while [ "$_r" -lt "$3" ]; do
    _s=$(curl -s --max-time 60 -o "$dir/snap.out" -w '%{time_total}' "http://127.0.0.1:$1/snapshot.do")
    [ "$(head -c 3 "$dir/snap.out" | od -An -tx1 | tr -d ' ')" = "ffd8ff" ] ||
      { echo "snapshot gave no JPEG" >&2; exit 1; }
    snap_ns="$snap_ns $(awk -v s="$_s" 'BEGIN { printf "%.0f", s * 1e9 }')"
    [ -z "$bmp" ] && bmp=$(ls "$2"/*.bmp | head -n 1)
    _t0=$(now_ns)
    cjpeg -quality 85 -outfile "$dir/cjpeg.jpg" "$bmp"
    _t1=$(now_ns)
    cjpeg_ns="$cjpeg_ns $((_t1 - _t0))"
    _r=$((_r + 1))
  done
}
