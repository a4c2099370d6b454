#!/usr/bin/env bash
# The Windows build as a consumer gets it: installed into a fresh prefix (rastrex.dll beside the
# programs in bin/, its import library in lib/), a separate project built against the CMake
# package with the same cross compiler links the DLL, and runs under Wine with it. The DLL
# exports the public headers' names and not the library's internal ones.
# Usage: dll_test.sh BUILD_DIR SOURCE_DIR TOOLCHAIN_FILE OBJDUMP VERSION
set -eu
build=$1 source=$2 toolchain=$3 objdump=$4 version=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "dll test: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -f "$prefix/bin/rastrex.dll" ] || fail "rastrex.dll not installed in bin/"
[ -f "$prefix/lib/librastrex.dll.a" ] || fail "import library not installed in lib/"

# The export table's names: variables as they are, functions in their C++ form (_Z, the
# name's length, the name, the parameters).
exports=$("$objdump" -p "$prefix/bin/rastrex.dll")
exported() { grep -qE "\] _?(_Z${#1}$1|$1\$)" <<<"$exports"; }
for name in ImageCreate ImageWriteFile_JPG ImageReadFile_TIF MsgWarning RastrexVersion MsgLanguage; do
  exported $name || fail "rastrex.dll does not export $name"
done
for name in JpegState JpegFillBits SysFileOpen CpuLevelCap SysTasksRun; do
  ! exported $name || fail "rastrex.dll exports the internal $name"
done

# The toolchain file searches packages only below the target's root, so the package is named
# by its folder.
cmake -S "$source/examples/consumer" -B "$work/consumer" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -Drastrex_DIR="$prefix/lib/cmake/rastrex" >/dev/null
cmake --build "$work/consumer" >/dev/null
exe=$work/consumer/consumer.exe
"$objdump" -p "$exe" | grep -q "DLL Name: rastrex.dll" || fail "consumer.exe does not import rastrex.dll"
cp "$prefix/bin/rastrex.dll" "$work/consumer/"
out=$(RASTREX_WINEPREFIX=$build/wineprefix bash "$source/cmake/wine-run.sh" "$exe" | tr -d '\r')
want="consumer: rastrex $version, 3x2 image, palette index 204"
[ "$out" = "$want" ] || fail "consumer printed: $out"
echo "dll test: ok"
