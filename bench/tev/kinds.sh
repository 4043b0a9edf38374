#!/usr/bin/env bash
# The TEV writer beside `7zz a -t7z -mx=5` on one input of each kind users compress (bench_kind in
# bench/lib.sh: many small files, Windows programs, already-compressed files, Linux programs, a source
# tree, one large file), at 6 threads (cores BENCH_CPUS6, default 9-14) and at 2 (BENCH_CPUS2,
# default 13-14), ours and 7-Zip in turn on the same cores. Checks that the archive is the same at
# both thread counts and that it tests whole (`tebroku_tev_bench t`); times both extractions. Prints
# the figures (wall time, size, peak memory), then per kind our size, times and peak memory as ratios
# to 7-Zip's. Not part of scripts/test.
#
#   bench/tev/kinds.sh [work folder]            (default: build/bench-kinds)
#   BENCH_KINDS="small windows" bench/tev/kinds.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=${1:-$root/build/bench-kinds}
build=$root/build/bench-release
cores=$(nproc)
cpus6=${BENCH_CPUS6:-9-14}
cpus2=${BENCH_CPUS2:-13-14}
kinds=${BENCH_KINDS:-small windows compressed elf source large}
. "$root/bench/lib.sh"

bench_build "$build" tebroku_tev_bench
ours=${TEV_BENCH_BIN:-$build/bench/tev/tebroku_tev_bench}

mkdir -p "$work"
results=$work/tev-results.txt
: > "$results"
bench_header
for kind in $kinds; do
  bench_kind "$kind" "$work/$kind"
  src=$work/$kind
  o=$work/out-tev-$kind
  rm -rf "$o" && mkdir -p "$o"
  measure "tev t6" "$kind" "$o/t6.tev" taskset -c "$cpus6" "$ours" --threads 6 a "$o/t6.tev" "$src"
  measure "7zz mmt6" "$kind" "$o/7z6.7z" sh -c "cd '$src' && taskset -c '$cpus6' 7zz a -bso0 -bsp0 -t7z -mx=5 -mmt=6 '$o/7z6.7z' ."
  measure "tev t2" "$kind" "$o/t2.tev" taskset -c "$cpus2" "$ours" --threads 2 a "$o/t2.tev" "$src"
  measure "7zz mmt2" "$kind" "$o/7z2.7z" sh -c "cd '$src' && taskset -c '$cpus2' 7zz a -bso0 -bsp0 -t7z -mx=5 -mmt=2 '$o/7z2.7z' ."
  cmp -s "$o/t6.tev" "$o/t2.tev" || echo "NOTE: $kind: the archives of 6 and 2 threads differ" | tee -a "$results"
  "$ours" t "$o/t6.tev" >/dev/null || echo "NOTE: $kind: our archive does not test" | tee -a "$results"
  measure "tev x t6" "$kind" "$o/x" taskset -c "$cpus6" "$ours" --threads 6 x "$o/t6.tev" "$o/x"
  measure "7zz x mmt6" "$kind" "$o/x7" taskset -c "$cpus6" 7zz x -bso0 -bsp0 -mmt=6 "-o$o/x7" "$o/7z6.7z"
  rm -rf "$o/x" "$o/x7"
done

echo
echo "ours / 7zz -mx=5 (6 threads on cores $cpus6, 2 on $cpus2; load: $(cut -d' ' -f1-3 /proc/loadavg)):"
awk -v kinds="$kinds" '
  /^NOTE/ { next }
  { label = substr($0, 1, 26); sub(/ +$/, "", label); split(substr($0, 28), v, " +"); t[v[1], label] = v[2]; b[v[1], label] = v[3]; m[v[1], label] = v[4] }
  END {
    printf "%-11s %10s %9s %8s %8s %8s %8s %8s\n", "kind", "MB", "size", "time t6", "time t2", "peak t6", "peak t2", "x t6"
    n = split(kinds, k, " ")
    for (i = 1; i <= n; i++) {
      x = k[i]; if (!((x, "tev t6") in t)) continue
      printf "%-11s %10.2f %9.4f %8.3f %8.3f %8.3f %8.3f %8.3f\n", x, b[x, "tev t6"] / 1e6,
        b[x, "tev t6"] / b[x, "7zz mmt6"], t[x, "tev t6"] / t[x, "7zz mmt6"], t[x, "tev t2"] / t[x, "7zz mmt2"],
        m[x, "tev t6"] / m[x, "7zz mmt6"], m[x, "tev t2"] / m[x, "7zz mmt2"], t[x, "tev x t6"] / t[x, "7zz x mmt6"]
    }
  }' "$results"
