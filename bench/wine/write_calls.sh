#!/usr/bin/env bash
# The Win32 calls one source file costs ZIP32J.DLL (`-r -9`) and UNLHA32.DLL (`a -d1 -y1 -h2 -jm2`),
# x86 under Wine, beside what file_floor.exe's read pays for the same tree: 200 small files in 4
# folders are packed once with a relay trace, and every call our modules make into a system DLL is
# counted with the ntdll calls it makes in turn (the Nt* ones are where Wine goes to its server).
# Prints the calls per file and, per function, its count and its Nt* calls. Not part of scripts/test.
#
#   bench/wine/write_calls.sh [x86 build folder] [work folder]   (default: build/win32, build/bench-write-calls)
#   WRITE_CALLS_FILES=200   the number of files
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build/win32}" && pwd)
work=${2:-$root/build/bench-write-calls}
count=${WRITE_CALLS_FILES:-200}
. "$root/bench/lib.sh"
. "$root/scripts/wine-env"
tebroku_display
trap tebroku_stop_display EXIT
tebroku_wine_services
bin=$build/bin
host=$build/tests/host/dll_host.exe
[ -f "$host" ] || cmake --build "$build" --target dll_host >/dev/null
floor=$build/file_floor.exe
[ -f "$floor" ] || i686-w64-mingw32-g++-posix -O2 -municode -static -o "$floor" "$root/bench/wine/file_floor.cpp"

rm -rf "$work"; mkdir -p "$work"; cd "$work"
bench_call_tree src "$count"
W() { winepath -w "$1"; }

trace() {  # LABEL PROGRAM ARGS...: a relay trace of one run into relay-LABEL.txt
  local label=$1; shift
  WINEDEBUG=trace+relay wine "$@" >/dev/null 2>"relay-$label.txt" || true
}
trace zip "$host" "$(W "$bin/ZIP32J.DLL")" Zip "-r -9 \"$(W "$PWD/a.zip")\" \"$(W "$PWD/src")\\\" *.*"
trace lzh "$host" "$(W "$bin/UNLHA32.DLL")" Unlha "a -d1 -y1 -h2 -jm2 \"$(W "$PWD/a.lzh")\" \"$(W "$PWD/src")\\\" *.*"
trace floor "$floor" read "$(W "$PWD/src")"
[ -s a.zip ] && [ -s a.lzh ] || { echo "a DLL wrote no archive" >&2; exit 1; }

python3 - "$count" "$bin" "$floor" <<'EOF'
import collections, os, re, sys
files, bin_dir, floor = int(sys.argv[1]), sys.argv[2], sys.argv[3]
ours = {n.upper() for n in os.listdir(bin_dir) if n.upper().endswith(".DLL")} | {os.path.basename(floor).upper()}
call = re.compile(r"^([0-9a-f]{4}):Call ([\w.]+)\.(\w+)\(.*\) ret=([0-9a-f]{8})$")
ret = re.compile(r"^([0-9a-f]{4}):Ret  ([\w.]+)\.(\w+)\(\) .*ret=([0-9a-f]{8})$")
mod = re.compile(r'module=([0-9A-F]{8}) L"([^"]+)"')
for label in ("zip", "lzh", "floor"):
    bases = {}  # our modules: base address -> name (images of at most 16 MiB here)
    counts, nested = collections.Counter(), collections.Counter()
    open_call = {}  # thread -> (function, return address) of the system call our code is in
    for line in open(f"relay-{label}.txt", errors="replace"):
        m = mod.search(line)
        if m and os.path.basename(m.group(2).replace("\\", "/")).upper() in ours | {"FILE_FLOOR.EXE"}:
            bases[int(m.group(1), 16)] = m.group(2)
        m = call.match(line)
        if m:
            tid, dll, fn, r = m.group(1), m.group(2), m.group(3), int(m.group(4), 16)
            if tid in open_call:
                if dll == "ntdll" and fn.startswith("Nt"):
                    nested[open_call[tid][0]] += 1
                continue
            if dll.lower() in ("msvcrt", "ucrtbase"):  # in-process C library calls
                continue
            if any(b <= r < b + (16 << 20) for b in bases) or (label == "floor" and r < 0x01000000):
                key = f"{dll}.{fn}"
                counts[key] += 1
                open_call[tid] = (key, r)
            continue
        m = ret.match(line)
        if m and m.group(1) in open_call and open_call[m.group(1)] == (f"{m.group(2)}.{m.group(3)}", int(m.group(4), 16)):
            del open_call[m.group(1)]
    total, nt = sum(counts.values()), sum(nested.values())
    print(f"{label:<6} {files} files: {total / files:6.2f} calls and {nt / files:6.2f} Nt* calls per file")
    for key, n in counts.most_common():
        if n >= files // 10:
            print(f"   {n / files:6.2f}  {key:<40} Nt* {nested[key] / files:5.2f}")
EOF
