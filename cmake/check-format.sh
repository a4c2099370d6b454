#!/usr/bin/env bash
# Every C++ source is formatted with the project's .clang-format.
set -u
command -v clang-format >/dev/null || { echo "check-format: clang-format missing" >&2; exit 1; }
files=$(git ls-files -co --exclude-standard -- '*.cpp' '*.h' 2>/dev/null)
[ -n "$files" ] || exit 0
if ! echo "$files" | xargs clang-format --dry-run -Werror 2>/tmp/rastrex-format.log; then
  grep -E '^[^ ].*(warning|error):' /tmp/rastrex-format.log | cut -d: -f1 | sort -u | sed 's/^/needs formatting: /'
  echo "check-format: run 'make format'" >&2
  exit 1
fi
