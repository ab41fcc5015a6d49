# Shared by the bench scripts that start terminals and watch them through /proc (sourced,
# not run): a scratch folder and the processes started, both cleaned up on exit, and the
# measuring helpers. The sourcing script uses bash.
#
#   root         a fresh temporary folder, removed on exit
#   pids         the processes started and not yet reaped: add each PID; on exit each is
#                sent SIGTERM, then SIGKILL
#   now          seconds since 1970 with nanoseconds; elapsed A B: B - A, two decimals
#   load         the load averages
#   free_port    a TCP port of 127.0.0.1 that was free a moment ago
#   ticks PID    utime+stime of PID in clock ticks; pct TICKS SECONDS: % of one core
#   rss PID, pss PID                    resident and proportional set size in kB
#   sum_rss PIDS..., sum_ticks PIDS...  the same summed
#   webproc PID  the WebKitWebProcess descendants of PID (the sandbox puts bwrap between)
root=$(mktemp -d)
pids=()
hz=$(getconf CLK_TCK)
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  sleep 0.5
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
# Fields 14 and 15 of /proc/PID/stat; the process name may hold blanks.
ticks() {
  local s
  s=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
  s=${s##*) }
  set -- $s
  echo $((${12} + ${13}))
}
pct() { awk -v t="$1" -v s="$2" -v hz="$hz" 'BEGIN { printf "%.3f", 100 * t / hz / s }'; }
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
pss() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
sum_rss() { local s=0 p; for p in "$@"; do s=$((s + $(rss "$p"))); done; echo $s; }
sum_ticks() { local s=0 p; for p in "$@"; do s=$((s + $(ticks "$p"))); done; echo $s; }
webproc() {
  cat /proc/[0-9]*/stat 2>/dev/null | awk -v root="$1" '
    { name = $0; sub(/^[0-9]+ \(/, "", name); sub(/\) .*$/, "", name)
      rest = $0; sub(/^.*\) /, "", rest); split(rest, f, " ")
      parent[$1] = f[2]; comm[$1] = name }
    END {
      for (p in parent) {
        q = parent[p]
        while (q != root && (q in parent)) q = parent[q]
        if (q == root && comm[p] ~ /^WebKitWebProc/) printf "%s ", p
      }
    }'
}
