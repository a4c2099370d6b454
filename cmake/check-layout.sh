#!/usr/bin/env bash
# Operating-system headers belong in platform/ only; the library's modules reach the system
# through platform/sys.h.
set -u
hits=$(git grep -n -E '#include <(unistd|fcntl|dirent|windows|pthread)\.h>|#include <sys/' -- \
       'app/*' 'base/*' 'image/*' 'jpeg/*' 'tiff/*' 'win/*' 2>/dev/null)
if [ -n "$hits" ]; then
  echo "check-layout: OS headers outside platform/:"; echo "$hits"; exit 1
fi
