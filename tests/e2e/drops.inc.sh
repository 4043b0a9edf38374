# Sourced by the scenarios drops_tev.sh, drops_zip.sh and drops_lzh.sh (after lib.sh and
# jobs.inc.sh, whose checks with other tools it uses): files and folders dropped onto the real
# window, in two sittings.
#
#   first run   compress mode: a file and a folder dropped (compressed at once); an archive of
#               the chosen kind dropped (the offer to switch, declined); several items of one
#               folder (one archive through rp.lst, a folder name holding a "."); several items
#               of different folders (LZH: one archive; TEV and ZIP: refused with a message)
#   second run  decompress mode: an archive dropped (extracted at once); a folder dropped (the
#               offer to switch, declined, then accepted: compressed); several files dropped (the
#               offer declined: nothing; accepted: one archive); a file that is no archive (the
#               offer declined)
#   checks      every archive tested and extracted by another tool and compared byte for byte,
#               the extraction compared, no rp.lst left, the settings files
#   third run   ZIP only: an archive dropped in decompress mode onto an empty drive root as the
#               typed destination, without a new folder: extracted into <drive>\<archive name>
#
# drops_run TYPE   TYPE is tev, zip or lzh; a type whose DLLs are not built is reported as not
#                  covered and the scenario passes.

drops_run() {
  local type=$1 digit kind menu
  jobs_begin "$type"
  local ext=$type prog=$E2E_WORK/prog d=$E2E_WORK/data
  W() { e2e_win "$1"; }

  mkdir -p "$d/a/photos/sub" "$d/a/v1.2" "$d/a/選択" "$d/b" "$d/c/fresh" "$d/x"
  python3 - "$d" <<'PY'
import os, sys
d = sys.argv[1]
def put(path, data):
    with open(os.path.join(d, path), "wb") as f:
        f.write(data)
put("a/報告書.txt", b"".join(("第%d行 report line\r\n" % i).encode("utf-8") for i in range(2000)))
put("a/photos/a.bin", os.urandom(200000))
put("a/photos/sub/写真 メモ.txt", b"memo\r\n" * 100)
put("a/v1.2/readme.txt", b"version 1.2\r\n")
put("a/選択/1.txt", b"one\r\n")
put("b/other.txt", b"other folder\r\n")
put("c/fresh/f.txt", b"fresh\r\n" * 10)
put("c/f1.txt", b"f1\r\n")
put("c/f2.txt", b"")
PY
  printf '[Type] = %s\r\n' "$digit" >"$prog/TevEmodeInit.ini"

  local apart
  if [ "$type" = lzh ]; then
    apart="wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/b/other.lzh")"
  else
    apart="wait-idle
expect-msgbox てぶろ～く
answer OK
wait-idle
expect-no-msgbox
expect-file 0 $(W "$d/b/other.$ext")"
  fi

  cat >"$E2E_WORK/run1.txt" <<EOS
