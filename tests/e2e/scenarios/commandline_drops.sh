#!/usr/bin/env bash
# Paths given on the command line, as Explorer passes the items dropped on the program's icon or
# sent to it through the 送る menu, go through the drop action once the window is up: one file
# (quoted: a blank and Japanese in its name), one folder (unquoted), two files of one folder,
# and an archive (the offer to switch to decompress mode, accepted: extracted beside it). ZIP is
# chosen; every archive is tested and extracted by another tool.
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/../jobs.inc.sh"
e2e_begin commandline_drops
digit='' kind='' menu=''
jobs_begin zip
prog=$E2E_WORK/prog d=$E2E_WORK/data
W() { e2e_win "$1"; }

mkdir -p "$d/書類 2026" "$d/photos/sub" "$d/c" "$d/x"
python3 - "$d" <<'PY'
import os, sys
d = sys.argv[1]
def put(path, data):
    with open(os.path.join(d, path), "wb") as f:
        f.write(data)
put("書類 2026/報告書 一.txt", b"".join(("第%d行 report line\r\n" % i).encode("utf-8") for i in range(2000)))
put("photos/a.bin", os.urandom(100000))
put("photos/sub/写真 メモ.txt", b"memo\r\n" * 100)
put("c/f 1.txt", b"f1\r\n")
put("c/f2.txt", b"f2\r\n" * 3)
PY
printf '[Type] = %s\r\n' "$digit" >"$prog/TevEmodeInit.ini"

exe=$(W "$prog/tebroku.exe")
cat >"$E2E_WORK/compress.txt" <<EOS
# one file, quoted
start-with $exe|"$(W "$d/書類 2026/報告書 一.txt")"
wait-idle
expect-no-msgbox
expect-text lblMode 圧縮モ～ド
expect-file 1 $(W "$d/書類 2026/報告書 一.zip")
close
expect-exit 0
# one folder, unquoted
start-with $exe|$(W "$d/photos")
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/photos.zip")
close
expect-exit 0
# two files of one folder: one archive named after the first
start-with $exe|"$(W "$d/c/f 1.txt")" $(W "$d/c/f2.txt")
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/c/f 1.zip")
expect-file 0 $(W "$d/c/f2.zip")
expect-file 0 $(W "$prog/rp.lst")
close
expect-exit 0
EOS
e2e_drive "$E2E_WORK/compress.txt" >/dev/null

peer=$E2E_WORK/peer want=$E2E_WORK/want
for a in "書類 2026/報告書 一.zip" photos.zip "c/f 1.zip"; do jobs_peer_test "$d/$a"; done
jobs_peer_extract "$d/書類 2026/報告書 一.zip" "$peer/file"
mkdir -p "$want/file" && cp "$d/書類 2026/報告書 一.txt" "$want/file/"
jobs_same_tree "$want/file" "$peer/file"
jobs_peer_extract "$d/photos.zip" "$peer/folder"
jobs_same_tree "$d/photos" "$peer/folder"
jobs_peer_extract "$d/c/f 1.zip" "$peer/two"
mkdir -p "$want/two" && cp "$d/c/f 1.txt" "$d/c/f2.txt" "$want/two/"
jobs_same_tree "$want/two" "$peer/two"

# An archive: the tool starts in compress mode, so the drop offers decompress mode first.
cp "$d/書類 2026/報告書 一.zip" "$d/x/"
cat >"$E2E_WORK/decompress.txt" <<EOS
start-with $exe|"$(W "$d/x/報告書 一.zip")"
wait-idle
expect-msgbox てぶろ～く
expect-msgbox-text $(W "$d/x/報告書 一.zip")は${kind}ファイルです。解凍モードに移行しますか？
answer YES
wait-idle
expect-no-msgbox
expect-text lblMode 解凍モ～ド
expect-file 1 $(W "$d/x/報告書 一.txt")
close
expect-exit 0
EOS
e2e_drive "$E2E_WORK/decompress.txt" >/dev/null
cmp "$d/x/報告書 一.txt" "$d/書類 2026/報告書 一.txt" || e2e_fail "the archive extracts to another file"
[ "$(ls -A "$d/x" | sort | tr '\n' '/')" = "$(printf '%s\n' "報告書 一.txt" "報告書 一.zip" | sort | tr '\n' '/')" ] ||
  e2e_fail "x holds: $(ls -A "$d/x")"
echo "commandline_drops: passed"
