#!/usr/bin/env bash
# One DLL entry called under Wine by the host program, pinned to the bench's cores:
#   dll_call.sh ENTRY DLL-NAME EXPECTED-RESULT COMMAND      (host, bin and cores from the environment)
# Fails unless the entry returns EXPECTED-RESULT.
set -uo pipefail
# A question left open (no one to answer it here) must not hold the bench for ever.
out=$(timeout 1200 taskset -c "${BENCH_CPUS:-0-$((cores - 1))}" wine "$host" "$bin/$2" "$1" "$4" 2>/dev/null | tr -d '\r')
[ "$(echo "$out" | head -1)" = "result $3" ] || { echo "$2 $1: $(echo "$out" | head -1)" >&2; exit 1; }
