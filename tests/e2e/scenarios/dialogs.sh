#!/usr/bin/env bash
# The window's own dialogs from outside: the type menu and the password box, a rejected typed
# character, the folder picker for the source and the destination (chosen and cancelled), the
# file dialog in both modes (chosen, reopened in the last folder with the last filter, cancelled),
# the version dialog; then the settings files keep the dialogs' places. Screenshots of both modes
# and of the version dialog go to build/win/e2e/.
. "$(dirname "$0")/../lib.sh"
e2e_begin dialogs
prog=$E2E_WORK/prog data=$E2E_WORK/data
e2e_program "$prog" ZIP32J.DLL ZIP32.DLL UNLHA32.DLL TEV.DLL 7-ZIP32.DLL
mkdir -p "$data/archives"
# The folders the pickers open on lie on drive C: of the prefix: Wine's folder browser finds a
# start folder on Z: only now and then (it opens its tree there in messages of its own).
cdir=$(mktemp -d "$WINEPREFIX/drive_c/tebroku-e2e-dialogs-XXXXXX")
trap 'rm -rf "$cdir"; e2e_cleanup' EXIT
mkdir -p "$cdir/写真" "$cdir/dest"
photo="C:\\$(basename "$cdir")\\写真" dest="C:\\$(basename "$cdir")\\dest"
printf 'memo\r\n' >"$data/memo.txt"
printf 'other\r\n' >"$data/other.txt"
printf 'not really\r\n' >"$data/archives/old.lzh"
W() { e2e_win "$1"; }
# The destination pickers' start folders as an earlier run left them.
printf '[Type] = 3\r\n[After folder dialogbox path] = %s\r\n' "$dest" >"$prog/TevEmodeInit.ini"
printf '[After folder dialogbox path] = %s\r\n' "$photo" | iconv -t cp932 >"$prog/TevDmodeInit.ini"

cat >"$E2E_WORK/run.txt" <<EOS
start $(W "$prog/tebroku.exe")
# 設定 › 圧縮形式: one check mark, the password box for ZIP only
menu mnuZip
sync
expect-menu mnuZip 1 1
expect-menu mnuTev 0 1
expect-menu mnuLzh 0 1
expect-visible chkZipPassWord 1
menu mnuLzh
sync
expect-menu mnuLzh 1 1
expect-menu mnuZip 0 1
expect-visible chkZipPassWord 0
menu mnuZip
sync
expect-menu mnuZip 1 1
# typed characters go through the key filters; a paste does not
type txtAftFilePath a:b*c
expect-text txtAftFilePath abc
type txtBefFilePath C:x*y
expect-text txtBefFilePath C:xy
set-text txtAftFilePath pa:sted
expect-text txtAftFilePath pa:sted
set-text txtAftFilePath
# the source-folder picker: cancelled after typing, it opens on the typed folder next time,
# and OK there gives that folder back
click optSelectFolder
sync
expect-check optSelectFolder 1
set-text txtBefFolderPath $photo
click cmdBefFolderPath
wait-msgbox
answer CANCEL
sync
expect-text txtBefFolderPath $photo
set-text txtBefFolderPath
click cmdBefFolderPath
wait-msgbox
# Wine opens the tree down to the start folder in messages of its own
wait-box-tree 写真
answer OK
sync
expect-text txtBefFolderPath $photo
# the destination picker: it opens on the last folder chosen; a cancel changes nothing
click chkAftFolderPath
sync
expect-enabled cmdAftFolderPath 1
click cmdAftFolderPath
wait-msgbox
# Wine opens the tree down to the start folder in messages of its own
wait-box-tree dest
answer OK
sync
expect-text txtAftFolderPath $dest
set-text txtAftFolderPath $(W "$data/typed")
click cmdAftFolderPath
wait-msgbox
answer CANCEL
sync
expect-text txtAftFolderPath $(W "$data/typed")
# the file dialog: a full path chosen, then a bare name in the folder it reopens in, then cancel
click optSelectFile
sync
expect-check optSelectFile 1
click cmdBefFilePath
wait-msgbox
input $(W "$data/memo.txt")
answer OK
sync
expect-text txtBefFilePath $(W "$data/memo.txt")
click cmdBefFilePath
wait-msgbox
input other.txt
answer OK
sync
expect-text txtBefFilePath $(W "$data/other.txt")
click cmdBefFilePath
wait-msgbox
answer CANCEL
sync
expect-no-msgbox
expect-text txtBefFilePath $(W "$data/other.txt")
# the version dialog
menu mnuVersion
wait-msgbox
expect-msgbox てぶろ～く
expect-box-item 101 てぶろ～く　　Ver 1.1
expect-box-item 102 最新バージョンの入手先は
expect-box-item 103 https://tebroku.example.jp/download/
expect-box-item 1 OK
answer OK
expect-no-msgbox
expect-text txtBefFilePath $(W "$data/other.txt")
# decompress mode: its own file dialog and filter
menu mnuDmode
sync
expect-text lblMode 解凍モ～ド
click cmdBefFilePath
wait-msgbox
input $(W "$data/archives/old.lzh")
answer OK
sync
expect-text txtBefFilePath $(W "$data/archives/old.lzh")
click chkAftFolderPath
sync
expect-enabled cmdAftFolderPath 1
click cmdAftFolderPath
wait-msgbox
# Wine opens the tree down to the start folder in messages of its own
wait-box-tree 写真
answer OK
sync
expect-text txtAftFolderPath $photo
# a drop on the window or on any of its controls reaches the drop action: a file that is no
# archive, dropped in decompress mode, brings the offer to switch
drop main $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop lblMode $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop Frame1 $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop optSelectFile $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop txtBefFilePath $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop cmdBefFilePath $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop optSelectFolder $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop txtBefFolderPath $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop cmdBefFolderPath $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop Frame2 $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop txtAftFolderPath $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop cmdAftFolderPath $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop chkAftFolderPath $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop chkMakeFolder $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop txtAftFilePath $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop chkAftFilePath $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop chkDouble $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop chkZipPassWord $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
drop cmdStart $(W "$data/memo.txt")
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
sync
expect-no-msgbox
expect-text lblMode 解凍モ～ド
close
expect-exit 0
EOS
e2e_drive "$E2E_WORK/run.txt" >/dev/null

