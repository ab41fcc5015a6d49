#!/bin/sh
# Installs what is missing, builds the terminal and its tests, and runs the whole suite:
#   1. a normal build: every label (unit, integration, gui); the GUI tests under Xvfb;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build: unit and integration again.
# Each half runs even when the one before it failed; each ends with one summary line, and
# the script exits non-zero when a build or a test of either half failed.
# GUI tests keep the screens they capture in build/gui-captures/ for a look after a failure.
set -u
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1
JOBS=$(nproc 2>/dev/null || echo 2)
SUMMARY=""
FAILED=0

# Records the outcome of one half: its name, then the exit status of its build and tests.
report() {
  if [ "$2" -eq 0 ]; then
    line="$1: passed"
  else
    line="$1: FAILED (status $2)"
    FAILED=1
  fi
  SUMMARY="$SUMMARY$line
"
  echo "== $line"
}

normal() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_TESTS=ON &&
    cmake --build build -j "$JOBS" || return 1
  mkdir -p build/gui-captures
  (cd build && TAVREL_GUI_CAPTURE_DIR="$PWD/gui-captures" \
    xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --output-on-failure -j "$JOBS" --timeout 600)
}

sanitized() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVREL_SANITIZE=ON \
    -DTAVREL_BENCH=OFF &&
    cmake --build build-asan -j "$JOBS" || return 1
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$JOBS" -L 'unit|integration' --timeout 900)
}

normal
report "normal build, all labels" $?
sanitized
report "ASan + UBSan build, unit and integration" $?

echo
printf '%s' "$SUMMARY"
if [ "$FAILED" -ne 0 ]; then
  echo "Some tests failed."
  exit 1
fi
echo "All tests passed."
