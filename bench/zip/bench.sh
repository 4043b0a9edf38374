#!/usr/bin/env bash
# The ZIP benchmark: our writer at -9 against Info-ZIP zip -9, 7-Zip's ZIP writer (-mx=5, -mx=9) and
# pigz -9, and our extractor against unzip and 7zz x, on
#   (a) include: a copy of /usr/include,
#   (b) tar: one ~200 MB tar of library files,
#   (c) random: 100 MiB of random bytes,
# and on files whose layout mixes incompressible and compressible data (text is C headers, the
# incompressible parts are random bytes):
#   (d) head: a 300 KB incompressible head, then 48 MiB of text,
#   (e) tail: 48 MiB of text, then an 8 MiB incompressible tail,
#   (f) alternating: 1 MiB runs of random bytes and text, 48 MiB,
#   (g) holes: 48 MiB of text with a 64 KiB random hole every 1 MiB,
#   (h) images: 300 small files, each a JPEG image.
# Our writer runs with 1 and 2 threads and with every core. Prints wall time, output size and peak
# memory (from /usr/bin/time -v) with the ratios to the peers; pigz gets a tar of a folder input.
# Extraction is measured on (a) to (c). Not part of scripts/test.
#
#   bench/zip/bench.sh [work folder]     (default: build/bench-zip)
#   BENCH_REPEAT=3 bench/zip/bench.sh    (each figure the best of 3 runs: for a busy machine)
#   BENCH_INPUTS="include head" bench/zip/bench.sh   (only these inputs)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=${1:-$root/build/bench-zip}
build=$root/build/bench-release
cores=$(nproc)
repeat=${BENCH_REPEAT:-1}
inputs=${BENCH_INPUTS:-include tar random head tail alternating holes images}
. "$root/bench/lib.sh"

bench_build "$build" tebroku_zip_bench
ours=$build/bench/zip/tebroku_zip_bench

# random SEED BYTES: incompressible bytes, the same for the same seed (AES-CTR over zeros).
random() {
  head -c "$2" /dev/zero |
    openssl enc -aes-128-ctr -K "$(printf '%032x' "$1")" -iv 00000000000000000000000000000001 2>/dev/null
}
# text OFFSET BYTES: a slice of the text pool (the headers of /usr/include, in a fixed order).
text() { dd if="$work/text.pool" bs=1M iflag=skip_bytes,count_bytes skip="$1" count="$2" status=none; }
MiB=$((1024 * 1024))

mkdir -p "$work"
if [ ! -d "$work/include" ]; then cp -a /usr/include "$work/include"; fi
if [ ! -f "$work/libs.tar" ]; then
  bench_libs_tar "$work/libs.tar" "$work/libs.list"
  mkdir -p "$work/tar" && ln -f "$work/libs.tar" "$work/tar/libs.tar"
fi
if [ ! -f "$work/random/random.bin" ]; then
  mkdir -p "$work/random" && head -c $((100 * MiB)) /dev/urandom > "$work/random/random.bin"
fi
if [ ! -f "$work/text.pool" ]; then
  { find /usr/include -type f -name '*.h' -print0 | LC_ALL=C sort -z | xargs -0 cat 2>/dev/null || true; } |
    head -c $((64 * MiB)) > "$work/text.pool"
fi
if [ ! -f "$work/head/head.bin" ]; then
  mkdir -p "$work/head" && { random 1 300000; text 0 $((48 * MiB)); } > "$work/head/head.bin"
fi
if [ ! -f "$work/tail/tail.bin" ]; then
  mkdir -p "$work/tail" && { text 0 $((48 * MiB)); random 2 $((8 * MiB)); } > "$work/tail/tail.bin"
fi
if [ ! -f "$work/alternating/alternating.bin" ]; then
  mkdir -p "$work/alternating"
  for i in $(seq 0 23); do random $((100 + i)) $MiB; text $((i * MiB)) $MiB; done > "$work/alternating/alternating.bin"
fi
if [ ! -f "$work/holes/holes.bin" ]; then
  mkdir -p "$work/holes"
  for i in $(seq 0 47); do text $((i * MiB)) $((MiB - 65536)); random $((200 + i)) 65536; done > "$work/holes/holes.bin"
fi
if [ ! -f "$work/images.done" ]; then
  rm -rf "$work/images" && mkdir -p "$work/images"
  seq 1 300 | xargs -P "$cores" -I{} sh -c \
    'n={}; convert -seed $n -size $((240 + n % 5 * 80))x$((180 + n % 4 * 60)) plasma:fractal "$0/img$n.jpg"' "$work/images"
  touch "$work/images.done"
fi
results=$work/results.txt
: > "$results"