# The settings files keep the places the dialogs were opened in.
setting() {  # FILE KEY: the value of one line, from code page 932
  python3 - "$1" "$2" <<'PY'
import sys
for line in open(sys.argv[1], "rb").read().decode("cp932").split("\r\n"):
    key, sep, value = line.partition(" = ")
    if key == sys.argv[2]:
        print(value)
        break
PY
}
expect_setting() {  # FILE KEY VALUE
  local got
  got=$(setting "$1" "$2")
  [ "$got" = "$3" ] || e2e_fail "$(basename "$1") $2 is \"$got\", expected \"$3\""
}
emode=$prog/TevEmodeInit.ini dmode=$prog/TevDmodeInit.ini
expect_setting "$emode" "[Type]" 1
expect_setting "$emode" "[Folder dialogbox path]" "$photo"
expect_setting "$emode" "[After folder dialogbox path]" "$(W "$data/typed")"
expect_setting "$emode" "[Commondialog file path]" "$(W "$data")"
expect_setting "$emode" "[File path]" "$(W "$data/other.txt")"
expect_setting "$dmode" "[After folder dialogbox path]" "$photo"
expect_setting "$dmode" "[Commondialog file path]" "$(W "$data/archives")"
expect_setting "$dmode" "[File path]" "$(W "$data/archives/old.lzh")"
[ ! -e "$prog/rp.lst" ] || e2e_fail "rp.lst left behind"

# Second run: what the first left comes back; then the pictures, with short paths typed in.
cat >"$E2E_WORK/run2.txt" <<EOS
start $(W "$prog/tebroku.exe")
expect-menu mnuZip 1 1
expect-visible chkZipPassWord 1
expect-text txtBefFilePath $(W "$data/other.txt")
expect-text txtBefFolderPath $photo
set-text txtBefFilePath C:\データ\報告書.txt
set-text txtBefFolderPath C:\データ\写真
click chkAftFilePath
sync
expect-check chkAftFolderPath 0
expect-check chkAftFilePath 0
set-text txtAftFolderPath D:\アーカイブ
set-text txtAftFilePath 報告書2024
sync
sleep 500
screenshot $(W "$E2E_WORK/compress.bmp")
menu mnuVersion
screenshot-box $(W "$E2E_WORK/version.bmp")
answer OK
menu mnuDmode
sync
expect-text lblMode 解凍モ～ド
set-text txtBefFilePath C:\データ\報告書.zip
expect-check chkAftFolderPath 0
set-text txtAftFolderPath D:\展開
click chkMakeFolder
sync
expect-check chkMakeFolder 1
sleep 500
screenshot $(W "$E2E_WORK/decompress.bmp")
close
expect-exit 0
EOS
e2e_drive "$E2E_WORK/run2.txt" >/dev/null

mkdir -p "$E2E_BUILD/e2e"
for shot in compress decompress version; do
  convert "$E2E_WORK/$shot.bmp" "$E2E_BUILD/e2e/dialogs-$shot.png"
  echo "screenshot: $E2E_BUILD/e2e/dialogs-$shot.png"
done
