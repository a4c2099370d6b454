#!/usr/bin/env bash
# Installs the built tree into a temporary prefix and checks it as a user of the library would:
# the layout (public headers only, each usable alone), the shared library's soname and symbol
# table, and consumers built against it with the CMake package and with pkg-config, shared and
# static, one of them with an image/image.h of its own. A build that installs only one of the
# libraries (BUILD_SHARED_LIBS set) is checked for that one.
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name rastrex.pc)
[ -n "$pc" ] || fail "no rastrex.pc"
libdir=$(dirname "$(dirname "$pc")")
export PKG_CONFIG_PATH=$libdir/pkgconfig
version=$(pkg-config --modversion rastrex)
major=${version%%.*}

# ---- layout ----
for f in bin/rastrex bin/rastrex-convert share/man/man1/rastrex.1 share/man/man1/rastrex-convert.1 \
         include/rastrex/version.h include/rastrex/base/api.h include/rastrex/image/image.h; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
shared=no
static=no
[ -f "$libdir/librastrex.so.$version" ] && shared=yes
[ -f "$libdir/librastrex.a" ] && static=yes
[ $shared = yes ] || [ $static = yes ] || fail "no library in $libdir"
if [ $shared = yes ]; then
  [ "$(readlink "$libdir/librastrex.so")" = "librastrex.so.$major" ] || fail "librastrex.so link"
  [ "$(readlink "$libdir/librastrex.so.$major")" = "librastrex.so.$version" ] ||
    fail "librastrex.so.$major link"
fi
for f in jpeg/jpeg_state.h jpeg/jpeg_read.h jpeg/simd.h tiff/tiff_dir.h platform/sys.h; do
  [ ! -e "$prefix/include/rastrex/$f" ] || fail "internal header installed: $f"
done
[ "$("$prefix/bin/rastrex" --version)" = "rastrex $version" ] || fail "rastrex --version"

# Every installed header compiles on its own with nothing but the prefix's include folder, in
# the compiler's own language standard (the pkg-config file sets none).
headers=$(cd "$prefix/include" && find rastrex -name '*.h' | sort)
for h in $headers; do
  echo "#include <$h>" | c++ -x c++ -fsyntax-only -Wall -Wextra -Werror -I"$prefix/include" - ||
    fail "$h does not compile alone"
done
case " $(pkg-config --cflags rastrex) " in *-std=*) fail "pkg-config sets the standard";; esac

# ---- the shared library ----
# Names of global symbols: a global function's symbol is _Z<length><name><parameters>, a
# variable's its bare name; anything else (a nested name such as _ZNSt...) is printed whole.
names() {
  awk '{ s = $NF
         if (s ~ /^_Z[0-9]/) { m = substr(s, 3); n = m + 0; print substr(m, length(n "") + 1, n) }
         else print s }' | sort -u
}
if [ $shared = yes ]; then
  so=$libdir/librastrex.so.$version
  soname=$(readelf -d "$so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [ "$soname" = "librastrex.so.$major" ] || fail "soname is '$soname'"
  # Every word of the public headers outside comments: the names they may declare.
  (cd "$prefix/include" && cat $headers) | sed 's://.*$::' | grep -oE '[A-Za-z_][A-Za-z0-9_]*' |
    sort -u >"$work/public.txt"
  nm -D --defined-only "$so" | names >"$work/exported.txt"
  leaks=$(comm -23 "$work/exported.txt" "$work/public.txt")
  [ -z "$leaks" ] || fail "the shared library exports names no public header declares: $leaks"
  # ... and every public function and variable the archive defines is exported.
  if [ $static = yes ]; then
    nm -g --defined-only "$libdir/librastrex.a" | awk '$2 ~ /^[TDBR]$/' | names |
      comm -12 - "$work/public.txt" >"$work/defined.txt"
    missing=$(comm -23 "$work/defined.txt" "$work/exported.txt")
    [ -z "$missing" ] || fail "public names the shared library does not export: $missing"
  fi
fi

# ---- consumers ----
want="consumer: rastrex $version, 3x2 image, palette index 204"
check() {  # check NAME PROGRAM LINKAGE: runs it and looks at how it was linked
  local out
  out=$(LD_LIBRARY_PATH=$libdir "$2") || fail "$1 failed"
  [ "$out" = "$want" ] || fail "$1 printed: $out"
  if readelf -d "$2" | grep -q "NEEDED.*\[librastrex.so.$major\]"; then
    [ "$3" = shared ] || fail "$1 needs the shared library"
  else
    [ "$3" = static ] || fail "$1 does not use the shared library"
  fi
}
consumer=$source/examples/consumer
# The CMake package's default: the shared library when there is one.
cmake -S "$consumer" -B "$work/cmake-default" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-default" >/dev/null
[ $shared = yes ] && linkage=shared || linkage=static
check "CMake consumer" "$work/cmake-default/consumer" $linkage
if [ $shared = yes ]; then
  # shellcheck disable=SC2046
  c++ -o "$work/pc-shared" "$consumer/consumer.cpp" $(pkg-config --cflags --libs rastrex)
  check "pkg-config consumer" "$work/pc-shared" shared
fi
if [ $static = yes ]; then
  cmake -S "$consumer" -B "$work/cmake-static" -DCMAKE_PREFIX_PATH="$prefix" -DRASTREX_STATIC=ON \
    >/dev/null
  cmake --build "$work/cmake-static" >/dev/null
  check "CMake consumer (static)" "$work/cmake-static/consumer" static
  # shellcheck disable=SC2046
  c++ -static -o "$work/pc-static" "$consumer/consumer.cpp" \
    $(pkg-config --static --cflags --libs rastrex)
  check "pkg-config consumer (static)" "$work/pc-static" static
fi

# A consumer with an image/image.h of its own, first on its include path: ours still include
# our own headers, and its own include gives its own.
mkdir -p "$work/own/include/image"
cat >"$work/own/include/image/image.h" <<'EOF'
#pragma once
struct OwnPicture { int side; };
EOF
cat >"$work/own/own.cpp" <<'EOF'
#include "image/image.h"
#include <rastrex/jpeg/jpeg.h>
#include <rastrex/image/reader.h>
#include <cstdio>
int main() {
    OwnPicture own{3};
    Image* image = ImageCreate(static_cast<int16_t>(own.side), 2, 24);
    std::printf("own: %d %hd\n", own.side, image->width);
    ImageFree(&image);
    return JpegQuality == 80 ? 0 : 1;
}
EOF
# shellcheck disable=SC2046
c++ -o "$work/own/own" -I"$work/own/include" "$work/own/own.cpp" \
  $(pkg-config --cflags --libs rastrex) || fail "the consumer with its own image/image.h"
[ "$(LD_LIBRARY_PATH=$libdir "$work/own/own")" = "own: 3 3" ] || fail "own consumer output"

echo "install test passed"
