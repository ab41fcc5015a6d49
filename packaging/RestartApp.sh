#!/bin/sh
# Restarts the terminal of the tavrel units. The terminal runs this file as
# "/bin/sh RestartApp.sh" in /var/lib/tavrel with TAVREL_PID set to its own process id.
# It ends the terminal as its exit menu would; the unit (Restart=always) starts it again
# two seconds later. Ending it is all this user may do: no polkit rule or sudo needed.
[ -n "${TAVREL_PID:-}" ] || exit 0
kill -TERM "$TAVREL_PID" 2>/dev/null || exit 0
i=0
while kill -0 "$TAVREL_PID" 2>/dev/null && [ $i -lt 100 ]; do
  sleep 0.1
  i=$((i + 1))
done
kill -KILL "$TAVREL_PID" 2>/dev/null
exit 0
