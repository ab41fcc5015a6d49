#!/bin/sh
# Dependencies run downward only: fails when a file of a terminal folder includes a header
# of a folder listed above its own in README.md's "Source tree" (the first table of that
# section, top layer first). A file belongs to the longest listed folder its path starts
# with, so app/window/ is a layer of its own below app/.
# Usage: tests/layer_order_test.sh [SOURCE_DIR]
set -eu
cd "${1:-.}"
order=$(awk '/^## / { s = ($0 == "## Source tree") }
             s && /^\| `/ { t = 1; split($0, c, "`"); sub(/\/$/, "", c[2]); print c[2]; next }
             t { exit }' README.md)
[ "$(echo "$order" | wc -l)" -ge 2 ] || { echo "README.md: no layer table in \"Source tree\""; exit 1; }
for d in $order; do [ -d "$d" ] || { echo "README.md lists $d/, which does not exist"; exit 1; }; done
find $order -type f \( -name '*.h' -o -name '*.cc' \) | sort -u |
  xargs grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
  awk -v order="$order" '
    function rank(path,   i, r, len) {
      for (i = 1; i <= n; i++)
        if (index(path, f[i] "/") == 1 && length(f[i]) > len) { len = length(f[i]); r = i }
      return r
    }
    BEGIN { n = split(order, f, "\n") }
    { file = substr($0, 1, index($0, ":") - 1); split($0, q, "\""); from = rank(file); to = rank(q[2])
      if (to && to < from) { print file ": includes " q[2] ", but " f[to] "/ lies above " f[from] "/"; bad = 1 } }
    END { exit bad }'
