#!/usr/bin/env bash
# What `-u` costs per kept entry: ZIP32J.DLL (x86, under Wine, called by tests/host's dll_host with the
# command the tool sends) adds one file to an archive of 40,000 small stored entries and to an archive
# of the same bytes in 40 entries. Prints both wall times and their ratio (the target: at most 3).
# The archives are made by Info-ZIP (zip -0), so the kept records are another program's. LZH `u`
# (UNLHA32.DLL) and TEV `a` (TEV.DLL) are measured the same way on archives made by our own DLLs.
# Not part of scripts/test.
#
#   bench/zip/update.sh [work folder]     (default: build/bench-zip-update)
#   BENCH_BIN=build/win32 bench/zip/update.sh   (the build whose bin/ and tests/host/ are used)
#   BENCH_REPEAT=3 bench/zip/update.sh    (each figure the best of 3 runs)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=${1:-$root/build/bench-zip-update}
bin=${BENCH_BIN:-$root/build/win32}
repeat=${BENCH_REPEAT:-1}
. "$root/scripts/wine-env"
tebroku_wine_services >/dev/null 2>&1 || true

if [ ! -f "$bin/tests/host/dll_host.exe" ]; then
  cmake -S "$root" -B "$bin" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" >/dev/null
  cmake --build "$bin" -j4 --target dll_host zip32j zip32 unlha32 tev_dll >/dev/null
fi
prog=$work/prog
mkdir -p "$prog"
cp "$bin/tests/host/dll_host.exe" "$prog/"
for d in ZIP32J.DLL ZIP32.DLL UNLHA32.DLL TEV.DLL; do cp "$bin/bin/$d" "$prog/"; done
win() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

# many/: 40,000 files of 1,000 bytes in 40 folders; few/: the same 40,000,000 bytes in 40 files.
if [ ! -f "$work/inputs.done" ]; then
  rm -rf "$work/many" "$work/few" && mkdir -p "$work/many" "$work/few" "$work/add"
  python3 - "$work" <<'EOF'
import os, random, sys
w = sys.argv[1]
rng = random.Random(1)
for d in range(40):
    os.makedirs(f"{w}/many/d{d:02}", exist_ok=True)
    chunks = []
    for f in range(1000):
        b = rng.randbytes(1000)
        chunks.append(b)
        open(f"{w}/many/d{d:02}/f{f:04}.bin", "wb").write(b)
    open(f"{w}/few/big{d:02}.bin", "wb").write(b"".join(chunks))
open(f"{w}/add/new.txt", "w").write("the one file added\n" * 50)
EOF
  (cd "$work/many" && zip -q -0 -r "$work/many.zip" .)
  (cd "$work/few" && zip -q -0 -r "$work/few.zip" .)
  touch "$work/inputs.done"
fi

# seconds CMD...: wall time of one run, in seconds.
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
# best: the best of $repeat runs of "copy the archive afresh, then add the file" (only the add timed).
best() {
  local fresh=$1 copy=$2 dll=$3 entry=$4 cmd=$5 want=${6:-0} b="" t r
  for ((r = 0; r < repeat; r++)); do
    cp "$fresh" "$copy"
    t=$(seconds bash -c 'cd "$0" && wine ./dll_host.exe "$1" "$2" "$3" | tr -d "\r" | grep -q "^result $4$"' \
      "$prog" "$(win "$prog/$dll")" "$entry" "$cmd" "$want") || { echo "FAIL: $dll $cmd" >&2; exit 1; }
    if [ -z "$b" ] || (($(echo "$t < $b" | bc -l))); then b=$t; fi
  done
  printf '%.3f' "$b"
}

add=$(win "$work/add")'\'
zip_many=$(best "$work/many.zip" "$work/u-many.zip" ZIP32J.DLL Zip "-u -0 \"$(win "$work/u-many.zip")\" \"$add\" \"new.txt\"")
zip_few=$(best "$work/few.zip" "$work/u-few.zip" ZIP32J.DLL Zip "-u -0 \"$(win "$work/u-few.zip")\" \"$add\" \"new.txt\"")
unzip -tq "$work/u-many.zip" >/dev/null || { echo "FAIL: unzip -t on the updated archive" >&2; exit 1; }

# LZH: the same inputs packed once by UNLHA32.DLL itself.
if [ ! -f "$work/many.lzh" ]; then
  (cd "$prog" && wine ./dll_host.exe "$(win "$prog/UNLHA32.DLL")" Unlha \
    "a -d1 \"$(win "$work/many.lzh")\" \"$(win "$work/many")\\\" *.*" >/dev/null)
  (cd "$prog" && wine ./dll_host.exe "$(win "$prog/UNLHA32.DLL")" Unlha \
    "a -d1 \"$(win "$work/few.lzh")\" \"$(win "$work/few")\\\" *.*" >/dev/null)
fi
lzh_many=$(best "$work/many.lzh" "$work/u-many.lzh" UNLHA32.DLL Unlha "u \"$(win "$work/u-many.lzh")\" \"$add\" \"new.txt\"")
lzh_few=$(best "$work/few.lzh" "$work/u-few.lzh" UNLHA32.DLL Unlha "u \"$(win "$work/u-few.lzh")\" \"$add\" \"new.txt\"")

# TEV: the same, packed by TEV.DLL (random bytes: stored blocks); Tevmain returns 1 on success.
if [ ! -f "$work/many.tev" ]; then
  for set in many few; do
    (cd "$prog" && wine ./dll_host.exe "$(win "$prog/TEV.DLL")" Tevmain \
      "a \"$(win "$work/$set.tev")\" \"$(win "$work/$set")\\\" *.*" >/dev/null)
  done
fi
tev_many=$(best "$work/many.tev" "$work/u-many.tev" TEV.DLL Tevmain "a \"$(win "$work/u-many.tev")\" \"$add\" \"new.txt\"" 1)
tev_few=$(best "$work/few.tev" "$work/u-few.tev" TEV.DLL Tevmain "a \"$(win "$work/u-few.tev")\" \"$add\" \"new.txt\"" 1)

printf '%-34s %9s %9s %7s\n' "add one file to" "40,000" "40" "ratio"
printf '%-34s %9s %9s %7.2f\n' "ZIP32J.DLL -u (Info-ZIP archive)" "$zip_many" "$zip_few" "$(echo "$zip_many / $zip_few" | bc -l)"
printf '%-34s %9s %9s %7.2f\n' "UNLHA32.DLL u" "$lzh_many" "$lzh_few" "$(echo "$lzh_many / $lzh_few" | bc -l)"
printf '%-34s %9s %9s %7.2f\n' "TEV.DLL a" "$tev_many" "$tev_few" "$(echo "$tev_many / $tev_few" | bc -l)"
