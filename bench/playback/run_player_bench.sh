#!/bin/sh
# Runs the player benchmark: the three idle situations and the pass loop without pauses (the
# peer) side by side for SECONDS (default 60), then 1,000 story changes of one-second
# stories on a clock 20 times faster than real time. Usage: run_player_bench.sh BUILD_DIR
# [SECONDS]. Prints one line per situation; compare the cpu columns as ratios.
set -eu
build=${1:?build directory}
seconds=${2:-60}
bench="$build/bin/player_bench"
out=$(mktemp -d)
for s in empty rotation-outside timed-later; do
  "$bench" "$s" "$seconds" > "$out/$s" &
done
"$bench" rotation-1s "$seconds" > "$out/rotation-1s" &
wait
"$bench" unpaused-outside "$seconds" > "$out/unpaused-outside" &
# 5 stories of 1 s at speed 20: 1,000 changes in 50 s of real time.
"$bench" rotation-1s 52 20 > "$out/rotation-1s-x20" &
wait
cat "$out/empty" "$out/rotation-outside" "$out/timed-later" "$out/unpaused-outside" \
    "$out/rotation-1s"
printf 'x20 clock: '
cat "$out/rotation-1s-x20"
rm -rf "$out"
