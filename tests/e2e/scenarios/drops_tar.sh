#!/usr/bin/env bash
# A source tarball (.tar.gz made by GNU tar) dropped in compress mode: 7-ZIP32.DLL recognises it,
# the tool offers to extract it naming the kind, and Yes extracts it beside the archive to the tree
# it was made from; a plain .gz the same, to its one file; and a tarball whose name the ANSI code
# page cannot hold, named by its kind all the same; and a 7z archive as 7-Zip makes it.
. "$(dirname "$0")/../lib.sh"
e2e_begin drops_tar
prog=$E2E_WORK/prog d=$E2E_WORK/data
e2e_program "$prog" ZIP32J.DLL ZIP32.DLL UNLHA32.DLL TEV.DLL 7-ZIP32.DLL
W() { e2e_win "$1"; }
mkdir -p "$d/orig/src-1.0/doc" "$d/x"
python3 - "$d/orig/src-1.0" <<'PY'
import os, sys
d = sys.argv[1]
open(os.path.join(d, "README"), "wb").write(b"read me\n" * 500)
open(os.path.join(d, "doc", "説明.txt"), "wb").write("日本語の説明\n".encode("utf-8") * 100)
open(os.path.join(d, "data.bin"), "wb").write(os.urandom(150000))
PY
(cd "$d/orig" && tar --format=pax -czf "$d/x/src-1.0.tar.gz" src-1.0)
gzip -c "$d/orig/src-1.0/README" >"$d/x/README.gz"
# A name the ANSI code page cannot hold: the kind is asked through the wide twin.
mkdir -p "$d/orig/heart-1.0" && cp "$d/orig/src-1.0/README" "$d/orig/heart-1.0/"
(cd "$d/orig" && tar -czf "$d/x/♡ 한글.tar.gz" heart-1.0)
# A 7z archive as 7-Zip makes it by default (LZMA2, solid).
mkdir -p "$d/orig/bundle-1/中身" && cp "$d/orig/src-1.0/data.bin" "$d/orig/bundle-1/中身/"
(cd "$d/orig" && 7zz a -bd "$d/x/bundle.7z" bundle-1 >/dev/null)
printf '[Type] = 3\r\n' >"$prog/TevEmodeInit.ini"

cat >"$E2E_WORK/run.txt" <<EOS
start $(W "$prog/tebroku.exe")
expect-text lblMode 圧縮モ～ド
drop main $(W "$d/x/src-1.0.tar.gz")
wait-idle
expect-msgbox てぶろ～く
expect-msgbox-text $(W "$d/x/src-1.0.tar.gz")はTAR.GZファイルです。解凍モードに移行しますか？
screenshot-box $(W "$E2E_WORK/prompt.bmp")
answer YES
wait-idle
expect-no-msgbox
expect-text lblMode 解凍モ～ド
expect-file 1 $(W "$d/x/src-1.0/README")
menu mnuEmode
sync
expect-text lblMode 圧縮モ～ド
drop main $(W "$d/x/README.gz")
wait-idle
expect-msgbox-text $(W "$d/x/README.gz")はGZファイルです。解凍モードに移行しますか？
answer YES
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/x/README")
menu mnuEmode
sync
expect-text lblMode 圧縮モ～ド
drop main $(W "$d/x/♡ 한글.tar.gz")
wait-idle
expect-msgbox-text $(W "$d/x/♡ 한글.tar.gz")はTAR.GZファイルです。解凍モードに移行しますか？
answer YES
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/x/heart-1.0/README")
menu mnuEmode
sync
expect-text lblMode 圧縮モ～ド
drop main $(W "$d/x/bundle.7z")
wait-idle
expect-msgbox-text $(W "$d/x/bundle.7z")は7Zファイルです。解凍モードに移行しますか？
answer YES
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/x/bundle-1/中身/data.bin")
close
expect-exit 0
EOS
e2e_drive "$E2E_WORK/run.txt" >/dev/null

mkdir -p "$E2E_BUILD/e2e" && convert "$E2E_WORK/prompt.bmp" "$E2E_BUILD/e2e/drops-tar-prompt.png"
diff -r "$d/orig/src-1.0" "$d/x/src-1.0" >/dev/null || e2e_fail "the tarball extracts to another tree: $(diff -r "$d/orig/src-1.0" "$d/x/src-1.0" | head -5)"
cmp -s "$d/orig/src-1.0/README" "$d/x/README" || e2e_fail "README.gz extracts to another file"
cmp -s "$d/orig/bundle-1/中身/data.bin" "$d/x/bundle-1/中身/data.bin" || e2e_fail "bundle.7z extracts to another file"
[ ! -e "$d/x/src-1.0.tar.gz.tebroku" ] && [ ! -e "$d/x/src-1.0.tev" ] || e2e_fail "the tarball was compressed"
echo "drops_tar: passed"
