#!/usr/bin/env bash
# The TEV benchmark: our TEV writer (LZMA blocks) against 7-Zip (7zz a -t7z -mx=5, with every core
# and with two threads), one solid xz stream (tar | xz -6), Info-ZIP zip -r -9, one solid deflate
# stream (tar | gzip -9) and our own ZIP writer at -9 (when its bench front end builds); our TEV
# extraction against 7zz x and unzip; on
#   (a) a copy of /usr/include (links removed, so that every extraction can be compared exactly),
#   (b) one ~200 MB tar of library files, and
#   (c) 100 MiB of random data (stored: compared with a plain copy),
#   (d) many small files: the files under 64 KiB of /usr/share (no .gz), up to 40,000,
#   (e) a 23 MB input (the first files of /usr/include up to 23 MB), smaller than one block,
#   (f) program binaries: ELF executables and libraries from /usr/bin and the x86 DLLs and exe of
#       build/win32/bin when they are there (the x86 filter),
#   (g) many: 100,000 small files, the first 100,000 files under 64 KiB of /usr/include, /usr/lib
#       and /usr/share in name order, leaving out names Windows cannot hold (about 780 MB on a Debian 12 build machine: headers, the small
#       files and libraries of /usr/lib, documents, icons, locale files),
#   (h) mixed: the mixed folder of bench/wine/bench.sh, made by the same recipe (about 160 MB:
#       headers, documents, fonts, icons, programs, libraries; a sixth of its bytes are copies),
#   (i) big: one file of exactly 1 GiB, a tar of the mixed folder's recipe at ten times its budget
#       (what the build machine has of it, about 830 MB) followed by the rest of /usr/lib's libraries,
# with 1 and 2 threads and with every core (big: every core only, against 7zz -mx=5 alone, as its
# single-thread runs would take a quarter of an hour each). Prints wall time, output size and peak memory (from
# /usr/bin/time -v), the ratios and the targets, met or missed. Checks that the archive is the same
# whatever the thread count and that the extracted tree equals the source. On (d) and (f) the same
# writer also writes the layout of format 2.0 (--version 2 --x86 0 --block-kib 32768: no filter, the
# table deflated in records, 32 MiB blocks) beside it. Not part of scripts/test.
#
#   bench/tev/bench.sh [work folder]     (default: build/bench-tev)
#   TEV_BENCH_INPUTS="include small"     runs only these inputs (default: all eight)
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
if [ ! -f "$work/random/random.bin" ]; then
  mkdir -p "$work/random"
  head -c $((100 * 1024 * 1024)) /dev/urandom > "$work/random/random.bin"
fi
# (Each input is made in a folder of its own and moved into place whole; `head` ends the pipes early,
# which pipefail would take for a failure.)
if [ ! -d "$work/small" ]; then
  rm -rf "$work/small.part" && mkdir -p "$work/small.part"
  (cd /usr/share && find . -type f -size -64k ! -name '*.gz' 2>/dev/null | LC_ALL=C sort | head -40000 |
     tar -cf - -T - 2>/dev/null || true) | tar -xf - -C "$work/small.part"
  mv "$work/small.part" "$work/small"
fi
if [ ! -d "$work/input23" ]; then
  rm -rf "$work/input23.part" && mkdir -p "$work/input23.part"
  (cd "$work/include" && find . -type f | LC_ALL=C sort |
     awk -v limit=$((23 * 1000 * 1000)) '{ cmd = "stat -c %s \"" $0 "\""; cmd | getline s; close(cmd);
                                          if (total + s > limit) exit; total += s; print }' |
     tar -cf - -T - || true) | tar -xf - -C "$work/input23.part"
  mv "$work/input23.part" "$work/input23"
