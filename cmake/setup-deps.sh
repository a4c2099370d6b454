#!/usr/bin/env bash
# Installs the Debian packages the tests need when they are missing. The product itself needs
# only the C++ standard library; these are build tools and test-only peers. The Windows builds
# take the MinGW-w64 cross compilers, GoogleTest's sources, and Wine (its 32-bit side comes
# from the i386 architecture, which is added when missing) with a virtual X server and the
# tools that take a screenshot of it.
set -u
packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev clang-format
          libjpeg62-turbo-dev libtiff-dev libjpeg-turbo-progs libtiff-tools
          clang libclang-rt-14-dev doxygen
          g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest
          wine wine64 wine32:i386 xvfb xauth imagemagick x11-apps)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup: installing missing packages: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: not root, cannot install: ${missing[*]} (install them with apt-get as root)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# A package of another architecture needs that architecture and its package lists first.
for p in "${missing[@]}"; do
  case "$p" in
    *:*)
      arch=${p##*:}
      if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        echo "setup: adding the $arch architecture"
        dpkg --add-architecture "$arch" && apt-get update >>/tmp/rastrex-apt.log 2>&1
      fi
      ;;
  esac
done
if ! apt-get install -y --no-install-recommends "${missing[@]}" >/tmp/rastrex-apt.log 2>&1; then
  apt-get update >>/tmp/rastrex-apt.log 2>&1
  if ! apt-get install -y --no-install-recommends "${missing[@]}" >>/tmp/rastrex-apt.log 2>&1; then
    echo "setup: apt-get could not install: ${missing[*]} (see /tmp/rastrex-apt.log)" >&2
    exit 1
  fi
fi
echo "setup: installed ${missing[*]}"
