#!/bin/sh
# Installs what is missing, builds the terminal, prepares a working directory and starts
# the terminal in it: with its window when a display is reachable, headless otherwise.
#   scripts/run.sh [WORKDIR] [extra tavrel options]
# WORKDIR defaults to ./run. It gets ProgramLists/ (the terminal never creates it),
# WebPages/, a sample config.ini and RestartApp.sh when they are missing.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only the programs: the terminal, its converter library and the two trial tools.
cmake --build build --target tavrel jpgdll tavrel-central tavrelctl
workdir=${1:-run}
[ $# -gt 0 ] && shift
mkdir -p "$workdir/ProgramLists" "$workdir/WebPages"
[ -f "$workdir/config.ini" ] || cp dist/config.ini "$workdir/config.ini"
[ -f "$workdir/RestartApp.sh" ] || cp dist/RestartApp.sh "$workdir/RestartApp.sh"
exec "$top/build/bin/tavrel" --workdir "$workdir" "$@"
