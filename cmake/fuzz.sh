#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a bounded time on a working copy
# of its corpus (new inputs stay in the build folder, never in the source tree).
#   cmake/fuzz.sh BUILD_DIR SECONDS_PER_TARGET
set -eu
build=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
command -v clang++ >/dev/null || { echo "fuzz: clang++ missing (make deps installs it)" >&2; exit 1; }
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTREX_FUZZ=ON \
  -DRASTREX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
status=0
for fuzzer in "$build"/fuzz/*_fuzzer; do
  name=$(basename "$fuzzer")
  work="$build/corpus/$name"
  mkdir -p "$work"
  [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$work/"
  log="$build/$name.log"
  if "$fuzzer" "$work" -max_total_time="$seconds" -rss_limit_mb=2560 -malloc_limit_mb=2048 \
       -timeout=10 -print_final_stats=1 -artifact_prefix="$build/$name-" >"$log" 2>&1; then
    stats=$(grep -E '^stat::(number_of_executed_units|new_units_added)' "$log" | tr '\n' ' ')
    features=$(grep -oE 'ft: [0-9]+' "$log" | tail -1)
    echo "fuzz: $name ok ($stats$features)"
  else
    echo "fuzz: $name FAILED, see $log and $build/$name-*" >&2
    tail -30 "$log" >&2
    status=1
  fi
done
exit $status
