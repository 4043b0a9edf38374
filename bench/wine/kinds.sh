#!/usr/bin/env bash
# The x86 DLLs under Wine, called with the tool's command strings, beside 7-Zip's own x86 console
# program 7za.exe under the same Wine and Wine's floor for the same files, on one input of each kind
# users compress (bench_kind in bench/lib.sh: many small files, Windows programs, already-compressed
# files, Linux programs, a source tree, one large file). Per kind:
#   TEV.DLL  a           beside  7za a -t7z -mx=5 -mmt=N
#   ZIP32J   -r -9       beside  7za a -tzip -mx=9 -mmt=N
#   UNLHA32  a -jm2      beside  Wine's read floor (7za writes no LZH)
#   TEV.DLL  x           beside  7za x of 7za's 7z
#   7-ZIP32  x           beside  7za x of the same archive (ours; 7za reads no LZH)
#   file_floor read (one thread: list, open, read, close) and create (list, then create, write from
#   memory, time, close on N threads: an extraction's floor, no source read)
# Every run is pinned to the same cores (BENCH_CPUS, default 12-13: N = 2), and so is the prefix's
# server; the DLLs take the threads Wine tells them there are (the tool passes no thread count:
# the cores of the process's affinity), printed first. Ours and the peer alternate; BENCH_ROUNDS
# rounds (default 1), the least time of each kept. BENCH_X86_BUILD: the x86 build to use. 7za.exe (21.07, from the
# npm package 7zip-bin 5.2.0) is a peer only: installed into the work folder, never shipped. Wine's
# start (measured first) is taken off every Wine figure. Not part of scripts/test.
#
#   bench/wine/kinds.sh [work folder]              (default: build/bench-kinds; the inputs are shared
#                                                   with bench/zip/kinds.sh and bench/lzh/kinds.sh)
#   BENCH_KINDS="small elf" bench/wine/kinds.sh     (only these kinds)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=${1:-$root/build/bench-kinds}
cpus=${BENCH_CPUS:-12-13}
threads=$(taskset -c "$cpus" nproc)
cores=$threads
kinds=${BENCH_KINDS:-small windows compressed elf source large}
rounds=${BENCH_ROUNDS:-1}
x86=${BENCH_X86_BUILD:-$root/build/bench-wine-x86}
. "$root/bench/lib.sh"
. "$root/scripts/wine-env"
export BENCH_CPUS=$cpus

# ---- builds, and the peer ----
cmake -S "$root" -B "$x86" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$x86" -j3 --target tev_dll zip32j zip32 sevenzip32 unlha32 dll_host_tool >/dev/null
bin=$x86/bin
host=$x86/tests/host/dll_host_tool.exe
floor=$x86/file_floor.exe
i686-w64-mingw32-g++-posix -O2 -municode -static -o "$floor" "$root/bench/wine/file_floor.cpp"
mkdir -p "$work/peer"
if [ ! -f "$work/peer/node_modules/7zip-bin/win/ia32/7za.exe" ]; then
  (cd "$work/peer" && npm install --no-audit --no-fund 7zip-bin@5.2.0 >/dev/null)
fi
za=$work/peer/node_modules/7zip-bin/win/ia32/7za.exe
export host bin cores

for kind in $kinds; do bench_kind "$kind" "$work/$kind"; done

results=$work/wine-results.txt
: > "$results"
W() { echo "Z:$(echo "$1" | tr / '\\')"; }  # a Linux path as Windows programs see it
dll=$root/bench/wine/dll_call.sh  # (measure runs programs, not shell functions)
pin="taskset -c $cpus"
tebroku_display
# The prefix's server runs on the same cores as the jobs, as on a machine of that many cores: a
# server on other, idle cores answers each request later (a wake-up on another core), which made
# Wine's read floor of 4,891 small files 1.05 s instead of 0.36 s.
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -w </dev/null >/dev/null 2>&1 || true
taskset -c "$cpus" wineserver -p </dev/null >/dev/null 2>&1
tebroku_wine_services
trap 'tebroku_stop_display' EXIT

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); cores $cpus; $($pin wine "$floor" cores | tr -d '\r') under Wine" |
  tee -a "$results"
bench_header
for i in 1 2 3; do
  measure "wine start" - -- "$dll" TevGetVersion TEV.DLL 100 ""
  measure "7za start" - -- $pin wine "$za" i
  measure "floor start" - -- $pin wine "$floor" cores
done