start $(W "$prog/tebroku.exe")
expect-menu $menu 1 1
expect-text lblMode 圧縮モ～ド
drop main $(W "$d/a/報告書.txt")
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/a/報告書.$ext")
drop chkDouble $(W "$d/a/photos")
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/a/photos.$ext")
# an archive of the chosen kind: the offer to extract it instead, declined
drop lblMode $(W "$d/a/報告書.$ext")
wait-idle
expect-msgbox てぶろ～く
expect-msgbox-text $(W "$d/a/報告書.$ext")は${kind}ファイルです。解凍モードに移行しますか？
answer NO
wait-idle
expect-no-msgbox
expect-text lblMode 圧縮モ～ド
# several items of one folder: one archive named after the first
drop Frame2 $(W "$d/a/選択")|$(W "$d/a/v1.2")|$(W "$d/a/報告書.txt")
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/a/選択.$ext")
expect-file 0 $(W "$prog/rp.lst")
# several items of different folders
drop txtAftFolderPath $(W "$d/b/other.txt")|$(W "$d/a/photos")
$apart
expect-file 0 $(W "$prog/rp.lst")
expect-text txtBefFilePath
expect-text txtBefFolderPath
close
expect-exit 0
EOS
  e2e_drive "$E2E_WORK/run1.txt" >/dev/null

  local peer=$E2E_WORK/peer want=$E2E_WORK/want
  local a
  for a in "a/報告書.$ext" "a/photos.$ext" "a/選択.$ext"; do jobs_peer_test "$d/$a"; done
  jobs_peer_extract "$d/a/報告書.$ext" "$peer/file"
  mkdir -p "$want/file" && cp "$d/a/報告書.txt" "$want/file/"
  jobs_same_tree "$want/file" "$peer/file"
  jobs_peer_extract "$d/a/photos.$ext" "$peer/folder"
  jobs_same_tree "$d/a/photos" "$peer/folder"
  jobs_peer_extract "$d/a/選択.$ext" "$peer/list"
  mkdir -p "$want/list" && cp -r "$d/a/選択" "$d/a/v1.2" "$d/a/報告書.txt" "$want/list/"
  jobs_same_tree "$want/list" "$peer/list"
  if [ "$type" = lzh ]; then
    jobs_peer_test "$d/b/other.lzh"
    jobs_peer_extract "$d/b/other.lzh" "$peer/apart"
    mkdir -p "$want/apart" && cp -r "$d/b/other.txt" "$d/a/photos" "$want/apart/"
    jobs_same_tree "$want/apart" "$peer/apart"
  fi

  # Second run: decompress mode.
  cp "$d/a/報告書.$ext" "$d/x/"
  cat >"$E2E_WORK/run2.txt" <<EOS
start $(W "$prog/tebroku.exe")
menu mnuDmode
sync
expect-text lblMode 解凍モ～ド
# an archive: extracted at once, beside it
drop main $(W "$d/x/報告書.$ext")
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/x/報告書.txt")
# a folder: the offer to compress, declined, then accepted
drop cmdStart $(W "$d/c/fresh")
wait-idle
expect-msgbox てぶろ～く
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
wait-idle
expect-no-msgbox
expect-text lblMode 解凍モ～ド
expect-file 0 $(W "$d/c/fresh.$ext")
drop txtBefFilePath $(W "$d/c/fresh")
wait-idle
expect-msgbox-text 圧縮モードに移行しますか？
answer YES
wait-idle
expect-no-msgbox
expect-text lblMode 圧縮モ～ド
expect-menu $menu 1 1
expect-file 1 $(W "$d/c/fresh.$ext")
# several files: the offer declined leaves nothing; accepted, one archive
menu mnuDmode
sync
expect-text lblMode 解凍モ～ド
drop main $(W "$d/c/f1.txt")|$(W "$d/c/f2.txt")
wait-idle
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
wait-idle
expect-no-msgbox
expect-text lblMode 解凍モ～ド
expect-file 0 $(W "$prog/rp.lst")
expect-file 0 $(W "$d/c/f1.$ext")
drop chkMakeFolder $(W "$d/c/f1.txt")|$(W "$d/c/f2.txt")
wait-idle
expect-msgbox-text 圧縮モードに移行しますか？
answer YES
wait-idle
expect-no-msgbox
expect-text lblMode 圧縮モ～ド
expect-file 1 $(W "$d/c/f1.$ext")
expect-file 0 $(W "$prog/rp.lst")
# a file that is no archive, in decompress mode: the offer, declined
menu mnuDmode
sync
expect-text lblMode 解凍モ～ド
drop main $(W "$d/c/f2.txt")
wait-idle
expect-msgbox-text 圧縮モードに移行しますか？
answer NO
wait-idle
expect-no-msgbox
expect-text lblMode 解凍モ～ド
close
expect-exit 0
EOS
  e2e_drive "$E2E_WORK/run2.txt" >/dev/null

  cmp "$d/x/報告書.txt" "$d/a/報告書.txt" || e2e_fail "the dropped archive extracts to another file"
  [ "$(ls -A "$d/x" | sort | tr '\n' ' ')" = "$(printf '%s\n' "報告書.$ext" 報告書.txt | sort | tr '\n' ' ')" ] ||
    e2e_fail "x holds: $(ls -A "$d/x")"
  jobs_peer_test "$d/c/fresh.$ext"
  jobs_peer_extract "$d/c/fresh.$ext" "$peer/fresh"
  jobs_same_tree "$d/c/fresh" "$peer/fresh"
  jobs_peer_test "$d/c/f1.$ext"
  jobs_peer_extract "$d/c/f1.$ext" "$peer/several"
  mkdir -p "$want/several" && cp "$d/c/f1.txt" "$d/c/f2.txt" "$want/several/"
  jobs_same_tree "$want/several" "$peer/several"
  [ ! -e "$prog/rp.lst" ] || e2e_fail "rp.lst left behind"

  # The settings files after closing: the type stays; decompress mode was the last.
  grep -qa "^\[Type\] = $digit"$'\r'"\$" "$prog/TevEmodeInit.ini" || e2e_fail "TevEmodeInit.ini lost the type"
  [ -f "$prog/TevDmodeInit.ini" ] || e2e_fail "no TevDmodeInit.ini"
  grep -qa '^\[After check box\] = 1'$'\r''$' "$prog/TevDmodeInit.ini" || e2e_fail "TevDmodeInit.ini: $(cat "$prog/TevDmodeInit.ini")"
  if [ "$type" = zip ]; then drops_into_empty_drive_root; fi
  echo "drops_$type: passed"
}

