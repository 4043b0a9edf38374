#!/usr/bin/env bash
# An archive replaced from the real window (Yes to the overwrite question). With the real ZIP and
# LZH DLLs, an archive written into the very folder being compressed holds the folder's files and
# nothing of the tool's copy of the old archive. With the stand-in DLL, which writes nothing: a
# success without an archive leaves the old one and a failure box; a crash in the call ends the
# tool with the old archive back under its name.
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/../jobs.inc.sh"
e2e_begin replaced_archive
W() { e2e_win "$1"; }

# The folder src compressed into src\inside.<ext>, where an old archive is.
replace_inside() {
  local type=$1 digit kind menu
  jobs_begin "$type"
  local prog=$E2E_WORK/prog data=$E2E_WORK/$type
  mkdir -p "$data/src"
  printf 'a\r\n' >"$data/src/a.txt"
  printf 'b\r\n' >"$data/src/b.txt"
  printf 'old archive' >"$data/src/inside.$type"
  printf '[Type] = %s\r\n' "$digit" >"$prog/TevEmodeInit.ini"
  cat >"$E2E_WORK/inside-$type.txt" <<EOS
start $(W "$prog/tebroku.exe")
expect-menu $menu 1 1
click optSelectFolder
sync
set-text txtBefFolderPath $(W "$data/src")
click chkAftFolderPath
sync
expect-check chkAftFolderPath 0
set-text txtAftFolderPath $(W "$data/src")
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
  jobs_peer_test "$data/src/inside.$type"
  jobs_peer_extract "$data/src/inside.$type" "$E2E_WORK/peer-$type"
  mkdir -p "$E2E_WORK/want-$type"
  cp "$data/src/a.txt" "$data/src/b.txt" "$E2E_WORK/want-$type/"
  jobs_same_tree "$E2E_WORK/want-$type" "$E2E_WORK/peer-$type"
  local left
  left=$(cd "$data" && find . -name '*.~*')
  [ -z "$left" ] || e2e_fail "set-aside copies left: $left"
}
replace_inside zip
replace_inside lzh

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
