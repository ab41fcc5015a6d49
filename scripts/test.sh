#!/bin/sh
# Installs what is missing, builds the terminal and its tests, and runs the whole suite:
#   1. a normal build: every label (unit, integration, gui); the GUI tests under Xvfb;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build: unit and integration again.
# Exits non-zero when a build or a test fails.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
JOBS=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_TESTS=ON
cmake --build build -j "$JOBS"
(cd build && xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure -j "$JOBS" --timeout 600)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVREL_SANITIZE=ON -DTAVREL_BENCH=OFF
cmake --build build-asan -j "$JOBS"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$JOBS" -L 'unit|integration' --timeout 900)
echo "All tests passed."