bench_header
for input in $inputs; do
  src=$work/$input
  z=$work/out-$input
  rm -rf "$z" && mkdir -p "$z"
  for t in 1 2 "$cores"; do
    measure "ours -9 t$t" "$input" "$z/ours-t$t.zip" "$ours" zip --threads "$t" "-r -9 \"$z/ours-t$t.zip\" \"$src/\" *.*"
  done
  cmp -s "$z/ours-t1.zip" "$z/ours-t$cores.zip" || echo "NOTE: thread counts gave different bytes on $input" | tee -a "$results"
  unzip -qq -t "$z/ours-t$cores.zip" || echo "NOTE: unzip -t refused our archive of $input" | tee -a "$results"
  measure "zip -r -9" "$input" "$z/zip9.zip" sh -c "cd '$src' && zip -q -r -9 '$z/zip9.zip' ."
  measure "7zz -mx=5 (all)" "$input" "$z/7z5.zip" sh -c "cd '$src' && 7zz a -bso0 -bsp0 -tzip -mx=5 '$z/7z5.zip' ."
  measure "7zz -mx=5 -mmt=1" "$input" "$z/7z5-1.zip" sh -c "cd '$src' && 7zz a -bso0 -bsp0 -tzip -mx=5 -mmt=1 '$z/7z5-1.zip' ."
  measure "7zz -mx=9 (all)" "$input" "$z/7z9.zip" sh -c "cd '$src' && 7zz a -bso0 -bsp0 -tzip -mx=9 '$z/7z9.zip' ."
  if [ "$(ls "$src" | wc -l)" = 1 ]; then
    f=$(ls "$src")
    measure "pigz -9 (all)" "$input" "$z/pigz.gz" sh -c "pigz -9 -c '$src/$f' > '$z/pigz.gz'"
  else
    measure "pigz -9 (all, of a tar)" "$input" "$z/pigz.gz" sh -c "tar -C '$src' -cf - . | pigz -9 > '$z/pigz.gz'"
  fi
  case " include tar random " in *" $input "*) ;; *) continue ;; esac
  for t in 1 2 "$cores"; do
    clean=$z/x-ours measure "extract ours t$t" "$input" -- "$ours" x --threads "$t" "$z/zip9.zip" "$z/x-ours"
  done
  clean=$z/x-unzip measure "extract unzip" "$input" -- unzip -q "$z/zip9.zip" -d "$z/x-unzip"
  clean=$z/x-7z measure "extract 7zz x (all)" "$input" -- 7zz x -y -bso0 -bsp0 "$z/zip9.zip" "-o$z/x-7z"
  clean=$z/x-7z measure "extract 7zz x -mmt=1" "$input" -- 7zz x -y -bso0 -bsp0 -mmt=1 "$z/zip9.zip" "-o$z/x-7z"
  diff -r --no-dereference "$z/x-unzip" "$z/x-ours" >/dev/null || echo "NOTE: our extraction differs from unzip's on $input" | tee -a "$results"
done

echo
echo "Ratios to zip -9 (size: ours with every core; the bytes are the same at any thread count):"
awk -v cores="$cores" -v inputs="$inputs" '
  { line[NR] = $0 }
  END {
    for (i = 1; i <= NR; i++) {
      l = line[i]; if (l ~ /^NOTE/) continue
      label = substr(l, 1, 26); sub(/ +$/, "", label); sub(/ \(all, of a tar\)$/, " (all)", label)
      split(substr(l, 28), v, " +"); input = v[1]; t[input, label] = v[2]; b[input, label] = v[3]
    }
    n = split(inputs, ins, " ")
    printf "%-12s %8s %8s %8s %8s %8s %8s %8s %8s\n", "input", "size", "7zz-9", "pigz-9", "t1", "t2", "all", "all/7z5", "all/pigz"
    for (k = 1; k <= n; k++) {
      in_ = ins[k]; all = "ours -9 t" cores; z = "zip -r -9"
      if (!((in_, z) in t)) continue
      printf "%-12s %8.4f %8.4f %8.4f %8.3f %8.3f %8.3f %8.2f %8.2f\n", in_,
        b[in_, all] / b[in_, z], b[in_, "7zz -mx=9 (all)"] / b[in_, z], b[in_, "pigz -9 (all)"] / b[in_, z],
        t[in_, "ours -9 t1"] / t[in_, z], t[in_, "ours -9 t2"] / t[in_, z], t[in_, all] / t[in_, z],
        t[in_, all] / t[in_, "7zz -mx=5 (all)"], t[in_, all] / t[in_, "pigz -9 (all)"]
      if ((in_, "extract ours t1") in t)
        printf "  extraction ours t1/7zz-mmt1 %.2f; ours all/7zz all %.2f; ours all/unzip %.2f\n",
          t[in_, "extract ours t1"] / t[in_, "extract 7zz x -mmt=1"], t[in_, "extract ours t" cores] / t[in_, "extract 7zz x (all)"],
          t[in_, "extract ours t" cores] / t[in_, "extract unzip"]
    }
  }' "$results"
