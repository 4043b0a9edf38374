#!/usr/bin/env bash
# What users get: each x86 DLL under Wine with the command strings the tool sends, beside our native
# engine (the bench front ends, Release) and the native peers, in one run on the same cores, on
#   mixed   a folder built from what is on the machine by a fixed recipe (headers, documents, fonts,
#           icons, program binaries; every part a byte budget filled in name order, links left out),
#   small   10,000 small files (the first 10,000 of /usr/include and /usr/share of at most 8 KiB with
#           ASCII names, in name order: headers, then documents, icons, locale files),
#   ones    6,000 one-byte files in 60 folders.
# Prints one figure line per run, then the table of ratios and the targets. Not part of scripts/test.
#
#   bench/wine/bench.sh [work folder]      (default: build/bench-wine)
#   BENCH_CORES=6     the cores every run is given (taskset; the native engines also get --threads)
#   BENCH_FIRST_CORE=0  the first of them (so that two runs on one machine can keep to their own cores)
#   BENCH_SCALE=1     the mixed folder's size: 1 gives about 160 MB, 2 about 320 MB
#   BENCH_ONLY="mixed small ones"   the inputs to run
#
# Every Wine figure has the start of a Wine process taken off (measured first: dll_host loading the
# DLL and asking its version), since the tool's process is already running when it calls a DLL.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=${1:-$root/build/bench-wine}
cores=${BENCH_CORES:-6}
first=${BENCH_FIRST_CORE:-0}
scale=${BENCH_SCALE:-1}
only=${BENCH_ONLY:-mixed small ones}
native=$root/build/bench-wine-release
x86=$root/build/bench-wine-x86
. "$root/bench/lib.sh"
. "$root/scripts/wine-env"

last=$(( $(nproc) - 1 )); [ "$cores" -gt $((last + 1)) ] && cores=$((last + 1))
[ $((first + cores - 1)) -gt "$last" ] && first=$((last + 1 - cores))
cpus="$first-$((first + cores - 1))"
export BENCH_CPUS=$cpus
pin() { taskset -c "$cpus" "$@"; }

# ---- builds: the native front ends and the x86 DLLs with the host program ----
for t in tebroku_tev_bench tebroku_zip_bench lzh_cli; do bench_build "$native" "$t"; done
cmake -S "$root" -B "$x86" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$x86" -j"$cores" --target tev_dll zip32j zip32 sevenzip32 unlha32 dll_host_tool >/dev/null
tev=$native/bench/tev/tebroku_tev_bench
ourzip=$native/bench/zip/tebroku_zip_bench
lzh=$native/bench/lzh/lzh_cli
bin=$x86/bin
# The host linked as tebroku.exe is (large-address-aware), so TEV gets the threads it gets in the tool.
host=$x86/tests/host/dll_host_tool.exe
floor=$x86/file_floor.exe
i686-w64-mingw32-g++-posix -O2 -municode -static -o "$floor" "$root/bench/wine/file_floor.cpp"

# ---- inputs ----
mkdir -p "$work"
if [ ! -f "$work/mixed.done" ] || [ ! -f "$work/mixed.twins" ]; then
  bench_mixed_folder "$work/mixed" "$scale"
  touch "$work/mixed.done" "$work/mixed.twins"
fi
if [ ! -f "$work/small.done" ]; then
  rm -rf "$work/small" && mkdir -p "$work/small"
  (cd / && find usr/include usr/share -type f -size -9k 2>/dev/null | LC_ALL=C grep -v '[^ -~]' | LC_ALL=C sort |
     awk '!seen[tolower($0)]++' |
     head -n 10000 | tr '\n' '\0' | xargs -0 cp --parents -t "$work/small") || true  # head ends the pipe early
  touch "$work/small.done"
fi
if [ ! -f "$work/ones.done" ]; then
  rm -rf "$work/ones"
  for d in $(seq 0 59); do
    mkdir -p "$work/ones/d$d"
    for f in $(seq 0 99); do printf x > "$work/ones/d$d/f$f.txt"; done
  done
  touch "$work/ones.done"
fi

