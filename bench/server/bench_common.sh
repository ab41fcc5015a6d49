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
