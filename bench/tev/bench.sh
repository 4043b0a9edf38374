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

cmake -S "$root" -B "$build" -DTEBROKU_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$cores" --target tebroku_tev_bench >/dev/null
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
  # Library files up to about 200 MB, in a fixed order.
  (cd /usr/lib/x86_64-linux-gnu && find . -maxdepth 2 -type f \( -name '*.so*' -o -name '*.a' \) -size -20M |
     LC_ALL=C sort | awk -v limit=$((200 * 1024 * 1024)) '
       { cmd = "stat -c %s \"" $0 "\""; cmd | getline s; close(cmd); if (total + s > limit) exit; total += s; print }' \
     > "$work/libs.list")
  mkdir -p "$work/tar"
  tar -C /usr/lib/x86_64-linux-gnu -cf "$work/tar/libs.tar" -T "$work/libs.list"
fi

results=$work/results.txt
: > "$results"
# measure LABEL INPUT OUTPUT-or-- COMMAND...: one run, one line "label input seconds bytes peak_kb".
measure() {
  local label=$1 input=$2 out=$3; shift 3
  sync
  local log; log=$(mktemp)
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 ||
    echo "NOTE: $label on $input: $(grep -o 'exit status [0-9]*' "$log" || echo failed)" | tee -a "$results" >&2
  local wall peak size=-
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$log")
  peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
  if [ "$out" != "--" ]; then size=$(stat -c %s "$out"); fi
  rm -f "$log"
  printf '%-26s %-8s %8.2f %12s %9s\n' "$label" "$input" "$wall" "$size" "$peak" | tee -a "$results"
}

printf '%-26s %-8s %8s %12s %9s\n' tool input seconds bytes peak_kb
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
