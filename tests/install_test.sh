#!/usr/bin/env bash
# Installs the built tree into a temporary prefix, builds the consumer project against it with
# find_package and with pkg-config, and runs both.
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/rastrex"
test -f "$work/prefix/include/rastrex/base/msg.h"
test -f "$work/prefix/share/man/man1/rastrex.1"
cmake -S "$source/examples/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
out=$("$work/consumer/consumer")
[ "$out" = "consumer: 3x2 image, palette index 204" ] || { echo "consumer printed: $out"; exit 1; }
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" c++ -o "$work/consumer-pc" \
  "$source/examples/consumer/consumer.cpp" $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs rastrex)
out=$("$work/consumer-pc")
[ "$out" = "consumer: 3x2 image, palette index 204" ] || { echo "pkg-config consumer printed: $out"; exit 1; }
echo "install test passed"
