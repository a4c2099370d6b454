#!/usr/bin/env bash
# Converts one track file with the release program and says where the outputs are. Without a
# file it converts a copy of the bundled example in a fresh temporary folder.
set -u
exe=$1
input=${2:-}
if [ -z "$input" ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/rastrex-run.XXXXXX")
  cp "$(dirname "$0")/../examples/maze.trk" "$dir/"
  input="$dir/maze.trk"
fi
"$exe" "$input"
status=$?
name=$(basename -- "$input")
case "$name" in
  *.*) base="$(dirname -- "$input")/${name%.*}" ;;
  *) base="$input" ;;
esac
for ext in jpg tif; do
  [ -f "$base.$ext" ] && echo "rastrex: wrote $base.$ext"
done
[ $status -eq 0 ] || echo "rastrex: exit code $status" >&2
exit $status
