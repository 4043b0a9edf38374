#!/usr/bin/env bash
# Archives made by other tools (Info-ZIP zip with and without -P, 7-Zip deflate / ZipCrypto / AES-256 /
# UTF-8 names, Python's zipfile), extracted by our reader to exactly the tree they were made from.
#   zip_read_interop.sh <zip_read_cli> [<program folder with 7-ZIP32.DLL>]
# With a program folder the extraction goes through 7-ZIP32.DLL's SevenZip entry under Wine.
set -euo pipefail
cli=$1
bindir=${2:-}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
sevenzip=$(command -v 7zz || command -v 7z || true)
for tool in zip python3; do
  command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
[ -n "$sevenzip" ] || { echo "skipped: 7-Zip missing"; exit 0; }

. "$root/tests/common/interop_env.sh"
interop_begin

# The tree: text, incompressible data, an empty file, an empty folder, Japanese names, blanks.
src=$work/src
mkdir -p "$src/sub/深い フォルダ" "$src/空のフォルダ"
for i in $(seq 1 400); do echo "line $i of a text that deflates well"; done >"$src/readme.txt"
head -c 300000 /dev/urandom >"$src/sub/random.bin"
: >"$src/empty.txt"
printf '日本語の内容\r\n' >"$src/sub/深い フォルダ/表計算 ソフト.txt"
cp "$src/readme.txt" "$src/sub/深い フォルダ/copy of readme.txt"
touch -d '2021-03-04 05:06:08' "$src/readme.txt"

arc=$work/archives
mkdir -p "$arc"
(cd "$src" && zip -qr "$arc/infozip.zip" .)
(cd "$src" && zip -qr -P 'pa ss"日本' "$arc/infozip-p.zip" .)
(cd "$src" && "$sevenzip" a -bd -tzip -mm=Deflate "$arc/7z-deflate.zip" . >/dev/null)
(cd "$src" && "$sevenzip" a -bd -tzip -mcu=on "$arc/7z-utf8.zip" . >/dev/null)
(cd "$src" && "$sevenzip" a -bd -tzip -p'Secret 1' -mem=ZipCrypto "$arc/7z-zipcrypto.zip" . >/dev/null)
(cd "$src" && "$sevenzip" a -bd -tzip -p'Secret 1' -mem=AES256 "$arc/7z-aes256.zip" . >/dev/null)
(cd "$src" && "$sevenzip" a -bd -tzip -p'Secret 1' -mem=AES128 -mx=0 "$arc/7z-aes128-stored.zip" . >/dev/null)
python3 - "$src" "$arc/python.zip" <<'PY'
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for d, dirs, files in os.walk(src):
        dirs.sort()
        rel = os.path.relpath(d, src)
        if rel != ".":
            z.write(d, rel + "/")
        for f in sorted(files):
            p = os.path.join(d, f)
            z.write(p, os.path.relpath(p, src))
PY

status=0
check() {  # archive [password]
  local name=$1 pw=${2:-} out=$work/out-${1%.zip}
  local rc=0
  if [ -n "$bindir" ]; then
    local a o
    a=$(winepath -w "$arc/$name" 2>/dev/null)
    o=$(winepath -w "$out" 2>/dev/null)
    if [ -n "$pw" ]; then tebroku_wine "$cli" "$(winepath -w "$bindir")" "$a" "$o" "$pw" || rc=$?; else
      tebroku_wine "$cli" "$(winepath -w "$bindir")" "$a" "$o" || rc=$?; fi
  else
    if [ -n "$pw" ]; then "$cli" "$arc/$name" "$out" "$pw" || rc=$?; else "$cli" "$arc/$name" "$out" || rc=$?; fi
  fi
  if [ $rc -ne 0 ]; then
    echo "FAIL $name: result $rc"
    status=1
  elif ! diff -r "$src" "$out" >"$work/diff.txt" 2>&1; then
    echo "FAIL $name: tree differs"; head -20 "$work/diff.txt"
    status=1
  elif [ "$(stat -c %Y "$out/readme.txt")" != "$(stat -c %Y "$src/readme.txt")" ]; then
    echo "FAIL $name: modification time not restored"
    status=1
  else
    echo "ok   $name"
  fi
}
check infozip.zip
check infozip-p.zip 'pa ss"日本'
check 7z-deflate.zip
check 7z-utf8.zip
check 7z-zipcrypto.zip 'Secret 1'
check 7z-aes256.zip 'Secret 1'
check 7z-aes128-stored.zip 'Secret 1'
check python.zip

# A wrong password is refused: an error code and no file of the encrypted entries left behind.
rc=0
if [ -n "$bindir" ]; then
  tebroku_wine "$cli" "$(winepath -w "$bindir")" "$(winepath -w "$arc/7z-aes256.zip")" "$(winepath -w "$work/wrong")" nope || rc=$?
else
  "$cli" "$arc/7z-aes256.zip" "$work/wrong" nope || rc=$?
fi
if [ $rc -eq 0 ] || [ -n "$(find "$work/wrong" -type f 2>/dev/null)" ]; then
  echo "FAIL wrong password: result $rc"; status=1
else
  echo "ok   wrong password refused"
fi
exit $status
