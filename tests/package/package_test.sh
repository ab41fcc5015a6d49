#!/bin/sh
# The Debian package, end to end:
#   1. cpack builds tavrel_1.0_amd64.deb from the built tree: its fields, dependencies
#      (computed from the libraries, the converter library's included), conffile and
#      layout; the installed terminal finds its converter library through its RUNPATH;
#   2. lintian finds no error and no warning;
#   3. systemd-analyze verify accepts both units;
#   4. only as root with TAVREL_PACKAGE_INSTALL_TEST=1 (the machine's state changes):
#      apt-get install, the installed terminal run as the user tavrel in /var/lib/tavrel
#      against tavrel-central (loopback): add, list, snapshot, clear (RestartApp.sh ends
#      it, for the unit to start it again); the power rule through polkit; the kiosk
#      session, started as the unit starts it, on cage's headless back end: ready and
#      watchdog messages, the immediate story over the whole output; remove keeps the
#      stories, the settings and the user; purge leaves nothing.
#   package_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1
build=$2
failed=0
scratch=$(mktemp -d)
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null; done
  rm -rf "$scratch" "${bus:-}"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  failed=1
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

# A free TCP port on 127.0.0.1.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# wait_until SECONDS COMMAND...: runs COMMAND every 0.5 s until it succeeds.
wait_until() {
  limit=$(($1 * 2))
  shift
  n=0
  while ! "$@" >/dev/null 2>&1; do
    n=$((n + 1))
    [ $n -ge $limit ] && return 1
    sleep 0.5
  done
  return 0
}

process_gone() {
  ! kill -0 "$1" 2>/dev/null
}

# The size and pixels of a JPEG file: "W H" on the first line, then "R G B" of the
# points named by fractions of the size (corners and centre).
jpeg_probe() {
  djpeg -pnm "$1" | python3 -c '
import sys
d = sys.stdin.buffer.read()
magic, size, depth, pixels = d.split(b"\n", 3)
w, h = map(int, size.split())
print(w, h)
for fx, fy in ((0.01, 0.01), (0.5, 0.5), (0.99, 0.99), (0.01, 0.99), (0.99, 0.01)):
    i = (int(fy * (h - 1)) * w + int(fx * (w - 1))) * 3
    print(*pixels[i:i + 3])'
}

# ---------------------------------------------------------------------- 1. the package
deb="$scratch/tavrel_1.0_amd64.deb"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  [ ! -f "$deb" ]; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack did not make tavrel_1.0_amd64.deb"
  exit 1
fi
echo "package: $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
expect_eq Package tavrel "$(dpkg-deb -f "$deb" Package)"
expect_eq Version 1.0 "$(dpkg-deb -f "$deb" Version)"
expect_eq Architecture amd64 "$(dpkg-deb -f "$deb" Architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
# From the programs' libraries, the converter library's libjpeg, and the run-time needs.
for d in libc6 libwebkitgtk-6.0-4 libgtk-4-1 libsqlite3-0 libjpeg62-turbo adduser cage xwayland \
  polkitd gstreamer1.0-alsa; do
  echo "$depends" | tr ',' '\n' | grep -q "^ *$d\( \|$\)" || fail "Depends lacks $d: $depends"
done
expect_eq conffiles /etc/tavrel/config.ini "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles)"
x="$scratch/x"
dpkg-deb -x "$deb" "$x"
for f in usr/bin/tavrel usr/bin/tavrelctl usr/bin/tavrel-central usr/lib/tavrel/libjpgdll.so \
  usr/share/man/man1/tavrel.1.gz usr/share/man/man1/tavrelctl.1.gz \
  usr/share/man/man1/tavrel-central.1.gz usr/share/doc/tavrel/examples/add/901.xml \
  usr/share/doc/tavrel/examples/stories/901.xml usr/share/doc/tavrel/examples/content/s901/index.htm \
  usr/share/tavrel/RestartApp.sh usr/share/tavrel/cursors/invisible/cursors/left_ptr \
  etc/tavrel/config.ini lib/systemd/system/tavrel.service lib/systemd/system/tavrel-headless.service \
  usr/share/polkit-1/rules.d/50-tavrel.rules; do
  [ -f "$x/$f" ] || fail "the package lacks /$f"
