#!/usr/bin/env bash
# The simulator judges the tool, so it shares none of its code: nothing in
# sim/ but the tests includes loadfile/ or the link (the tool's CRC and access
# code), and mrxsim holds neither.
#
#   independence_test.sh SOURCE_DIR MRXSIM
set -euo pipefail
src=$1
mrxsim=$2
status=0
for f in "$src"/sim/*.cpp "$src"/sim/*.h; do
  case "$f" in *_test.cpp) continue ;; esac
  if grep -nE '#include "(loadfile/|serial/link\.h)' "$f"; then
    echo "FAIL: $f includes the tool's loadfile or link code" >&2
    status=1
  fi
done
if nm -C "$mrxsim" | grep -E ' mrx::(access_code|access_code_problem|op_mach_command|image_crc|gen_crc32|gen_crc32w)\('; then
  echo "FAIL: mrxsim holds the tool's CRC or access code" >&2
  status=1
fi
[ $status = 0 ] && echo PASS
exit $status
