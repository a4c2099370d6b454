#!/usr/bin/env bash
# Runs a Windows program under Wine with the build folder's own prefix, without Wine's debug
# output. The prefix is RASTREX_WINEPREFIX, or "wineprefix" in the build folder that holds
# CMakeCache.txt above the program; it is created on first use, once, under a lock, so that
# tests started side by side do not race to create it.
set -u
exe=$1
shift
prefix=${RASTREX_WINEPREFIX:-}
if [ -z "$prefix" ]; then
  dir=$(cd "$(dirname -- "$exe")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname -- "$dir"); done
  [ "$dir" != / ] || { echo "wine-run: no build folder above $exe" >&2; exit 125; }
  prefix=$dir/wineprefix
fi
export WINEPREFIX=$prefix WINEDEBUG=-all
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p -- "$(dirname -- "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
      wineserver --wait
    fi
  ) 9>"$prefix.lock"
fi
exec wine "$exe" "$@"
