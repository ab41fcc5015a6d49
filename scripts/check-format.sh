#!/bin/sh
# Checks every tracked C++ file (*.h, *.cc) against the root .clang-format and lists the
# files whose layout differs; exits non-zero when there is one. Fix them with
#   clang-format -i <file>...
set -u
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 || {
  echo "check-format: clang-format is missing (scripts/install-deps.sh installs it)" >&2
  exit 2
}
slips=$(git ls-files -- '*.h' '*.cc' | while IFS= read -r f; do
  clang-format --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || echo "  $f"
done)
if [ -n "$slips" ]; then
  echo "check-format: these files differ from .clang-format (run clang-format -i on them):"
  printf '%s\n' "$slips"
  exit 1
fi
echo "check-format: $(git ls-files '*.h' '*.cc' | wc -l) files match .clang-format"
