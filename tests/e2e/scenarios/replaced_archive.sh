#!/usr/bin/env bash
# An archive replaced from the real window (Yes to the overwrite question). With the real ZIP and
# LZH DLLs, an archive written into the very folder being compressed holds the folder's files and
# nothing of the tool's copy of the old archive, also when that folder is named by its short name.
# With the stand-in DLL, which writes nothing: a success without an archive leaves the old one and
# a failure box; a crash in the call ends the tool with the old archive back under its name, and
# every other way the archiver can end the tool (abort, terminate, a stack overflow, a fast fail, a
# filter of its own, a crash on a thread of its own, a kill) leaves it back by the time the tool
# has started again, which says so once. A whole drive compressed into an archive on it is refused
# before anything changes.
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/../jobs.inc.sh"
e2e_begin replaced_archive
W() { e2e_win "$1"; }
# The records of set-aside copies in a folder of this scenario's own: the other scenarios' tools
# share the prefix and would put back (and tell of) a copy this one's kills leave.
mkdir -p "$E2E_WORK/records"
export TEBROKU_RECORD_FOLDER
TEBROKU_RECORD_FOLDER=$(W "$E2E_WORK/records")

# The folder SRC (src by default) compressed into SRC\inside.<ext>, where an old archive is; with
# "short", the source folder is typed by its short name (the destination by its long one).
replace_inside() {
  local type=$1 src=${2:-src} digit kind menu
  jobs_begin "$type"
  local prog=$E2E_WORK/prog data=$E2E_WORK/$type
  rm -rf "$data/$src"
  mkdir -p "$data/$src"
  printf 'a\r\n' >"$data/$src/a.txt"
  printf 'b\r\n' >"$data/$src/b.txt"
  printf 'old archive' >"$data/$src/inside.$type"
  local named
  named=$(W "$data/$src")
  if [ "${3:-}" = short ]; then
    local alias
    alias=$(cd "$data" && tebroku_wine cmd /c 'dir /x' 2>/dev/null | tr -d '\r' | awk '/<DIR>/ && $4 ~ /~/ {print $4; exit}')
    [ -n "$alias" ] || e2e_fail "no short name for $src"
    named=$(W "$data")\\$alias
  fi
  printf '[Type] = %s\r\n' "$digit" >"$prog/TevEmodeInit.ini"
  cat >"$E2E_WORK/inside-$type.txt" <<EOS
start $(W "$prog/tebroku.exe")
expect-menu $menu 1 1
click optSelectFolder
sync
expect-check optSelectFolder 1
set-text txtBefFolderPath $named
click chkAftFolderPath
sync
expect-check chkAftFolderPath 0
set-text txtAftFolderPath $(W "$data/$src")
click chkAftFilePath
sync
expect-check chkAftFilePath 0
set-text txtAftFilePath inside
click cmdStart
wait-idle
expect-msgbox 上書き確認
answer YES
wait-idle
expect-no-msgbox
close
expect-exit 0
EOS
  e2e_drive "$E2E_WORK/inside-$type.txt" >/dev/null
  jobs_peer_test "$data/$src/inside.$type"
  rm -rf "$E2E_WORK/peer-$type" "$E2E_WORK/want-$type"
  jobs_peer_extract "$data/$src/inside.$type" "$E2E_WORK/peer-$type"
  mkdir -p "$E2E_WORK/want-$type"
  cp "$data/$src/a.txt" "$data/$src/b.txt" "$E2E_WORK/want-$type/"
  jobs_same_tree "$E2E_WORK/want-$type" "$E2E_WORK/peer-$type"
  local left
  left=$(cd "$data" && find . -name '*.~*')
  [ -z "$left" ] || e2e_fail "set-aside copies left: $left"
}
replace_inside zip
replace_inside lzh
# A Japanese name has a short name under Wine ("____~XXX"), which the tool passes on as typed.
replace_inside zip "写真の フォルダ" short

# The stand-in as every ZIP DLL: report.txt compressed into report.zip, where an old archive is.
prog=$E2E_WORK/standin-prog data=$E2E_WORK/standin
E2E_STANDIN_ONLY=1 e2e_program "$prog" ZIP32J.DLL ZIP32.DLL 7-ZIP32.DLL
printf '[Type] = 1\r\n' >"$prog/TevEmodeInit.ini"
mkdir -p "$data"
printf 'report\r\n' >"$data/report.txt"
old_is_back() {
  [ "$(cat "$data/report.zip")" = "old archive" ] || e2e_fail "$1: the old archive is not back"
  [ -z "$(cd "$data" && find . -name '*.~*')" ] || e2e_fail "$1: a set-aside copy is left"
}
start_job="start $(W "$prog/tebroku.exe")
set-text txtBefFilePath $(W "$data/report.txt")
click cmdStart
wait-idle
expect-msgbox 上書き確認
answer YES"

