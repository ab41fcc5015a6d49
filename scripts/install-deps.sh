#!/bin/sh
# Installs, with apt-get, whatever the terminal, its tests and its benchmarks need on a
# Debian 12 machine. Packages already present are left alone. Needs root (or sudo).
# (The optional fuzz build also needs clang: apt-get install clang.)
set -e
# Build: compiler, build tools, and the -dev packages of what the terminal links
# (libsystemd for the service manager's readiness and watchdog messages).
PKGS="g++ cmake ninja-build pkg-config libsqlite3-dev libgtk-4-dev libwebkitgtk-6.0-dev \
libx11-dev libxext-dev libjpeg62-turbo-dev libsystemd-dev"
# Run time, what the web view needs beyond WebKit's own dependencies: GStreamer's good
# plugins (WebM/VP8/Vorbis/Opus, MP4 demuxing), its bad plugins (H.264 parsing) and libav
# (the H.264 and AAC decoders) for stored videos; the ALSA sink, so sound reaches the
# speakers without a desktop sound server; a CJK font (WenQuanYi Zen Hei, 16 MB installed,
# against 91 MB for Noto CJK) so Chinese pages show their text, bold included.
PKGS="$PKGS gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav \
gstreamer1.0-alsa fonts-wqy-zenhei"
# Tests: GoogleTest/GoogleMock; Xvfb and xauth for the GUI tests (xvfb-run), xdotool for
# their keys and clicks; curl as a real client, nginx as a real central server, sqlite3 to
# look into the stored schedule; tzdata for the time-zone cases of the schedule times.
PKGS="$PKGS libgtest-dev libgmock-dev xvfb xauth xdotool curl nginx sqlite3 tzdata"
# gst-launch-1.0 remakes the small test clips (tests/playback/media/README.md).
PKGS="$PKGS gstreamer1.0-tools"
# Benchmarks and their peers: Google Benchmark, pugixml and expat (the markup parser's
# peers, expat also in the differential test), wrk (load on the command port), cjpeg from
# libjpeg-turbo-progs (the snapshot's peer); python3 for the bench scripts' small helpers
# (free ports, socket clients).
PKGS="$PKGS libbenchmark-dev libpugixml-dev libexpat1-dev wrk libjpeg-turbo-progs python3"
# Checks: clang-format for the formatting check of CI.
PKGS="$PKGS clang-format"
# The Debian package and its test (tests/package/): dpkg-dev's dpkg-shlibdeps for the
# computed dependencies, lintian, systemd-analyze to verify the units; and what the package
# depends on beyond its libraries, for installing it here: cage (the kiosk compositor) with
# xwayland (cage will not start without it), polkitd (the power rule).
PKGS="$PKGS dpkg-dev lintian systemd cage xwayland polkitd"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$(echo "$missing" | tr -d ' ')" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
fi
