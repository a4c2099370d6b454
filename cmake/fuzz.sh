#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs each one for a bounded time on a working copy of its corpus; new inputs stay in the build
# folder, never in the source tree.
#   cmake/fuzz.sh BUILD_DIR SECONDS_PER_TARGET [TARGET...]
# FUZZ_WORKERS=n runs each target in n processes (libFuzzer's fork mode), FUZZ_PARALLEL=n runs
# n targets at a time; both default to 1. JOBS=n builds with n jobs (default: every processor).
# A target's fuzz/<name>.dict is used when present.
#
# Limits: the largest image any reader may make is 32767 rows of 32764 bytes (1 GiB), so one
# allocation above 1280 MiB or a process above 2560 MiB (the image, the sanitizers' shadow and
# quarantine, the decoder's buffers) is a finding; so is one input running 10 s (such an image
# is made and filled in about 1 s).
set -eu
[ $# -ge 2 ] || { echo "usage: cmake/fuzz.sh BUILD_DIR SECONDS [TARGET...]" >&2; exit 2; }
mkdir -p "$1"
build=$(cd "$1" && pwd)  # absolute: some targets change their current folder
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
workers=${FUZZ_WORKERS:-1}
parallel=${FUZZ_PARALLEL:-1}
command -v clang++ >/dev/null || { echo "fuzz: clang++ missing (make deps installs it)" >&2; exit 1; }
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTREX_FUZZ=ON \
  -DRASTREX_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" >/dev/null

# Runs one target; its summary line goes to $build/NAME.result.
run_one() {
  local fuzzer=$1 name work log dict mode
  name=$(basename "$fuzzer")
  work="$build/corpus/$name"
  log="$build/$name.log"
  mkdir -p "$work"
  [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$work/"
  dict=()
  [ -f "$root/fuzz/$name.dict" ] && dict=(-dict="$root/fuzz/$name.dict")
  mode=()
  [ "$workers" -gt 1 ] && mode=(-fork="$workers")
  if "$fuzzer" "$work" "${mode[@]}" "${dict[@]}" -max_total_time="$seconds" \
       -rss_limit_mb=2560 -malloc_limit_mb=1280 -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$build/$name-" >"$log" 2>&1; then
    local runs features
    runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
    features=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
    echo "fuzz: $name ok (${runs:-0} runs, ${features:-0} features, ${seconds} s x $workers)" \
      >"$build/$name.result"
  else
    {
      echo "fuzz: $name FAILED, see $log; reproduce with: $fuzzer $build/$name-<artifact>"
      grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -10
    } >"$build/$name.result"
    return 1
  fi
}

fuzzers=()
if [ $# -gt 0 ]; then
  for t in "$@"; do fuzzers+=("$build/fuzz/$t"); done
else
  fuzzers=("$build"/fuzz/*_fuzzer)
fi

# Scratch folders of the targets go to the build folder too (a process that libFuzzer ends
# cannot remove its own).
export TMPDIR="$build/tmp"
mkdir -p "$TMPDIR"

status=0
pids=()
for fuzzer in "${fuzzers[@]}"; do
  run_one "$fuzzer" &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$parallel" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for fuzzer in "${fuzzers[@]}"; do cat "$build/$(basename "$fuzzer").result"; done
exit $status