# ---- one run ----
results=$work/results.txt
: > "$results"
win() { echo "Z:$(echo "$1" | tr / '\\')"; }  # a Linux path as the DLLs see it
dll() { "$root/bench/wine/dll_call.sh" "$@"; }
# run LABEL INPUT OUTPUT-or-- COMMAND...: wall seconds and peak KiB of one run (OUTPUT removed first);
# the figure line goes to the screen and to $results.
run() {
  local label=$1 input=$2 out=$3 log; shift 3
  log=$(mktemp)
  if [ "$out" != "--" ]; then rm -rf "$out"; fi
  sync
  case $1 in
    dll) shift; set -- "$root/bench/wine/dll_call.sh" "$@" ;;
    pin) shift; set -- taskset -c "$cpus" "$@" ;;
  esac
  local size=-
  if ! /usr/bin/time -f '%e %M' -o "$log" "$@" >/dev/null 2>"$log.err"; then
    echo "NOTE: $label on $input failed: $(tail -2 "$log.err" | tr '\n' ' ')" | tee -a "$results" >&2
    size=FAILED  # left out of the ratios
  elif [ "$out" != "--" ] && [ -e "$out" ]; then
    size=$(du -sb "$out" | cut -f1)
  fi
  read -r wall peak < <(tail -1 "$log")
  printf '%-26s %-6s %8.2f %12s %9s\n' "$label" "$input" "$wall" "$size" "$peak" | tee -a "$results"
  rm -f "$log" "$log.err"
}
export host bin cores

tebroku_display
tebroku_wine_services
trap 'tebroku_stop_display' EXIT

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $cores of $(nproc) cores per run" | tee -a "$results"
printf '%-26s %-6s %8s %12s %9s\n' run input seconds bytes peak_kb
for i in 1 2 3; do run "wine start" - -- dll TevGetVersion TEV.DLL 100 ""; done

for input in $only; do
  src=$work/$input
  o=$work/out-$input
  rm -rf "$o" && mkdir -p "$o"
  W() { win "$1"; }
  # compression
  run "tev a native" "$input" "$o/n.tev" pin "$tev" --threads "$cores" a "$o/n.tev" "$src"
  run "tev a wine" "$input" "$o/w.tev" dll Tevmain TEV.DLL 1 "a \"$(W "$o/w.tev")\" \"$(W "$src")\\\" *.*"
  run "7zz a -mx=5" "$input" "$o/p.7z" sh -c "cd '$src' && taskset -c $cpus 7zz a -t7z -mx=5 -mmt=$cores '$o/p.7z' ."
  run "zip -9 native" "$input" "$o/n.zip" pin "$ourzip" zip --threads "$cores" "-r -9 \"$o/n.zip\" \"$src/\" *.*"
  run "zip -9 wine" "$input" "$o/w.zip" dll Zip ZIP32J.DLL 0 "-r -9 \"$(W "$o/w.zip")\" \"$(W "$src")\\\" *.*"
  run "zip -r -9 (Info-ZIP)" "$input" "$o/p.zip" sh -c "cd '$src' && zip -q -r -9 '$o/p.zip' ."
  run "lzh lh7 native" "$input" "$o/n.lzh" pin "$lzh" -t "$cores" a -d1 -y1 -h2 -jm2 "$o/n.lzh" "$src/" '*.*'
  run "lzh lh7 wine" "$input" "$o/w.lzh" dll Unlha UNLHA32.DLL 0 "a -d1 -y1 -h2 -jm2 \"$(W "$o/w.lzh")\" \"$(W "$src")\\\" *.*"
  run "jlha -lh7-" "$input" "$o/p.lzh" sh -c "cd '$src' && jlha aqo7 '$o/p.lzh' ."
  # what any Win32 program pays under Wine for this tree's files
  run "floor read wine" "$input" -- pin wine "$floor" read "$(W "$src")"
  run "floor write wine" "$input" "$o/xf" pin wine "$floor" write "$(W "$src")" "$(W "$o/xf")"
  rm -rf "$o/xf"
  run "floor create wine" "$input" "$o/xf" pin wine "$floor" create "$(W "$src")" "$(W "$o/xf")" "$cores"
  rm -rf "$o/xf"
  # extraction, of the archives the DLLs wrote
  run "tev x native" "$input" "$o/xn" pin "$tev" --threads "$cores" x "$o/w.tev" "$o/xn"
  run "tev x wine" "$input" "$o/xw" dll Tevmain TEV.DLL 1 "x \"$(W "$o/w.tev")\" \"$(W "$o/xw")\\\" *.*"
  run "7zz x (of the 7z)" "$input" "$o/xp" pin 7zz x -y "-o$o/xp" "$o/p.7z"
  diff -rq "$src" "$o/xw" >/dev/null || echo "NOTE: TEV.DLL's extraction differs from $input" | tee -a "$results"
  run "zip x native" "$input" "$o/xn" pin "$ourzip" x --threads "$cores" "$o/w.zip" "$o/xn"
  run "zip x wine (7-ZIP32)" "$input" "$o/xw" dll SevenZip 7-ZIP32.DLL 0 "x \"$(W "$o/w.zip")\" \"-o$(W "$o/xw")\" *.*"
  run "unzip" "$input" "$o/xp" pin unzip -q "$o/w.zip" -d "$o/xp"
  diff -rq "$src" "$o/xw" >/dev/null || echo "NOTE: 7-ZIP32.DLL's extraction differs from $input" | tee -a "$results"
  run "lzh x native" "$input" "$o/xn" pin "$lzh" -t "$cores" e -x1 -d1 -u3 -jyc "$o/w.lzh" "$o/xn/" '*.*'
  run "lzh x wine" "$input" "$o/xw" dll Unlha UNLHA32.DLL 0 "e -x1 -d1 -u3 -jyc \"$(W "$o/w.lzh")\" \"$(W "$o/xw")\\\" *.*"
  mkdir -p "$o/xp"
  run "lhasa x" "$input" -- sh -c "cd '$o/xp' && taskset -c $cpus lhasa xq '$o/w.lzh'"
  diff -rq "$src" "$o/xw" >/dev/null || echo "NOTE: UNLHA32.DLL's extraction differs from $input" | tee -a "$results"
  rm -rf "$o/xn" "$o/xw" "$o/xp"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results"

