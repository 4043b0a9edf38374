#!/usr/bin/env bash
# The ZIP benchmark: our writer at -9 against Info-ZIP zip -9, 7-Zip's ZIP writer (-mx=5, -mx=9) and
# pigz -9, and our extractor against unzip and 7zz x, on
#   (a) a copy of /usr/include and
#   (b) one ~200 MB tar of library files,
# with 1 and 2 threads and with every core. Prints wall time, output size and peak memory (from
# /usr/bin/time -v) with the ratios to the peers. Not part of scripts/test.
#
#   bench/zip/bench.sh [work folder]     (default: build/bench-zip)
#   BENCH_REPEAT=3 bench/zip/bench.sh    (each figure the best of 3 runs: for a busy machine)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=${1:-$root/build/bench-zip}
build=$root/build/bench-release
cores=$(nproc)
repeat=${BENCH_REPEAT:-1}
. "$root/bench/lib.sh"

bench_build "$build" tebroku_zip_bench
ours=$build/bench/zip/tebroku_zip_bench

mkdir -p "$work"
if [ ! -d "$work/include" ]; then cp -a /usr/include "$work/include"; fi
if [ ! -f "$work/libs.tar" ]; then
  bench_libs_tar "$work/libs.tar" "$work/libs.list"
  mkdir -p "$work/tar" && ln -f "$work/libs.tar" "$work/tar/libs.tar"
fi
if [ ! -f "$work/random/random.bin" ]; then
  mkdir -p "$work/random" && head -c $((100 * 1024 * 1024)) /dev/urandom > "$work/random/random.bin"
fi

results=$work/results.txt
: > "$results"

bench_header
for input in include tar random; do
  src=$work/$input
  z=$work/out-$input
  rm -rf "$z" && mkdir -p "$z"
  for t in 1 2 "$cores"; do
    measure "ours -9 t$t" "$input" "$z/ours-t$t.zip" "$ours" zip --threads "$t" "-r -9 \"$z/ours-t$t.zip\" \"$src/\" *.*"
  done
  cmp -s "$z/ours-t1.zip" "$z/ours-t$cores.zip" || echo "NOTE: thread counts gave different bytes on $input" | tee -a "$results"
  measure "zip -r -9" "$input" "$z/zip9.zip" sh -c "cd '$src' && zip -q -r -9 '$z/zip9.zip' ."
  measure "7zz -mx=5 (all)" "$input" "$z/7z5.zip" sh -c "cd '$src' && 7zz a -bso0 -bsp0 -tzip -mx=5 '$z/7z5.zip' ."
  measure "7zz -mx=5 -mmt=1" "$input" "$z/7z5-1.zip" sh -c "cd '$src' && 7zz a -bso0 -bsp0 -tzip -mx=5 -mmt=1 '$z/7z5-1.zip' ."
  measure "7zz -mx=9 (all)" "$input" "$z/7z9.zip" sh -c "cd '$src' && 7zz a -bso0 -bsp0 -tzip -mx=9 '$z/7z9.zip' ."
  if [ "$input" != include ] && command -v pigz >/dev/null; then
    f=$(ls "$src")
    measure "pigz -9 (all)" "$input" "$z/pigz.gz" sh -c "pigz -9 -c '$src/$f' > '$z/pigz.gz'"
  fi
  for t in 1 2 "$cores"; do
    clean=$z/x-ours measure "extract ours t$t" "$input" -- "$ours" x --threads "$t" "$z/zip9.zip" "$z/x-ours"
  done
  clean=$z/x-unzip measure "extract unzip" "$input" -- unzip -q "$z/zip9.zip" -d "$z/x-unzip"
  clean=$z/x-7z measure "extract 7zz x (all)" "$input" -- 7zz x -y -bso0 -bsp0 "$z/zip9.zip" "-o$z/x-7z"
  clean=$z/x-7z measure "extract 7zz x -mmt=1" "$input" -- 7zz x -y -bso0 -bsp0 -mmt=1 "$z/zip9.zip" "-o$z/x-7z"
  diff -r --no-dereference "$z/x-unzip" "$z/x-ours" >/dev/null || echo "NOTE: our extraction differs from unzip's on $input" | tee -a "$results"
done

echo
echo "Ratios (ours with every core unless said):"
awk -v cores="$cores" '
  { key = $0; n = split($0, f, " +"); }
  { line[NR] = $0 }
  END {
    for (i = 1; i <= NR; i++) {
      l = line[i]; if (l ~ /^NOTE/) continue
      label = substr(l, 1, 26); sub(/ +$/, "", label)
      split(substr(l, 28), v, " +"); input = v[1]; t[input, label] = v[2]; b[input, label] = v[3]; m[input, label] = v[4]
    }
    split("include tar random", ins, " ")
    for (k = 1; k <= 3; k++) {
      in_ = ins[k]; all = "ours -9 t" cores
      if (!((in_, "zip -r -9") in t)) continue
      printf "%s: size ours/zip-9 %.4f; time ours(t2)/zip-9 %.3f; ours(all)/zip-9 %.3f; ours(all)/7zz-mx5 %.2f",
        in_, b[in_, all] / b[in_, "zip -r -9"], t[in_, "ours -9 t2"] / t[in_, "zip -r -9"],
        t[in_, all] / t[in_, "zip -r -9"], t[in_, all] / t[in_, "7zz -mx=5 (all)"]
      if ((in_, "pigz -9 (all)") in t) printf "; ours(all)/pigz-9 %.2f", t[in_, all] / t[in_, "pigz -9 (all)"]
      printf "\n  extraction ours t1/7zz-mmt1 %.2f; ours all/7zz all %.2f; ours all/unzip %.2f\n",
        t[in_, "extract ours t1"] / t[in_, "extract 7zz x -mmt=1"], t[in_, "extract ours t" cores] / t[in_, "extract 7zz x (all)"],
        t[in_, "extract ours t" cores] / t[in_, "extract unzip"]
    }
  }' "$results"
