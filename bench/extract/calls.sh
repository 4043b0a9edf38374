#!/usr/bin/env bash
# The Win32 file calls one extracted file costs in TEV.DLL, UNLHA32.DLL and 7-ZIP32.DLL (x86, under
# Wine, with the tool's command strings): 200 small files in 4 folders are packed by the DLLs
# themselves, extracted once into an existing folder with a relay trace, and the calls into KERNEL32
# that touch files (create, write, close, attributes, times, rename, delete, folders, listings) are
# counted. Prints the calls per file and each function's count. Not part of scripts/test.
#
#   bench/extract/calls.sh [x86 build folder] [work folder]   (default: build/win32, build/bench-extract-calls)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build/win32}" && pwd)
work=${2:-$root/build/bench-extract-calls}
. "$root/bench/lib.sh"
. "$root/scripts/wine-env"
tebroku_display
trap tebroku_stop_display EXIT
tebroku_wine_services
bin=$build/bin
host=$build/tests/host/dll_host.exe
[ -f "$host" ] || cmake --build "$build" --target dll_host >/dev/null

rm -rf "$work"; mkdir -p "$work"; cd "$work"
bench_call_tree src 200
W() { winepath -w "$1"; }
call() { wine "$host" "$(W "$bin/$1")" "$2" "$3" >/dev/null 2>&1 || true; }
call TEV.DLL Tevmain "a \"$(W "$PWD/a.tev")\" \"$(W "$PWD")\\\" \"src\""
call UNLHA32.DLL Unlha "a -d1 \"$(W "$PWD/a.lzh")\" \"$(W "$PWD")\\\" \"src\""
call ZIP32J.DLL Zip "-r -9 \"$(W "$PWD/a.zip")\" \"$(W "$PWD")\\\" \"src\""

calls='CreateFileW|WriteFile|CloseHandle|SetFileTime|SetFileAttributesW|GetFileAttributesW|GetFileAttributesExW|MoveFileExW|DeleteFileW|CreateDirectoryW|RemoveDirectoryW|GetFileType|FlushFileBuffers|SetFileInformationByHandle|FindFirstFileExW|FindNextFileW|FindClose|GetFullPathNameW|GetLongPathNameW|GetFileSizeEx|GetFileInformationByHandle|SetFilePointerEx|SetFilePointer'
for fmt in tev lzh zip; do
  out=$PWD/out-$fmt; mkdir -p "$out"
  case $fmt in
    tev) dll=TEV.DLL entry=Tevmain cmd="x \"$(W "$PWD/a.tev")\" \"$(W "$out")\\\" *.*" ;;
    lzh) dll=UNLHA32.DLL entry=Unlha cmd="e -x1 -d1 -u3 -jyc \"$(W "$PWD/a.lzh")\" \"$(W "$out")\\\" *.*" ;;
    zip) dll=7-ZIP32.DLL entry=SevenZip cmd="x \"$(W "$PWD/a.zip")\" \"-o$(W "$out")\" *.*" ;;
  esac
  WINEDEBUG=trace+relay wine "$host" "$(W "$bin/$dll")" $entry "$cmd" >/dev/null 2>relay-$fmt.txt || true
  files=$(find "$out" -type f | wc -l)
  grep -oE "Call KERNEL32\.($calls)\(" relay-$fmt.txt | sed 's/Call KERNEL32\.//; s/(//' | sort | uniq -c | sort -rn >calls-$fmt.txt
  total=$(awk '{s += $1} END {print s + 0}' calls-$fmt.txt)
  printf '%-12s %4d files %6d file calls %6.2f per file: %s\n' "$dll" "$files" "$total" \
    "$(awk -v t="$total" -v n="$files" 'BEGIN {print n ? t / n : 0}')" "$(awk '{printf "%s %s, ", $2, $1}' calls-$fmt.txt)"
done
