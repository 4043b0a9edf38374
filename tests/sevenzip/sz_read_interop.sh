#!/usr/bin/env bash
# 7z archives made by 7zz (its defaults with BCJ on code, -mx=0, -mx=9 with BCJ2, -ms=off, LZMA,
# Deflate, Delta, AES with and without encrypted names) and xz files made by xz (each check, several
# blocks, concatenated streams, the x86 and Delta filters), extracted by our reader to exactly what
# they were made from, times to the second; PPMd, BZip2 and ARM refused with nothing written; a
# wrong password and a cancelled question leave no file.
#   sz_read_interop.sh <sz_read_cli> [<program folder with 7-ZIP32.DLL>]
# With a program folder the extraction goes through 7-ZIP32.DLL's SevenZip entry under Wine.
set -euo pipefail
cli=$1
bindir=${2:-}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
sevenzip=$(command -v 7zz || true)
[ -n "$sevenzip" ] || { echo "skipped: 7zz missing"; exit 0; }
command -v xz >/dev/null || { echo "skipped: xz missing"; exit 0; }

. "$root/tests/common/interop_env.sh"
interop_begin

# The tree: text, incompressible data, machine code (the filters' input), an empty file, empty
# folders, Japanese names, blanks, a read-only file.
src=$work/src
mkdir -p "$src/sub/深い フォルダ" "$src/空のフォルダ/その下も空"
for i in $(seq 1 3000); do echo "line $i of a text that compresses well"; done >"$src/readme.txt"
head -c 300000 /dev/urandom >"$src/sub/random.bin"
cp "$cli" "$src/sub/program.bin"
: >"$src/empty.txt"
printf '日本語の内容\r\n' >"$src/sub/深い フォルダ/表計算 ソフト.txt"
cp "$src/readme.txt" "$src/sub/深い フォルダ/copy of readme.txt"
touch -d '2021-03-04 05:06:08' "$src/readme.txt"
touch -d '2019-11-12 13:14:15' "$src/sub/深い フォルダ" "$src/空のフォルダ"

arc=$work/archives
mkdir -p "$arc"
make7z() {  # name switches...
  local name=$1
  shift
  (cd "$src" && "$sevenzip" a -bd "$@" "$arc/$name" . >/dev/null)
}
make7z default.7z
make7z store.7z -mx=0
make7z ultra.7z -mx=9
make7z nonsolid.7z -ms=off
make7z lzma.7z -m0=LZMA
make7z deflate.7z -m0=Deflate
make7z delta.7z -m0=Delta:4 -m1=LZMA2
make7z aes.7z -p'Secret 1 日本'
make7z aes-names.7z -mhe=on -p'Secret 1 日本'
make7z ppmd.7z -m0=PPMd
make7z bzip2.7z -m0=BZip2
"$sevenzip" l -slt "$arc/ultra.7z" | grep -q BCJ2 || { echo "FAIL: -mx=9 did not use BCJ2"; exit 1; }
"$sevenzip" l -slt "$arc/default.7z" | grep -q 'Method = .*BCJ' || { echo "FAIL: the default did not use BCJ"; exit 1; }

one=$work/one  # the source of the xz files: one file
mkdir -p "$one"
{ cat "$src/readme.txt"; head -c 3000000 /dev/urandom | base64; } >"$one/data.txt"
xz -c --check=crc32 "$one/data.txt" >"$arc/crc32.txt.xz"
xz -c --check=crc64 "$one/data.txt" >"$arc/crc64.txt.xz"
xz -c --check=sha256 "$one/data.txt" >"$arc/sha256.txt.xz"
xz -c -T4 --block-size=1MiB "$one/data.txt" >"$arc/blocks.txt.xz"
[ "$(xz -l --robot "$arc/blocks.txt.xz" | awk '$1 == "totals" { print $3 }')" -gt 2 ] || { echo "FAIL: -T4 gave one block"; exit 1; }
head -c 1000000 "$one/data.txt" | xz -c >"$arc/cat.txt.xz"
tail -c +1000001 "$one/data.txt" | xz -c --check=none >>"$arc/cat.txt.xz"
printf '\0\0\0\0' >>"$arc/cat.txt.xz"  # stream padding
xz -c --x86 --lzma2 "$one/data.txt" >"$arc/x86.txt.xz"
xz -c --delta=dist=2 --lzma2 "$one/data.txt" >"$arc/delta.txt.xz"
xz -c --arm --lzma2 "$one/data.txt" >"$arc/arm.txt.xz"