done
# The terminal loads libjpgdll.so by name after its own directory: the search path of
# the installed program must lead to it.
runpath=$(readelf -d "$x/usr/bin/tavrel" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
expect_eq "RUNPATH of tavrel" '$ORIGIN/../lib/tavrel' "$runpath"
for page in tavrel tavrelctl tavrel-central; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$x/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page(1): $warnings"
done

# ---------------------------------------------------------------------- 2. lintian
lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 ||
  fail "lintian: $(grep -v 'running with root' "$scratch/lintian.log")"

# ---------------------------------------------------------------------- 3. the units
# Checked before installing: the same units with the programs of the unpacked package.
verify_units() {
  out=$(systemd-analyze verify "$@" 2>&1) || fail "systemd-analyze verify $*: $out"
  [ -z "$out" ] || fail "systemd-analyze verify $*: $out"
}
mkdir -p "$scratch/units"
for u in tavrel tavrel-headless; do
  sed "s|/usr/bin/tavrel|$x/usr/bin/tavrel|g" "$x/lib/systemd/system/$u.service" >"$scratch/units/$u.service"
done
verify_units --man=no "$scratch/units/tavrel.service" "$scratch/units/tavrel-headless.service"

if [ "$(id -u)" -ne 0 ] || [ "${TAVREL_PACKAGE_INSTALL_TEST:-}" != 1 ]; then
  echo "install test skipped (needs root and TAVREL_PACKAGE_INSTALL_TEST=1)"
  [ $failed -eq 0 ] && echo "package test passed"
  exit $failed
fi

# ---------------------------------------------------------------------- 4. installed
# Never on a machine where the terminal is deployed.
if dpkg-query -W -f='${Status}' tavrel 2>/dev/null | grep -q "ok installed\|config-files" || getent passwd tavrel >/dev/null; then
  echo "FAIL: tavrel is installed here (or the user tavrel exists): not touching it"
  exit 1
fi
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o Dpkg::Use-Pty=0 "$@" >"$scratch/apt.log" 2>&1 ||
    fail "apt-get $*: $(tail -20 "$scratch/apt.log")"
}
apt_get install "$deb"
# The installed working directory as the terminal sees it (the command port may be held
# by another terminal on this machine: that line alone is fine).
problems=$(cd /var/lib/tavrel && runuser -u tavrel -- tavrel --check-config 2>&1 |
  grep -v '^command port 52114 .*Address already in use')
[ -z "$problems" ] || fail "tavrel --check-config after install: $problems"
verify_units /lib/systemd/system/tavrel.service /lib/systemd/system/tavrel-headless.service

work=/var/lib/tavrel
expect_eq "owner of $work" tavrel:tavrel "$(stat -c %U:%G "$work")"
expect_eq "owner of ProgramLists" tavrel:tavrel "$(stat -c %U:%G "$work/ProgramLists")"
[ -d "$work/WebPages" ] || fail "$work/WebPages is missing"
expect_eq "config.ini" /etc/tavrel/config.ini "$(readlink "$work/config.ini")"
[ -r "$work/RestartApp.sh" ] || fail "$work/RestartApp.sh is missing"
for g in video audio; do
  id -nG tavrel | tr ' ' '\n' | grep -qx "$g" || fail "user tavrel is not in group $g"
done
[ -L /etc/systemd/system/multi-user.target.wants/tavrel.service ] || fail "tavrel.service is not enabled"
[ -e /etc/systemd/system/multi-user.target.wants/tavrel-headless.service ] &&
  fail "tavrel-headless.service is enabled"

# The power rule, through a polkit daemon of the test's own on a private system bus:
# tavrel may power off and reboot, also with other sessions open, and nothing else;
# another user may not.
bus=$(mktemp -d)
chmod 755 "$bus"
cat >"$bus/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$bus/socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
BUS
dbus-daemon --config-file="$bus/bus.conf" --nofork >"$bus/dbus.log" 2>&1 &
pids="$pids $!"
wait_until 10 test -S "$bus/socket" || fail "private bus: $(cat "$bus/dbus.log")"
DBUS_SYSTEM_BUS_ADDRESS="unix:path=$bus/socket" /usr/lib/polkit-1/polkitd --no-debug >"$bus/polkitd.log" 2>&1 &
pids="$pids $!"
# authorized USER ACTION: whether polkit lets a process of USER do ACTION.
authorized() {
  runuser -u "$1" -- env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$bus/socket" \
    sh -c 'timeout 10 pkcheck --action-id "$1" --process $$' sh "$2" >/dev/null 2>&1
}
wait_until 10 authorized tavrel org.freedesktop.login1.power-off
while read -r user action expected; do
  if authorized "$user" "$action"; then got=yes; else got=no; fi
  expect_eq "polkit: $user $action" "$expected" "$got"
done <<CASES
tavrel org.freedesktop.login1.power-off yes
tavrel org.freedesktop.login1.power-off-multiple-sessions yes
tavrel org.freedesktop.login1.reboot yes
tavrel org.freedesktop.login1.reboot-multiple-sessions yes
tavrel org.freedesktop.login1.halt no
tavrel org.freedesktop.systemd1.manage-units no
nobody org.freedesktop.login1.power-off no
nobody org.freedesktop.login1.reboot no
CASES

central_port=$(free_port)
sed -i "s/^Port=.*/Port=$central_port/" /etc/tavrel/config.ini
ex=/usr/share/doc/tavrel/examples
tavrel-central --stories "$ex/stories" --content "$ex/content" --port "$central_port" \
  >"$scratch/central.log" 2>&1 &
pids="$pids $!"

