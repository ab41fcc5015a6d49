#!/bin/sh
# Installs what is missing, builds the terminal and its tests, and runs the whole suite:
#   1. the format check: every tracked C++ file against .clang-format;
#   2. a normal build: every label (unit, integration, gui, package); the GUI tests under
#      Xvfb; as root the package is also installed, used, removed and purged;
#   3. an AddressSanitizer + UndefinedBehaviorSanitizer build: unit and integration again;
#   4. a ThreadSanitizer build: unit and integration again.
# Every build turns warnings into errors. Each part runs even when the one before it failed;
# each ends with one summary line (with its time), and the script exits non-zero when the
# check, a build or a test of any part failed.
# GUI tests keep the screens they capture in build/gui-captures/ for a look after a failure;
# ThreadSanitizer reports of every process the tests start land in build-tsan/tsan-reports/.
set -u
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1
JOBS=$(nproc 2>/dev/null || echo 2)
SUMMARY=""
FAILED=0

# Marks the start of a part, for the time report() gives.
STARTED=0
begin() {
  STARTED=$(date +%s)
}

# Records the outcome of one part: its name, then the exit status of its build and tests.
report() {
  took="$(($(date +%s) - STARTED)) s"
  if [ "$2" -eq 0 ]; then
    line="$1: passed ($took)"
  else
    line="$1: FAILED (status $2, $took)"
    FAILED=1
  fi
  SUMMARY="$SUMMARY$line
"
  echo "== $line"
}

normal() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_TESTS=ON \
    -DTAVREL_WERROR=ON &&
    cmake --build build -j "$JOBS" || return 1
  mkdir -p build/gui-captures
  # As root (CI), the package test also installs the package, uses it, removes and purges it.
  (cd build && TAVREL_GUI_CAPTURE_DIR="$PWD/gui-captures" TAVREL_PACKAGE_INSTALL_TEST=1 \
    xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --output-on-failure -j "$JOBS" --timeout 600)
}

sanitized() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVREL_SANITIZE=ON \
    -DTAVREL_BENCH=OFF -DTAVREL_WERROR=ON &&
    cmake --build build-asan -j "$JOBS" || return 1
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$JOBS" -L 'unit|integration' --timeout 900)
}

# Reports go to files so that those of the terminals and tools the tests start are seen
# too; the part fails when there is one, even if the process that wrote it passed.
threads() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_TSAN=ON \
    -DTAVREL_BENCH=OFF -DTAVREL_WERROR=ON &&
    cmake --build build-tsan -j "$JOBS" || return 1
  reports="$PWD/build-tsan/tsan-reports"
  supp="$PWD/tests/tsan.supp"
  rm -rf "$reports" && mkdir -p "$reports" || return 1
  (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 \
suppressions=$supp log_path=$reports/report" \
    ctest --output-on-failure -j "$JOBS" -L 'unit|integration' --timeout 900)
  status=$?
  if [ -n "$(ls -A "$reports")" ]; then
    cat "$reports"/*
    [ "$status" -ne 0 ] || status=1
  fi
  return $status
}

begin
scripts/check-format.sh
report "format check" $?
begin
normal
report "normal build, all labels" $?
begin
sanitized
report "ASan + UBSan build, unit and integration" $?
begin
threads
report "ThreadSanitizer build, unit and integration" $?

echo
printf '%s' "$SUMMARY"
if [ "$FAILED" -ne 0 ]; then
  echo "Some tests failed."
  exit 1
fi
echo "All tests passed."
