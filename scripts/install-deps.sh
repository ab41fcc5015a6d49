#!/bin/sh
# Installs, with apt-get, whatever the terminal, its tests and its benchmarks need on a
# Debian 12 machine. Packages already present are left alone. Needs root (or sudo).
# (The optional fuzz build also needs clang: apt-get install clang.)
set -e
PKGS="g++ cmake ninja-build pkg-config libsqlite3-dev libgtk-4-dev libwebkitgtk-6.0-dev \
libx11-dev libjpeg62-turbo-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool \
curl nginx sqlite3 libpugixml-dev libexpat1-dev wrk libjpeg-turbo-progs tzdata"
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
