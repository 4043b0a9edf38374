#!/usr/bin/env bash
# The TEV benchmark: our TEV writer against Info-ZIP zip -r -9, one solid deflate stream
# (tar | gzip -9) and our own ZIP writer at -9 (when its bench front end builds), and our TEV
# extraction against unzip and our ZIP extractor, on
#   (a) a copy of /usr/include (links removed, so that every extraction can be compared exactly) and
#   (b) one ~200 MB tar of library files,
# with 1 and 2 threads and with every core. Prints wall time, output size and peak memory (from
# /usr/bin/time -v) and the ratios. Checks that the archive is the same whatever the thread count and
# that the extracted tree equals the source. Not part of scripts/test.
#
#   bench/tev/bench.sh [work folder]     (default: build/bench-tev)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=${1:-$root/build/bench-tev}
build=$root/build/bench-tev-release
cores=$(nproc)
. "$root/bench/lib.sh"

bench_build "$build" tebroku_tev_bench
ours=$build/bench/tev/tebroku_tev_bench
ourzip=
if cmake --build "$build" -j"$cores" --target tebroku_zip_bench >/dev/null 2>&1; then
  ourzip=$build/bench/zip/tebroku_zip_bench
fi

mkdir -p "$work"
if [ ! -d "$work/include" ]; then
  cp -a /usr/include "$work/include"
  find "$work/include" -type l -delete
fi
if [ ! -f "$work/tar/libs.tar" ]; then
  bench_libs_tar "$work/tar/libs.tar" "$work/libs.list"
fi

results=$work/results.txt
: > "$results"

bench_header
for input in include tar; do
  src=$work/$input
  z=$work/out-$input
  rm -rf "$z" && mkdir -p "$z"
  for t in 1 2 "$cores"; do
    measure "tev t$t" "$input" "$z/ours-t$t.tev" "$ours" --threads "$t" a "$z/ours-t$t.tev" "$src"
  done
  cmp -s "$z/ours-t1.tev" "$z/ours-t2.tev" && cmp -s "$z/ours-t1.tev" "$z/ours-t$cores.tev" ||
    echo "NOTE: thread counts gave different bytes on $input" | tee -a "$results"
  measure "zip -r -9" "$input" "$z/zip9.zip" sh -c "cd '$src' && zip -q -r -9 '$z/zip9.zip' ."
  measure "tar | gzip -9" "$input" "$z/solid.tar.gz" sh -c "tar -C '$src' -cf - . | gzip -9 > '$z/solid.tar.gz'"
  if [ -n "$ourzip" ]; then
    for t in 2 "$cores"; do
      measure "our zip -9 t$t" "$input" "$z/ourzip-t$t.zip" "$ourzip" zip --threads "$t" "-r -9 \"$z/ourzip-t$t.zip\" \"$src/\" *.*"
    done
  fi
  for t in 1 2 "$cores"; do
    rm -rf "$z/x-ours"
    measure "extract tev t$t" "$input" -- "$ours" --threads "$t" x "$z/ours-t1.tev" "$z/x-ours"
  done
  diff -r "$src" "$z/x-ours" >/dev/null || echo "NOTE: the TEV extraction differs from the source on $input" | tee -a "$results"
  rm -rf "$z/x-unzip"
  measure "extract unzip" "$input" -- unzip -q "$z/zip9.zip" -d "$z/x-unzip"
  if [ -n "$ourzip" ]; then
    for t in 2 "$cores"; do
      rm -rf "$z/x-ourzip"
      measure "extract our zip t$t" "$input" -- "$ourzip" x --threads "$t" "$z/zip9.zip" "$z/x-ourzip"
    done
  fi
  rm -rf "$z/x-ours" "$z/x-unzip" "$z/x-ourzip"
done

echo
echo "Ratios:"
awk -v cores="$cores" '
  /^NOTE/ { next }
  { label = substr($0, 1, 26); sub(/ +$/, "", label); split(substr($0, 28), v, " +")
    t[v[1], label] = v[2]; b[v[1], label] = v[3]; m[v[1], label] = v[4] }
  END {
    split("include tar", ins, " ")
    for (k = 1; k <= 2; k++) {
      i = ins[k]; all = "tev t" cores
      printf "%s: size tev/zip-9 %.4f (%.1f%% smaller), tev/solid-gzip %.4f\n", i, b[i, all] / b[i, "zip -r -9"],
        100 * (1 - b[i, all] / b[i, "zip -r -9"]), b[i, all] / b[i, "tar | gzip -9"]
      printf "  time tev t1/zip-9 %.2f, t2/zip-9 %.2f, all/zip-9 %.2f", t[i, "tev t1"] / t[i, "zip -r -9"],
        t[i, "tev t2"] / t[i, "zip -r -9"], t[i, all] / t[i, "zip -r -9"]
      if ((i, "our zip -9 t2") in t)
        printf "; tev/our zip t2 %.2f, all %.2f", t[i, "tev t2"] / t[i, "our zip -9 t2"], t[i, all] / t[i, "our zip -9 t" cores]
      printf "\n  extraction tev all/unzip %.2f", t[i, "extract tev t" cores] / t[i, "extract unzip"]
      if ((i, "extract our zip t2") in t)
        printf "; tev/our zip t2 %.2f, all %.2f", t[i, "extract tev t2"] / t[i, "extract our zip t2"],
          t[i, "extract tev t" cores] / t[i, "extract our zip t" cores]
      printf "\n  peak memory tev t1 %d KB, t%d %d KB\n", m[i, "tev t1"], cores, m[i, all]
    }
  }' "$results"
