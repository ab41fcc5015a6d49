# Shared by the command-port benchmark scripts (sourced, not run): the terminal and
# nginx they start, cleaned up by PID on exit, and the loopback port helpers.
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
