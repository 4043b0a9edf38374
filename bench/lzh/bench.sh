#!/usr/bin/env bash
# The LZH benchmark: our -lh5- (-jm0) and -lh7- (-jm2) writer against jlha (Debian's jlha-utils, the
# only LZH writer Debian has) and zip -9 for reference, and our extractor against lhasa x and 7zz x,
# on
#   (a) a copy of /usr/include and
#   (b) one ~200 MB tar of library files,
# on 2 threads and on every core. Prints wall time, output size and peak memory (from
# /usr/bin/time -v), then the ratios to the peers. Not part of scripts/test.
#
#   bench/lzh/bench.sh [work folder]     (default: build/bench-lzh)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=${1:-$root/build/bench-lzh}
build=$root/build/bench-lzh-release
cores=$(nproc)
label_width=24
. "$root/bench/lib.sh"

bench_build "$build" lzh_cli
ours=$build/bench/lzh/lzh_cli

mkdir -p "$work"
if [ ! -d "$work/include" ]; then cp -a /usr/include "$work/include"; fi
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
  for jm in 0 2; do
    for t in 1 2 "$cores"; do
      [ "$t" = 1 ] && [ "$jm" = 2 ] && continue
      rm -f "$z/ours-jm$jm-t$t.lzh"
      measure "ours -jm$jm t$t" "$input" "$z/ours-jm$jm-t$t.lzh" \
        "$ours" -t "$t" a -d1 -y1 -h2 -jm$jm "$z/ours-jm$jm-t$t.lzh" "$src/" '*.*'
    done
    cmp -s "$z/ours-jm$jm-t2.lzh" "$z/ours-jm$jm-t$cores.lzh" ||
      echo "NOTE: thread counts gave different bytes on $input" | tee -a "$results"
  done
  cmp -s "$z/ours-jm0-t1.lzh" "$z/ours-jm0-t2.lzh" || echo "NOTE: 1 and 2 threads differ on $input" | tee -a "$results"
  measure "jlha -lh5-" "$input" "$z/jlha5.lzh" sh -c "cd '$src' && jlha aqo5 '$z/jlha5.lzh' ."
  measure "jlha -lh7-" "$input" "$z/jlha7.lzh" sh -c "cd '$src' && jlha aqo7 '$z/jlha7.lzh' ."
  measure "zip -r -9" "$input" "$z/zip9.zip" sh -c "cd '$src' && zip -q -r -9 '$z/zip9.zip' ."
  for t in 2 "$cores"; do
    rm -rf "$z/x-ours"
    measure "extract ours t$t" "$input" -- "$ours" -t "$t" e -x1 -d1 -u0 -jyc "$z/ours-jm2-t$cores.lzh" "$z/x-ours/" '*.*'
  done
  # (Links to folders are stored as folders and not followed, so "Only in" lines for them are expected.)
  diff -r "$src" "$z/x-ours" 2>&1 | grep -v '^Only in' | grep -q . &&
    echo "NOTE: our extraction differs from the source on $input" | tee -a "$results"
  rm -rf "$z/x-lhasa" "$z/x-7z" && mkdir -p "$z/x-lhasa"
  measure "extract lhasa x" "$input" -- sh -c "cd '$z/x-lhasa' && lhasa xq '$z/ours-jm2-t$cores.lzh'"
  measure "extract 7zz x (all)" "$input" -- 7zz x -y -bso0 -bsp0 "$z/ours-jm2-t$cores.lzh" "-o$z/x-7z"
  rm -rf "$z/x-ours" "$z/x-lhasa" "$z/x-7z"
done

echo
echo "ratios (ours / peer): time and size"
python3 - "$results" "$cores" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    if line.startswith("NOTE"): continue
    parts = line.split()
    label = " ".join(parts[:-4]); inp, sec, size, peak = parts[-4:]
    rows[(label, inp)] = (float(sec), size, peak)
cores = sys.argv[2]
for inp in ("include", "tar"):
    def r(a, b, i):
        x, y = rows.get((a, inp)), rows.get((b, inp))
        if not x or not y or x[i] in ("-",) or y[i] in ("-",): return "n/a"
        return "%.2f" % (float(x[i]) / float(y[i]))
    print(f"{inp}:")
    print(f"  -lh5- t2 vs jlha -lh5-: time {r('ours -jm0 t2','jlha -lh5-',0)}  size {r('ours -jm0 t2','jlha -lh5-',1)}")
    print(f"  -lh7- t2 vs jlha -lh7-: time {r('ours -jm2 t2','jlha -lh7-',0)}  size {r('ours -jm2 t2','jlha -lh7-',1)}")
    print(f"  -lh7- t2 vs jlha -lh5-: time {r('ours -jm2 t2','jlha -lh5-',0)}  size {r('ours -jm2 t2','jlha -lh5-',1)}")
    print(f"  -lh7- t{cores} vs zip -9:   time {r('ours -jm2 t'+cores,'zip -r -9',0)}  size {r('ours -jm2 t'+cores,'zip -r -9',1)}")
    print(f"  extract t2 vs 7zz x:     time {r('extract ours t2','extract 7zz x (all)',0)}")
    print(f"  extract t{cores} vs 7zz x:    time {r('extract ours t'+cores,'extract 7zz x (all)',0)}")
    print(f"  extract t{cores} vs lhasa x:  time {r('extract ours t'+cores,'extract lhasa x',0)}")
PY