# start_terminal LOG COMMAND...: the installed terminal, started by COMMAND with a test
# port, as tavrel in its working directory; sets $port and $terminal (its pid).
start_terminal() {
  log=$1
  shift
  port=$(free_port)
  (cd "$work" && exec runuser -u tavrel -- "$@" --command-port "$port") >"$log" 2>&1 &
  pids="$pids $!"
  wait_until 60 tavrelctl --terminal "127.0.0.1:$port" list 0 || fail "no answer on $port: $(cat "$log")"
  terminal=$(pgrep -u tavrel -x tavrel)
  pids="$pids $terminal"
}
ctl() {
  tavrelctl --terminal "127.0.0.1:$port" "$@"
}
add() {
  for id in "$@"; do
    ctl add "$ex/add/$id.xml" >/dev/null || fail "add $id"
  done
}

# Headless: add, list, a snapshot (a black frame), and /clear.do ends the terminal.
start_terminal "$scratch/terminal1.log" tavrel --headless
add 101 102 901
expect_eq "list 0" "101 102" "$(ctl list 0 | tr '\n' ' ' | sed 's/ $//')"
expect_eq "list 9" 901 "$(ctl list 9)"
ctl snapshot -o "$scratch/headless.jpg" >/dev/null || fail "headless snapshot"
expect_eq "headless snapshot" "1920 1080
0 0 0" "$(jpeg_probe "$scratch/headless.jpg" | sed -n 1,2p)"
ctl clear >/dev/null || fail "clear"
wait_until 15 process_gone "$terminal" || fail "RestartApp.sh did not end the terminal"

# The kiosk session as the unit starts it: its command line and environment, no new
# privileges, cage's headless back end, and a notify socket of the test's with the
# watchdog on (WATCHDOG_PID names another process, as systemd names cage).
unit=/lib/systemd/system/tavrel.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
unit_env=$(sed -n 's/^Environment=//p' "$unit")
runtime=$(mktemp -d)
chown tavrel:tavrel "$runtime"
notify="$runtime/notify"
python3 -c '
import os, socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o666)
s.settimeout(1)
end = time.time() + 120
with open(sys.argv[2], "a") as log:
    while time.time() < end:
        try:
            log.write(s.recv(4096).decode(errors="replace").replace("\n", " ") + "\n")
            log.flush()
        except socket.timeout:
            pass' "$notify" "$scratch/notify.log" &
pids="$pids $!"
wait_until 10 test -S "$notify"
# shellcheck disable=SC2086 # the unit's words
start_terminal "$scratch/kiosk.log" env XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
  WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 $unit_env NOTIFY_SOCKET="$notify" \
  WATCHDOG_USEC=2000000 WATCHDOG_PID=1 setpriv --no-new-privs $exec_start
watchdog_pings() {
  [ "$(grep -c '^WATCHDOG=1' "$scratch/notify.log")" -ge 3 ]
}
wait_until 15 grep -q '^READY=1' "$scratch/notify.log" || fail "no READY=1 from the kiosk"
wait_until 15 watchdog_pings || fail "no watchdog pings from the kiosk: $(cat "$scratch/notify.log")"
add 101 901
# The immediate story (an orange page) over the whole output of the headless back end.
orange="1280 720
230 81 0
230 81 0
230 81 0
230 81 0
230 81 0"
shown() {
  ctl snapshot -o "$scratch/kiosk.jpg" && [ "$(jpeg_probe "$scratch/kiosk.jpg")" = "$orange" ]
}
wait_until 30 shown || fail "kiosk snapshot: $(jpeg_probe "$scratch/kiosk.jpg" | tr '\n' ' ') $(tail -20 "$scratch/kiosk.log")"
compositor=$(pgrep -u tavrel -x cage)
kill -TERM "$terminal"
wait_until 15 process_gone "$compositor" || fail "cage outlived the terminal"
rm -rf "$runtime"

# Remove: the program goes, the stories, the settings and the user stay.
apt_get remove tavrel
[ -e /usr/bin/tavrel ] && fail "remove left /usr/bin/tavrel"
for f in "$work/play_control_info.db" "$work/ovt/var/s901/index.htm" "$work/ProgramLists/program_info.xml" \
  /etc/tavrel/config.ini; do
  [ -e "$f" ] || fail "remove took $f"
done
getent passwd tavrel >/dev/null || fail "remove took the user"

# Purge: nothing left but what Debian keeps.
apt_get purge tavrel
for f in "$work" /etc/tavrel /usr/share/tavrel /usr/lib/tavrel /usr/share/doc/tavrel \
  /lib/systemd/system/tavrel.service /usr/share/polkit-1/rules.d/50-tavrel.rules \
  /etc/systemd/system/multi-user.target.wants/tavrel.service /etc/systemd/system/tavrel.service; do
  [ -e "$f" ] || [ -L "$f" ] && fail "purge left $f"
done
getent passwd tavrel >/dev/null && fail "purge left the user"
getent group tavrel >/dev/null && fail "purge left the group"
dpkg-query -W -f='${Status}' tavrel 2>/dev/null | grep -q "ok installed\|config-files" && fail "dpkg still lists tavrel"

[ $failed -eq 0 ] && echo "package test passed"
exit $failed
