#!/usr/bin/env bash
# Our ZIP writer at -9 beside 7-Zip's Deflate (`7zz a -tzip -mx=9`) and Info-ZIP `zip -9` on one input
# of each kind users compress (bench_kind in bench/lib.sh: many small files, Windows programs,
# already-compressed files, Linux programs, a source tree, one large file). Every run is pinned to
# the same cores (BENCH_CPUS, default 12-14) and given as many threads as there are of them (zip -9
# has one). Prints the figures, then per kind our size and time as ratios to the peers'. Not part of
# scripts/test.
#
#   bench/zip/kinds.sh [work folder]            (default: build/bench-kinds)
#   BENCH_KINDS="small elf" bench/zip/kinds.sh   (only these kinds)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=${1:-$root/build/bench-kinds}
build=$root/build/bench-release
cores=$(nproc)
cpus=${BENCH_CPUS:-12-14}
threads=$(taskset -c "$cpus" nproc)
kinds=${BENCH_KINDS:-small windows compressed elf source large}
. "$root/bench/lib.sh"

bench_build "$build" tebroku_zip_bench
ours=$build/bench/zip/tebroku_zip_bench

mkdir -p "$work"
results=$work/zip-results.txt
: > "$results"
bench_header
for kind in $kinds; do
  bench_kind "$kind" "$work/$kind"
  src=$work/$kind
  z=$work/out-zip-$kind
  rm -rf "$z" && mkdir -p "$z"
  measure "ours -9" "$kind" "$z/ours.zip" taskset -c "$cpus" "$ours" zip --threads "$threads" "-r -9 \"$z/ours.zip\" \"$src/\" *.*"
  unzip -qq -t "$z/ours.zip" || echo "NOTE: unzip -t refused our archive of $kind" | tee -a "$results"
  measure "7zz -tzip -mx=9" "$kind" "$z/7z9.zip" sh -c "cd '$src' && taskset -c '$cpus' 7zz a -bso0 -bsp0 -tzip -mx=9 -mmt=$threads '$z/7z9.zip' ."
  measure "zip -9" "$kind" "$z/zip9.zip" sh -c "cd '$src' && taskset -c '$cpus' zip -q -r -9 '$z/zip9.zip' ."
done

echo
echo "ours / peer ($threads threads on cores $cpus):"
awk -v kinds="$kinds" '
  /^NOTE/ { next }
  { label = substr($0, 1, 26); sub(/ +$/, "", label); split(substr($0, 28), v, " +"); t[v[1], label] = v[2]; b[v[1], label] = v[3] }
  END {
    printf "%-11s %10s %10s %10s %10s %10s\n", "kind", "MB", "size/7zz", "size/zip9", "time/7zz", "time/zip9"
    n = split(kinds, k, " ")
    for (i = 1; i <= n; i++) {
      x = k[i]; if (!((x, "ours -9") in t)) continue
      printf "%-11s %10.2f %10.4f %10.4f %10.3f %10.3f\n", x, b[x, "ours -9"] / 1e6,
        b[x, "ours -9"] / b[x, "7zz -tzip -mx=9"], b[x, "ours -9"] / b[x, "zip -9"],
        t[x, "ours -9"] / t[x, "7zz -tzip -mx=9"], t[x, "ours -9"] / t[x, "zip -9"]
    }
  }' "$results"
