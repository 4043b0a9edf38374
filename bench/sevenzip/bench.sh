#!/usr/bin/env bash
# 7z extraction: our engine natively beside `7zz x`, and our x86 7-ZIP32.DLL under Wine (with the
# command string the tool sends) beside 7-Zip's own x86 console program 7za.exe under the same Wine,
# in one run on the same cores, on 7z archives made by 7zz with its defaults (solid LZMA2, BCJ on
# programs) of
#   mixed   the mixed folder of bench/lib.sh (headers, documents, fonts, icons, programs),
#   small   10,000 small files (the recipe of bench/wine),
# and each also with -ms=off (every file its own folder: the folders decoded side by side).
# 7za.exe (21.07, from the npm package 7zip-bin 5.2.0) is a peer only: installed into the work
# folder by this script, never shipped. Not part of scripts/test.
#
#   bench/sevenzip/bench.sh [work folder]      (default: build/bench-sevenzip)
#   BENCH_CORES=6        the cores every run is given (taskset)
#   BENCH_FIRST_CORE=0   the first of them
#   repeat=3             runs per figure (the best kept)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=${1:-$root/build/bench-sevenzip}
cores=${BENCH_CORES:-6}
first=${BENCH_FIRST_CORE:-0}
repeat=${repeat:-3}
native=$root/build/bench-sevenzip-release
x86=$root/build/bench-sevenzip-x86
label_width=22
. "$root/bench/lib.sh"
. "$root/scripts/wine-env"

last=$(( $(nproc) - 1 )); [ "$cores" -gt $((last + 1)) ] && cores=$((last + 1))
[ $((first + cores - 1)) -gt "$last" ] && first=$((last + 1 - cores))
cpus="$first-$((first + cores - 1))"
export BENCH_CPUS=$cpus

# ---- builds, and the peer ----
bench_build "$native" sz_read_cli
cli=$native/tests/sevenzip/sz_read_cli
cmake -S "$root" -B "$x86" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$x86" -j"$cores" --target sevenzip32 dll_host_tool >/dev/null
bin=$x86/bin
host=$x86/tests/host/dll_host_tool.exe
mkdir -p "$work/peer"
if [ ! -f "$work/peer/node_modules/7zip-bin/win/ia32/7za.exe" ]; then
  (cd "$work/peer" && npm install --no-audit --no-fund 7zip-bin@5.2.0 >/dev/null)
fi
za=$work/peer/node_modules/7zip-bin/win/ia32/7za.exe

# ---- inputs ----
if [ ! -f "$work/mixed.done" ]; then
  bench_mixed_folder "$work/mixed"
  touch "$work/mixed.done"
fi
if [ ! -f "$work/small.done" ]; then
  rm -rf "$work/small" && mkdir -p "$work/small"
  (cd / && find usr/include usr/share -type f -size -9k 2>/dev/null | LC_ALL=C grep -v '[^ -~]' | LC_ALL=C sort |
     awk '!seen[tolower($0)]++' |
     head -n 10000 | tr '\n' '\0' | xargs -0 cp --parents -t "$work/small") || true
  touch "$work/small.done"
fi
for i in mixed small; do
  [ -f "$work/$i.7z" ] || (cd "$work/$i" && 7zz a -bd "$work/$i.7z" . >/dev/null)
  [ -f "$work/$i-nonsolid.7z" ] || (cd "$work/$i" && 7zz a -bd -ms=off "$work/$i-nonsolid.7z" . >/dev/null)
done

# ---- runs ----
results=$work/results.txt
: > "$results"
W() { winepath -w "$1" 2>/dev/null; }
tebroku_display
tebroku_wine_services
trap 'tebroku_stop_display' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $cores of $(nproc) cores per run" | tee -a "$results"
bench_header | tee -a "$results"
# Wine's own start, to take off the Wine figures by eye: the host loading the DLL and asking its version.
measure "wine start" - -- taskset -c "$cpus" wine "$host" "$bin/7-ZIP32.DLL" SevenZipGetVersion "" 
o=$work/out
for a in mixed mixed-nonsolid small small-nonsolid; do
  src=$work/${a%-nonsolid}
  measure "ours x native" "$a" "$o" taskset -c "$cpus" "$cli" "$work/$a.7z" "$o"
  diff -rq "$src" "$o" >/dev/null || echo "NOTE: our extraction of $a.7z differs" | tee -a "$results"
  measure "7zz x" "$a" "$o" taskset -c "$cpus" 7zz x -bd -y "-o$o" "$work/$a.7z"
  measure "7-ZIP32 x wine" "$a" "$o" taskset -c "$cpus" wine "$host" "$bin/7-ZIP32.DLL" SevenZip "x \"$(W "$work/$a.7z")\" \"-o$(W "$o")\\\" *.*"
  diff -rq "$src" "$o" >/dev/null || echo "NOTE: 7-ZIP32.DLL's extraction of $a.7z differs" | tee -a "$results"
  measure "7za.exe x wine" "$a" "$o" taskset -c "$cpus" wine "$za" x -bd -y "-o$(W "$o")" "$(W "$work/$a.7z")"
done
rm -rf "$o"
echo "results in $results"