fi
if [ ! -d "$work/exe" ]; then
  rm -rf "$work/exe.part" && mkdir -p "$work/exe.part"
  (cd /usr/bin && find . -maxdepth 1 -type f -size +20k -size -8M | LC_ALL=C sort | head -400 |
     while read -r f; do if head -c 4 "$f" | grep -q ELF; then cp "$f" "$work/exe.part/"; fi; done || true)
  cp "$root"/build/win32/bin/*.DLL "$root"/build/win32/bin/*.exe "$work/exe.part/" 2>/dev/null || true
  mv "$work/exe.part" "$work/exe"
fi
if [ ! -d "$work/many" ]; then
  rm -rf "$work/many.part" && mkdir -p "$work/many.part"
  (cd / && find usr/include usr/lib usr/share -type f -size -64k 2>/dev/null | LC_ALL=C grep -v '[\\:*?"<>|]' |
     LC_ALL=C sort | head -n 100000 |
     tr '\n' '\0' | xargs -0 cp --parents -t "$work/many.part" 2>/dev/null) || true
  mv "$work/many.part" "$work/many"
fi
# The mixed folder of bench/wine.
[ -d "$work/mixed" ] || bench_mixed_folder "$work/mixed"
inputs=${TEV_BENCH_INPUTS:-include tar random small input23 exe many mixed big}
if [[ " $inputs " == *" big "* ]] && [ ! -f "$work/big/big.tar" ]; then
  bench_mixed_folder "$work/big.src" 10
  rm -rf "$work/big.part" && mkdir -p "$work/big.part"
  (tar -cf - -C "$work/big.src" . -C /usr/lib x86_64-linux-gnu 2>/dev/null || true) |
    head -c $((1024 * 1024 * 1024)) > "$work/big.part/big.tar"
  rm -rf "$work/big.src"
  mv "$work/big.part" "$work/big"
fi

results=$work/results.txt
: > "$results"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $cores cores" | tee -a "$results"

bench_header
for input in $inputs; do
  src=$work/$input
  z=$work/out-$input
  rm -rf "$z" && mkdir -p "$z"
  threads="1 2 $cores"
  [ "$input" = big ] && threads=$cores
  for t in $threads; do
    measure "tev t$t" "$input" "$z/ours-t$t.tev" "$ours" --threads "$t" a "$z/ours-t$t.tev" "$src"
  done
  first=$z/ours-t${threads%% *}.tev
  if [ "$input" != big ]; then
    cmp -s "$z/ours-t1.tev" "$z/ours-t2.tev" && cmp -s "$z/ours-t1.tev" "$z/ours-t$cores.tev" ||
      echo "NOTE: thread counts gave different bytes on $input" | tee -a "$results"
  fi
  if [ "$input" = small ] || [ "$input" = exe ]; then
    measure "tev as 2.0 t$cores" "$input" "$z/ours-v2.tev" "$ours" --threads "$cores" --version 2 --x86 0 \
      --block-kib 32768 a "$z/ours-v2.tev" "$src"
  fi
  if [ "$input" = random ]; then
    measure "copy" "$input" "$z/copy.bin" cp "$src/random.bin" "$z/copy.bin"
  elif [ "$input" = big ]; then
    measure "7zz -mx=5" "$input" "$z/7z.7z" sh -c "cd '$src' && 7zz a -t7z -mx=5 '$z/7z.7z' ."
  else
    measure "7zz -mx=5" "$input" "$z/7z.7z" sh -c "cd '$src' && 7zz a -t7z -mx=5 '$z/7z.7z' ."
    measure "7zz -mx=5 -mmt=2" "$input" "$z/7z2.7z" sh -c "cd '$src' && 7zz a -t7z -mx=5 -mmt=2 '$z/7z2.7z' ."
    measure "tar | xz -6" "$input" "$z/solid.tar.xz" sh -c "tar -C '$src' -cf - . | xz -6 > '$z/solid.tar.xz'"
    measure "zip -r -9" "$input" "$z/zip9.zip" sh -c "cd '$src' && zip -q -r -9 '$z/zip9.zip' ."
    measure "tar | gzip -9" "$input" "$z/solid.tar.gz" sh -c "tar -C '$src' -cf - . | gzip -9 > '$z/solid.tar.gz'"
    if [ -n "$ourzip" ]; then
      for t in 2 "$cores"; do
        measure "our zip -9 t$t" "$input" "$z/ourzip-t$t.zip" "$ourzip" zip --threads "$t" "-r -9 \"$z/ourzip-t$t.zip\" \"$src/\" *.*"
      done
    fi
  fi
  for t in $threads; do
    rm -rf "$z/x-ours"
    measure "extract tev t$t" "$input" -- "$ours" --threads "$t" x "$first" "$z/x-ours"
  done
  diff -r "$src" "$z/x-ours" >/dev/null || echo "NOTE: the TEV extraction differs from the source on $input" | tee -a "$results"
  if [ "$input" != random ]; then
    rm -rf "$z/x-7z"
    measure "extract 7zz x" "$input" -- 7zz x -y "-o$z/x-7z" "$z/7z.7z"
    rm -rf "$z/x-unzip"
    [ "$input" = big ] || measure "extract unzip" "$input" -- unzip -q "$z/zip9.zip" -d "$z/x-unzip"
    if [ -n "$ourzip" ] && [ "$input" != big ]; then
      for t in 2 "$cores"; do
        rm -rf "$z/x-ourzip"
        measure "extract our zip t$t" "$input" -- "$ourzip" x --threads "$t" "$z/zip9.zip" "$z/x-ourzip"
      done
    fi
  fi
  rm -rf "$z/x-ours" "$z/x-unzip" "$z/x-ourzip" "$z/x-7z" "$z/copy.bin"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results"

echo
echo "Ratios and targets:"
awk -v cores="$cores" '
  /^NOTE|^load/ { next }
  { label = substr($0, 1, 26); sub(/ +$/, "", label); split(substr($0, 28), v, " +")
    t[v[1], label] = v[2]; b[v[1], label] = v[3]; m[v[1], label] = v[4]; seen[v[1]] = 1 }
  function target(what, value, limit) {
    printf "  %-44s %7.3f  (target <= %.2f: %s)\n", what, value, limit, value <= limit ? "met" : "MISSED"
  }
  END {
    all = "tev t" cores
    split("include tar small input23 exe many mixed big", ins, " ")
    for (k = 1; k <= 8; k++) {
      i = ins[k]
      if (!seen[i]) continue
      printf "%s:\n", i
      if (i == "big") printf "  %-44s %7.3f  (no target)\n", "size tev/7z", b[i, all] / b[i, "7zz -mx=5"]
      else target("size tev/7z", b[i, all] / b[i, "7zz -mx=5"], i == "include" ? 0.99 : 1.0)
      target("time tev all cores/7z all cores", t[i, all] / t[i, "7zz -mx=5"], 1.0)
      target("extraction tev all/7zz x", t[i, "extract tev t" cores] / t[i, "extract 7zz x"], 1.0)
      if (i == "big") {
        printf "  peak memory tev t%d %d KB; 7z %d KB\n", cores, m[i, all], m[i, "7zz -mx=5"]
        continue
      }
      target("time tev t2/7z mmt2", t[i, "tev t2"] / t[i, "7zz -mx=5 -mmt=2"], 1.0)
      printf "  size tev/zip-9 %.4f, tev/xz-6 %.4f, tev/solid-gzip %.4f; tev t1 %.1f s\n",
        b[i, all] / b[i, "zip -r -9"], b[i, all] / b[i, "tar | xz -6"], b[i, all] / b[i, "tar | gzip -9"], t[i, "tev t1"]
      if ((i, "tev as 2.0 t" cores) in b)
        printf "  size 3.0/2.0 layout %.4f (%d against %d bytes)\n", b[i, all] / b[i, "tev as 2.0 t" cores],
          b[i, all], b[i, "tev as 2.0 t" cores]
      printf "  peak memory tev t1 %d KB, t2 %d KB, t%d %d KB; 7z %d KB; extraction t%d %d KB\n", m[i, "tev t1"],
        m[i, "tev t2"], cores, m[i, all], m[i, "7zz -mx=5"], cores, m[i, "extract tev t" cores]
    }
    i = "random"
    if (seen[i])
      printf "random: size tev/input %.4f, time tev all/copy %.2f, tev t1/copy %.2f\n", b[i, all] / (100 * 1048576),
        t[i, all] / t[i, "copy"], t[i, "tev t1"] / t[i, "copy"]
  }' "$results"