python3 - "$results" <<'EOF'
import sys
rows = {}
start = []
for line in open(sys.argv[1]):
    p = line.split()
    if len(p) < 5 or line.startswith(("NOTE", "load")):
        continue
    label, inp, sec, size = " ".join(p[:-4]), p[-4], float(p[-3]), p[-2]
    if size == "FAILED":
        continue
    if label == "wine start":
        start.append(sec)
        continue
    rows[(label, inp)] = (sec, size)
ws = min(start) if start else 0.0
print(f"\nWine start-up taken off every Wine figure: {ws:.2f} s")
work = [("TEV compress", "tev a", "7zz a -mx=5", 2), ("ZIP compress -9", "zip -9", "zip -r -9 (Info-ZIP)", 2),
        ("LZH compress -lh7-", "lzh lh7", "jlha -lh7-", 2), ("TEV extract", "tev x", "7zz x (of the 7z)", 4),
        ("ZIP extract (7-ZIP32)", "zip x", "unzip", 4), ("LZH extract", "lzh x", "lhasa x", 4)]
fails = []
for inp in sorted({i for _, i in rows}, key=["mixed", "small", "ones"].index):
    print(f"\n{inp}:")
    print(f"  {'work':<22} {'native':>9} {'x86 DLL, Wine':>14} {'Wine/native':>12} {'target':>7}   peer")
    for name, base, peer, limit in work:
        n, w, p = rows.get((base + " native", inp)), None, rows.get((peer, inp))
        for k in (base + " wine", base + " wine (7-ZIP32)"):
            w = w or rows.get((k, inp))
        if not n or not w:
            continue
        wsec = max(w[0] - ws, 0.01)
        ratio = wsec / max(n[0], 0.01)
        ok = "ok" if ratio <= limit else "MISSED"
        if inp != "ones" and ratio > limit:
            fails.append(f"{name} on {inp}: {ratio:.2f}x > {limit}x")
        size = f", {int(n[1]) / 1e6:.2f} MB" if n[1] != "-" and "compress" in name else ""
        psz = f", {int(p[1]) / 1e6:.2f} MB" if p and p[1] != "-" and "compress" in name else ""
        peer_text = f"{peer} {p[0]:.2f}s{psz}" if p else ""
        print(f"  {name:<22} {n[0]:>8.2f}s{size} {wsec:>13.2f}s {ratio:>11.2f}x {('<=' + str(limit) + 'x ' + ok):>9}   {peer_text}")
    fr, fw, fc = (rows.get((f"floor {k} wine", inp)) for k in ("read", "write", "create"))
    if fr and fw and fc:
        # The copy reads every source as well: it is no floor for an extraction, the create is.
        print(f"  Wine's floor for these files: {max(fr[0] - ws, 0):.2f}s to read them (the writers' floor), "
              f"{max(fc[0] - ws, 0):.2f}s to create them from memory on {cores} threads (the extractors'), "
              f"{max(fw[0] - ws, 0):.2f}s to copy them (read and create, one thread)")
    t, z = rows.get(("tev a wine", inp)), rows.get(("zip -9 wine", inp))
    if t and z:
        r = (t[0] - ws) / max(z[0] - ws, 0.01)
        if inp == "ones":  # the target is set on one-byte files, where only the walk and the file calls count
            print(f"  TEV a / ZIP -r -9, both x86 DLLs under Wine: {r:.2f}x (target <= 2x: {'ok' if r <= 2 else 'MISSED'})")
            if r > 2:
                fails.append(f"TEV a / ZIP under Wine on {inp}: {r:.2f}x")
        else:
            print(f"  TEV a / ZIP -r -9, both x86 DLLs under Wine: {r:.2f}x")
print("\ntargets missed: " + ("; ".join(fails) if fails else "none"))
EOF