# A ZIP archive dropped in decompress mode with an empty drive root as the typed destination and
# no new folder asked for: the extraction gets a folder named after the archive on that drive. The
# drive is a letter mapped in the Wine prefix to an empty folder for this run only.
drops_into_empty_drive_root() {
  local d=$E2E_WORK/data prog=$E2E_WORK/prog root=$E2E_WORK/drive letter link
  # Not Q: or Y:: the tool's tests running beside this one take those for drives that do not exist.
  for letter in r s t u v w x; do
    [ -e "$WINEPREFIX/dosdevices/$letter:" ] || [ -L "$WINEPREFIX/dosdevices/$letter:" ] || break
  done
  link=$WINEPREFIX/dosdevices/$letter:
  [ ! -e "$link" ] && [ ! -L "$link" ] || e2e_fail "no free drive letter in the Wine prefix"
  mkdir -p "$root"
  ln -s "$root" "$link"
  trap 'rm -f "$link"; e2e_cleanup' EXIT
  local drive
  drive=$(printf '%s' "$letter" | tr a-z A-Z):
  rm -f "$prog/TevDmodeInit.ini"  # decompress mode's defaults: beside the archive, no new folder
  cat >"$E2E_WORK/run3.txt" <<EOS
start $(W "$prog/tebroku.exe")
menu mnuDmode
sync
expect-text lblMode 解凍モ～ド
expect-check chkMakeFolder 0
click chkAftFolderPath
sync
expect-check chkAftFolderPath 0
set-text txtAftFolderPath $drive\\
drop main $(W "$d/x/報告書.zip")
wait-idle
expect-no-msgbox
expect-file 1 $drive\\報告書\\報告書.txt
close
expect-exit 0
EOS
  e2e_drive "$E2E_WORK/run3.txt" >/dev/null
  rm -f "$link"
  trap e2e_cleanup EXIT
  [ "$(ls -A "$root")" = 報告書 ] || e2e_fail "the drive root holds: $(ls -A "$root")"
  cmp "$root/報告書/報告書.txt" "$d/a/報告書.txt" || e2e_fail "the extraction on the drive root differs"
}