for round in $(seq "$rounds"); do
  for kind in $kinds; do
    src=$work/$kind
    o=$work/out-wine-$kind
    mkdir -p "$o"
    x=$o/x
    measure "TEV.DLL a" "$kind" "$o/w.tev" "$dll" Tevmain TEV.DLL 1 "a \"$(W "$o/w.tev")\" \"$(W "$src")\\\" *.*"
    measure "7za a -t7z -mx=5" "$kind" "$o/p.7z" sh -c "cd '$src' && taskset -c $cpus wine '$za' a -bd -bso0 -t7z -mx=5 -mmt=$threads '$(W "$o/p.7z")' ."
    measure "ZIP32J -r -9" "$kind" "$o/w.zip" "$dll" Zip ZIP32J.DLL 0 "-r -9 \"$(W "$o/w.zip")\" \"$(W "$src")\\\" *.*"
    measure "7za a -tzip -mx=9" "$kind" "$o/p.zip" sh -c "cd '$src' && taskset -c $cpus wine '$za' a -bd -bso0 -tzip -mx=9 -mmt=$threads '$(W "$o/p.zip")' ."
    measure "UNLHA32 a -jm2" "$kind" "$o/w.lzh" "$dll" Unlha UNLHA32.DLL 0 "a -d1 -y1 -h2 -jm2 \"$(W "$o/w.lzh")\" \"$(W "$src")\\\" *.*"
    measure "floor read" "$kind" -- $pin wine "$floor" read "$(W "$src")"
    clean=$x
    measure "TEV.DLL x" "$kind" -- "$dll" Tevmain TEV.DLL 1 "x \"$(W "$o/w.tev")\" \"$(W "$x")\\\" *.*"
    diff -rq "$src" "$x" >/dev/null || echo "NOTE: TEV.DLL's extraction differs from $kind" | tee -a "$results"
    measure "7za x (7z)" "$kind" -- $pin wine "$za" x -bd -bso0 -y "-o$(W "$x")" "$(W "$o/p.7z")"
    measure "7-ZIP32 x (zip)" "$kind" -- "$dll" SevenZip 7-ZIP32.DLL 0 "x \"$(W "$o/w.zip")\" \"-o$(W "$x")\" *.*"
    diff -rq "$src" "$x" >/dev/null || echo "NOTE: 7-ZIP32.DLL's extraction differs from $kind" | tee -a "$results"
    measure "7za x (zip)" "$kind" -- $pin wine "$za" x -bd -bso0 -y "-o$(W "$x")" "$(W "$o/w.zip")"
    measure "UNLHA32 e" "$kind" -- "$dll" Unlha UNLHA32.DLL 0 "e -x1 -d1 -u3 -jyc \"$(W "$o/w.lzh")\" \"$(W "$x")\\\" *.*"
    diff -rq "$src" "$x" >/dev/null || echo "NOTE: UNLHA32.DLL's extraction differs from $kind" | tee -a "$results"
    measure "floor create" "$kind" -- $pin wine "$floor" create "$(W "$src")" "$(W "$x")" "$threads"
    clean=""
    rm -rf "$x"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results"

python3 - "$results" "$kinds" <<'EOF'
import sys
t, b = {}, {}
for line in open(sys.argv[1]):
    if line.startswith(("NOTE", "load")):
        continue
    label, rest = line[:26].strip(), line[26:].split()
    if len(rest) < 4:
        continue
    key = (label, rest[0])
    sec = float(rest[1])
    t[key] = min(t.get(key, sec), sec)
    if rest[2] != "-":
        b[key] = int(rest[2])
ws = min(v for (l, _), v in t.items() if l == "wine start")
zs = min(v for (l, _), v in t.items() if l == "7za start")
fs = min(v for (l, _), v in t.items() if l == "floor start")
def sec(label, kind):
    v = t.get((label, kind))
    start = zs if label.startswith("7za") else fs if label.startswith("floor") else ws
    return None if v is None else max(v - start, 0.01)
def ratio(a, c):
    return f"{a / c:.3f}" if a is not None and c else "-"
print(f"\nWine's start taken off: {ws:.2f} s (the host and a DLL), {zs:.2f} s (7za.exe), {fs:.2f} s (file_floor.exe)")
print("\nours / 7za.exe, both x86 under Wine (size, time):")
print(f"{'kind':<11} {'TEV/7z size':>12} {'time':>7} {'TEV x/7za x':>12} {'ZIP/7za size':>13} {'time':>7} "
      f"{'7-ZIP32 x/7za x':>16}")
for k in sys.argv[2].split():
    if ("TEV.DLL a", k) not in t:
        continue
    print(f"{k:<11} {ratio(b.get(('TEV.DLL a', k)), b.get(('7za a -t7z -mx=5', k))):>12} "
          f"{ratio(sec('TEV.DLL a', k), sec('7za a -t7z -mx=5', k)):>7} {ratio(sec('TEV.DLL x', k), sec('7za x (7z)', k)):>12} "
          f"{ratio(b.get(('ZIP32J -r -9', k)), b.get(('7za a -tzip -mx=9', k))):>13} "
          f"{ratio(sec('ZIP32J -r -9', k), sec('7za a -tzip -mx=9', k)):>7} "
          f"{ratio(sec('7-ZIP32 x (zip)', k), sec('7za x (zip)', k)):>16}")
print("\nours / Wine's floor (writers: the read floor, one thread; extractors: the create floor):")
print(f"{'kind':<11} {'read s':>7} {'create s':>9} {'ZIP32J a':>9} {'UNLHA32 a':>10} {'TEV.DLL x':>10} {'7-ZIP32 x':>10} {'UNLHA32 e':>10}")
for k in sys.argv[2].split():
    r, c = sec("floor read", k), sec("floor create", k)
    if r is None or c is None:
        continue
    print(f"{k:<11} {r:>7.2f} {c:>9.2f} {ratio(sec('ZIP32J -r -9', k), r):>9} {ratio(sec('UNLHA32 a -jm2', k), r):>10} "
          f"{ratio(sec('TEV.DLL x', k), c):>10} {ratio(sec('7-ZIP32 x (zip)', k), c):>10} {ratio(sec('UNLHA32 e', k), c):>10}")
EOF
echo "figures in $results"
