#!/bin/sh
# Restarts the terminal. The terminal runs this file as "/bin/sh RestartApp.sh" in its
# working directory (own session, standard descriptors on /dev/null), with TAVREL_PID set
# to its own process id.
#
# - Run as a systemd unit (INVOCATION_ID set, or TAVREL_UNIT naming the unit): ask
#   systemd to restart the unit.
# - Otherwise: note the terminal's command line, wait for that process to end, and start
#   it again with the same arguments in this directory.
if [ -n "${TAVREL_UNIT:-}" ]; then
  exec systemctl restart "$TAVREL_UNIT"
fi
[ -n "${TAVREL_PID:-}" ] || exit 0
[ -r "/proc/$TAVREL_PID/cmdline" ] || exit 0
# The command line, NUL-separated, kept as a file so that arguments with blanks survive.
args_file=$(mktemp)
cat "/proc/$TAVREL_PID/cmdline" > "$args_file"
# The terminal restarts only when it ends; ask it to end as its exit menu would.
kill -TERM "$TAVREL_PID" 2>/dev/null
i=0
while kill -0 "$TAVREL_PID" 2>/dev/null && [ $i -lt 100 ]; do
  sleep 0.1
  i=$((i + 1))
done
kill -0 "$TAVREL_PID" 2>/dev/null && kill -KILL "$TAVREL_PID" 2>/dev/null
sleep 0.5
xargs -0 sh -c 'exec "$@" >> tavrel.log 2>&1 < /dev/null &' restart < "$args_file"
rm -f "$args_file"
