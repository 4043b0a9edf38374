#!/usr/bin/env bash
# tebroku.exe of the x86 build is marked large-address-aware (its TEV DLL then gets 4 GiB of address
# space on 64-bit Windows); the test programs, like any other 32-bit caller, are not.
#   check_large_address.sh OBJDUMP BIN_DIR
set -uo pipefail
export LC_ALL=C
objdump=$1 bin=$2
flags() { "$objdump" -p "$1" | sed -n '/^Characteristics/,/^$/p'; }
fail=0
grep -qi "large address aware" <<<"$(flags "$bin/tebroku.exe")" ||
  { echo "FAIL: tebroku.exe is not marked large-address-aware"; fail=1; }
host=$(ls "$bin"/*.exe | grep -v '/tebroku.exe$' | head -1)
if [ -n "$host" ] && grep -qi "large address aware" <<<"$(flags "$host")"; then
  echo "FAIL: $(basename "$host") is marked too: only the tool's exe should be"; fail=1
fi
[ $fail -eq 0 ] && echo "tebroku.exe is large-address-aware"
exit $fail
