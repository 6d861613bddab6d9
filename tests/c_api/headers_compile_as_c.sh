#!/usr/bin/env bash
# Each public header of the C interface compiles alone as C99 with every
# warning an error: a foreign function written in C can include any of them
# first. Usage: headers_compile_as_c.sh CC INCLUDE_DIR
set -euo pipefail
cc=$1
include=$2
status=0
for h in vr.h vr_streams.h vr_messages.h stream.h; do
  if ! printf '#include "vr/%s"\nint vr_header_probe;\n' "$h" |
       "$cc" -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only -I "$include" -x c -; then
    echo "FAILED: vr/$h does not compile alone as C99"
    status=1
  fi
done
exit $status
