#!/usr/bin/env bash
# Extraction by two builds of the x86 DLLs under Wine, one after the other on the same archives and
# cores, for a before/after figure: TEV.DLL `x`, 7-ZIP32.DLL `x … -o…` and UNLHA32.DLL `e -x1 -d1
# -u3 -jyc` with the tool's command strings, each run ROUNDS times alternating the two builds, into a
# fresh folder every time. The archives are those bench/wine/bench.sh wrote (out-<input>/w.*). Not
# part of scripts/test; no wineserver is started or ended here (start one with
# tebroku_wine_services first), so that a bench beside it is not disturbed.
#
#   bench/extract/compare.sh BEFORE-BIN AFTER-BIN [bench work folder]   (default: build/bench-wine)
#   BENCH_CORES=6 BENCH_FIRST_CORE=0 ROUNDS=2 BENCH_ONLY="mixed small"
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
before=$(cd "$1" && pwd) after=$(cd "$2" && pwd)
work=$(cd "${3:-$root/build/bench-wine}" && pwd)
cores=${BENCH_CORES:-6} first=${BENCH_FIRST_CORE:-0} rounds=${ROUNDS:-2}
cpus="$first-$((first + cores - 1))"
host=$root/build/bench-wine-x86/tests/host/dll_host_tool.exe
. "$root/scripts/wine-env"
tebroku_display
trap tebroku_stop_display EXIT
win() { echo "Z:$(echo "$1" | tr / '\\')"; }

# The start of a Wine process, which the tool does not pay per job: the least of three.
start=
for i in 1 2 3; do
  t0=$(date +%s.%N); taskset -c "$cpus" wine "$host" "$after/TEV.DLL" TevGetVersion "" >/dev/null 2>&1 || true
  t=$(echo "$(date +%s.%N) - $t0" | bc)
  if [ -z "$start" ] || [ "$(echo "$t < $start" | bc)" = 1 ]; then start=$t; fi
done
printf 'Wine start, taken off every figure: %.2f s\n' "$start"
results=$(mktemp)
printf '%-12s %-6s %-7s %6s %8s\n' dll input build round seconds
for input in ${BENCH_ONLY:-mixed small}; do
  o=$work/out-$input
  for fmt in tev zip lzh; do
    [ -f "$o/w.$fmt" ] || continue
    for r in $(seq "$rounds"); do
      for b in before after; do
        bin=$before; [ $b = after ] && bin=$after
        x=$o/cmp-x; rm -rf "$x"; sync
        case $fmt in
          tev) dll=TEV.DLL entry=Tevmain want=1 cmd="x \"$(win "$o/w.tev")\" \"$(win "$x")\\\" *.*" ;;
          zip) dll=7-ZIP32.DLL entry=SevenZip want=0 cmd="x \"$(win "$o/w.zip")\" \"-o$(win "$x")\" *.*" ;;
          lzh) dll=UNLHA32.DLL entry=Unlha want=0 cmd="e -x1 -d1 -u3 -jyc \"$(win "$o/w.lzh")\" \"$(win "$x")\\\" *.*" ;;
        esac
        t0=$(date +%s.%N)
        got=$(taskset -c "$cpus" wine "$host" "$bin/$dll" $entry "$cmd" 2>/dev/null | tr -d '\r' | head -1)
        t1=$(date +%s.%N)
        note=""
        [ "$got" = "result $want" ] || note="FAILED: $got"
        [ -z "$note" ] && ! diff -rq "$work/$input" "$x" >/dev/null && note="DIFFERS"
        printf '%-12s %-6s %-7s %6d %8.2f %s\n' "$dll" "$input" "$b" "$r" "$(echo "$t1 - $t0 - $start" | bc)" "$note" |
          tee -a "$results"
      done
    done
  done
  rm -rf "$o/cmp-x"
done
# The median of each build's rounds (runs that failed or differ left out), and after / before.
echo
awk 'NF == 5 { k = $1 " " $2; t[k, $3, ++n[k, $3]] = $5; keys[k] = 1 }
  function median(k, b,   m, i, j, v, s) {
    m = n[k, b]; if (!m) return -1
    for (i = 1; i <= m; i++) s[i] = t[k, b, i]
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (s[j] < s[i]) { v = s[i]; s[i] = s[j]; s[j] = v }
    return m % 2 ? s[(m + 1) / 2] : (s[m / 2] + s[m / 2 + 1]) / 2
  }
  END { for (k in keys) { b = median(k, "before"); a = median(k, "after")
          if (b > 0 && a >= 0) printf "%-20s median before %6.2f s  after %6.2f s  after/before %.2f\n", k, b, a, a / b } }' \
  "$results" | sort
rm -f "$results"