status=0
run() {  # archive output [password] -> sets rc
  local a=$1 out=$2 pw=${3:-}
  rc=0
  if [ -n "$bindir" ]; then
    local wa wo
    wa=$(winepath -w "$a" 2>/dev/null)
    wo=$(winepath -w "$out" 2>/dev/null)
    if [ -n "$pw" ]; then tebroku_wine "$cli" "$(winepath -w "$bindir")" "$wa" "$wo" "$pw" 2>"$work/err" || rc=$?; else
      tebroku_wine "$cli" "$(winepath -w "$bindir")" "$wa" "$wo" 2>"$work/err" || rc=$?; fi
  else
    if [ -n "$pw" ]; then "$cli" "$a" "$out" "$pw" 2>"$work/err" || rc=$?; else "$cli" "$a" "$out" 2>"$work/err" || rc=$?; fi
  fi
}
times_of() { (cd "$1" && find . -mindepth 1 -printf '%P %TY-%Tm-%Td %TH:%TM:%.2TS\n' | LC_ALL=C sort); }
check() {  # archive tree [password]
  local name=$1 tree=$2 pw=${3:-} out=$work/out-$1
  run "$arc/$name" "$out" "$pw"
  if [ $rc -ne 0 ]; then
    echo "FAIL $name: result $rc $(cat "$work/err")"
    status=1
  elif ! diff -r "$tree" "$out" >"$work/diff.txt" 2>&1; then
    echo "FAIL $name: tree differs"; head -20 "$work/diff.txt"
    status=1
  elif [ "$(times_of "$tree")" != "$(times_of "$out")" ]; then
    echo "FAIL $name: times differ"; diff <(times_of "$tree") <(times_of "$out") | head
    status=1
  else
    echo "ok   $name"
  fi
}
refused() {  # archive expected-low-byte what [password]: no file with data may be left (empty ones have none)
  local name=$1 want=$2 what=$3 pw=${4:-} out=$work/refused-$1
  run "$arc/$name" "$out" "$pw"
  if [ $((rc & 255)) -ne "$want" ] || [ -n "$(find "$out" -type f -size +0 2>/dev/null)" ]; then
    echo "FAIL $name ($what): result $rc, files: $(find "$out" -type f -size +0 2>/dev/null | head -3)"
    status=1
  else
    echo "ok   $name refused: $what"
  fi
}
for a in default store ultra nonsolid lzma deflate delta; do check $a.7z "$src"; done
check aes.7z "$src" 'Secret 1 日本'
check aes-names.7z "$src" 'Secret 1 日本'
# The xz files come out as their one file, named without ".xz", with the archive's time.
for a in crc32 crc64 sha256 blocks cat x86 delta; do
  mkdir -p "$work/xz-$a"
  cp "$one/data.txt" "$work/xz-$a/$a.txt"
  touch -r "$arc/$a.txt.xz" "$work/xz-$a/$a.txt"
  check $a.txt.xz "$work/xz-$a"
done
refused ppmd.7z 10 "PPMd: unsupported"
refused bzip2.7z 10 "BZip2: unsupported"
refused arm.txt.xz 10 "ARM: unsupported"
# A wrong password brings the question back, where the scripted user cancels.
refused aes.7z 13 "wrong password" nope
refused aes-names.7z 13 "wrong password for the names" nope
refused aes-names.7z 13 "password question cancelled"
if [ -z "$bindir" ]; then
  grep -q PPMD <("$cli" "$arc/ppmd.7z" "$work/note" 2>&1) || { echo "FAIL ppmd.7z: the method is not named"; status=1; }
fi
exit $status
