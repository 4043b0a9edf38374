#!/usr/bin/env bash
# A program of its own (dll_host.exe, 32-bit in the x86 build) loads each built archiver DLL from
# its program folder and calls the entries with the commands the tool sends: a folder with Japanese
# names, a space, an empty and a binary file is packed into TEV, ZIP and LZH, each archive is tested
# by other archivers where they read the format, and extracted again through our DLLs.
set -euo pipefail
src=${TEBROKU_SOURCE_DIR:?run through ctest}
build=${TEBROKU_BINARY_DIR:?run through ctest}
. "$src/scripts/wine-env"
mkdir -p "$build/host-work"
work=$(mktemp -d "$build/host-work/run.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
win() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

# The caller's program folder: the host and the DLLs beside it.
prog=$work/prog
mkdir -p "$prog"
cp "$build/tests/host/dll_host.exe" "$prog/"
for d in TEV.DLL ZIP32J.DLL ZIP32.DLL 7-ZIP32.DLL UNLHA32.DLL; do cp "$build/bin/$d" "$prog/"; done

# call DLL ENTRY [ARG]: the entry's result on stdout (the output text goes to $work/output.txt).
call() {
  local out
  out=$(cd "$prog" && tebroku_wine "$prog/dll_host.exe" "$(win "$prog/$1")" "$2" ${3+"$3"} | tr -d '\r') ||
    fail "dll_host $1 $2 could not call the entry"
  printf '%s\n' "$out" | tail -n +2 >"$work/output.txt"
  printf '%s\n' "$out" | sed -n '1s/^result //p'
}
expect() {  # expect WANT DLL ENTRY [ARG]
  local want=$1 got
  shift
  got=$(call "$@")
  [ "$got" = "$want" ] || fail "$1 $2 ${3-}: result $got, expected $want ($(cat "$work/output.txt"))"
}

data=$work/データ
mkdir -p "$data/サブ フォルダ"
printf 'てぶろ～く\r\n%.0s' $(seq 1 500) >"$data/メモ.txt"
head -c 300000 /dev/urandom >"$data/サブ フォルダ/写真 1.bin"
seq 1 20000 >"$data/サブ フォルダ/numbers.txt"
: >"$data/empty.txt"
out=$work/out
mkdir -p "$out"
W=$(win "$data") O=$(win "$out")

for d in ZIP32J.DLL:ZipGetVersion 7-ZIP32.DLL:SevenZipGetVersion UNLHA32.DLL:UnlhaGetVersion TEV.DLL:TevGetVersion; do
  v=$(call "${d%%:*}" "${d#*:}")
  [ "$v" -gt 0 ] || fail "$d: version $v"
done

# TEV: Tevmain returns non-zero on success.
expect 1 TEV.DLL Tevmain "a \"$O\\data.tev\" \"$W\\\" *.*"
expect 1 TEV.DLL TevCheckArchive "$O\\data.tev"
expect 0 TEV.DLL TevCheckArchive "$W\\メモ.txt"
expect 1 TEV.DLL Tevmain "x \"$O\\data.tev\" \"$O\\tev\\\" *.*"
diff -r "$data" "$out/tev" || fail "the TEV round trip changed the tree"

# ZIP: written by ZIP32J.DLL (with ZIP32.DLL), read by 7-ZIP32.DLL.
expect 0 ZIP32J.DLL Zip "-r -9 \"$O\\data.zip\" \"$W\\\" *.*"
unzip -tqq "$out/data.zip" >/dev/null || fail "unzip -t rejects the ZIP archive"
7z t "$out/data.zip" >/dev/null || fail "7z t rejects the ZIP archive"
expect 1 7-ZIP32.DLL SevenZipCheckArchive "$O\\data.zip"
expect 0 7-ZIP32.DLL SevenZip "x \"$O\\data.zip\" \"-o$O\\zip\" *.*"
diff -r "$data" "$out/zip" || fail "the ZIP round trip changed the tree"
expect 32775 7-ZIP32.DLL SevenZip "x \"$W\\メモ.txt\" \"-o$O\\not\" *.*"  # 0x8007: not an archive

# LZH: UNLHA32.DLL both ways.
expect 0 UNLHA32.DLL Unlha "a -d1 -y1 -h2 -jm2 \"$O\\data.lzh\" \"$W\\\" *.*"
lhasa t "$out/data.lzh" >/dev/null || fail "lhasa t rejects the LZH archive"
expect 1 UNLHA32.DLL UnlhaCheckArchive "$O\\data.lzh"
expect 0 UNLHA32.DLL UnlhaCheckArchive "$O\\data.zip"
expect 0 UNLHA32.DLL Unlha "e -x1 -d1 -u3 -jyc \"$O\\data.lzh\" \"$O\\lzh\\\" *.*"
diff -r "$data" "$out/lzh" || fail "the LZH round trip changed the tree"
echo "host: TEV, ZIP and LZH round trips through the DLLs"