printf 'old archive' >"$data/report.zip"
cat >"$E2E_WORK/nothing.txt" <<EOS
$start_job
wait-idle
expect-msgbox Failed
expect-msgbox-text 圧縮に失敗しました。Error Code:0x0
answer OK
close
expect-exit 0
EOS
e2e_drive "$E2E_WORK/nothing.txt" >/dev/null
old_is_back "a success without an archive"

: >"$prog/standin.crash"
cat >"$E2E_WORK/crash.txt" <<EOS
$start_job
wait-exit
EOS
out=$(e2e_drive "$E2E_WORK/crash.txt")
echo "$out" | grep -q '^exit 3221225477' || e2e_fail "the tool did not end by the crash: $out"
old_is_back "a crash in the archiver"

# The next start of the tool tells of the copy the crash put back, once.
restored="前回の圧縮が異常終了したため、元の書庫を元に戻しました。{CRLF}$(W "$data/report.zip")"
cat >"$E2E_WORK/next-start.txt" <<EOS
start $(W "$prog/tebroku.exe")
wait-msgbox
expect-msgbox てぶろ～く
expect-msgbox-text $restored
screenshot-box $(W "$E2E_WORK/restored.bmp")
answer OK
close
expect-exit 0
start $(W "$prog/tebroku.exe")
sync
expect-no-msgbox
close
expect-exit 0
EOS
e2e_drive "$E2E_WORK/next-start.txt" >/dev/null
mkdir -p "$E2E_BUILD/e2e"
convert "$E2E_WORK/restored.bmp" "$E2E_BUILD/e2e/replaced-restored.png"

# Every other way the archiver ends the tool: the old archive is back once the tool has started
# again (put back by the crash's own handlers, or, after a kill or a fast fail, by that start).
for how in abort terminate stack fastfail filter thread kill; do
  printf 'old archive' >"$data/report.zip"
  printf '%s' "$how" >"$prog/standin.crash"
  out=$(e2e_drive "$E2E_WORK/crash.txt")
  echo "$out" | grep -q '^exit 0$' && e2e_fail "$how: the tool did not end by the crash: $out"
  cat >"$E2E_WORK/after-$how.txt" <<EOS
start $(W "$prog/tebroku.exe")
wait-msgbox
expect-msgbox てぶろ～く
answer OK
close
expect-exit 0
EOS
  out=$(e2e_drive "$E2E_WORK/after-$how.txt")
  echo "$out" | grep -q '元の書庫を元に戻しました。' || e2e_fail "$how: the next start said: $out"
  old_is_back "$how"
done

# A whole drive compressed into an archive on it (a letter mapped in the prefix to a folder for this
# run only): no folder of the drive lies outside the source, so after はい the job is refused with a
# reason of its own before anything changes, and the archiver is never called.
for letter in r s t u v w x; do
  [ -e "$WINEPREFIX/dosdevices/$letter:" ] || [ -L "$WINEPREFIX/dosdevices/$letter:" ] || break
done
link=$WINEPREFIX/dosdevices/$letter:
[ ! -e "$link" ] && [ ! -L "$link" ] || e2e_fail "no free drive letter in the Wine prefix"
root=$E2E_WORK/drive
mkdir -p "$root"
printf 'a\r\n' >"$root/a.txt"
printf 'old archive' >"$root/x.zip"
ln -s "$root" "$link"
trap 'rm -f "$link"; e2e_cleanup' EXIT
drive=$(printf '%s' "$letter" | tr a-z A-Z):
rm -f "$prog/standin.crash" "$prog/standin.log"
cat >"$E2E_WORK/whole-drive.txt" <<EOS
start $(W "$prog/tebroku.exe")
click optSelectFolder
sync
set-text txtBefFolderPath $drive\\
click chkAftFolderPath
sync
set-text txtAftFolderPath $drive\\
click chkAftFilePath
sync
set-text txtAftFilePath x
click cmdStart
wait-idle
expect-msgbox 上書き確認
answer YES
wait-idle
expect-msgbox Failed
expect-msgbox-text $drive\\x.zipを一時的に移せませんでした。{CRLF}圧縮する対象の外に、元の書庫を移せる場所が同じドライブにありません。圧縮を中止しました。
screenshot-box $(W "$E2E_WORK/no-place.bmp")
answer OK
close
expect-exit 0
EOS
e2e_drive "$E2E_WORK/whole-drive.txt" >/dev/null
rm -f "$link"
trap e2e_cleanup EXIT
convert "$E2E_WORK/no-place.bmp" "$E2E_BUILD/e2e/replaced-no-place.png"
[ "$(cat "$root/x.zip")" = "old archive" ] || e2e_fail "whole drive: the old archive changed"
[ -z "$(cd "$root" && find . -name '*.~*')" ] || e2e_fail "whole drive: a set-aside copy is left"
! grep -q ' Zip ' "$prog/standin.log" 2>/dev/null || e2e_fail "whole drive: the archiver was called"
