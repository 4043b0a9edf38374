# Sourced by the scenarios jobs_tev.sh, jobs_zip.sh and jobs_lzh.sh (after lib.sh): the whole life
# of one archive type from the real window, run in two sittings so that the settings files carry
# the choices across a restart.
#
#   first run   compress a file and a folder with the start button, then double-compress the
#               folder's archive (chkDouble)
#   checks      each archive opened by another tool and its extraction compared byte for byte
#   second run  an archive of another kind as the compress source: its kind's prompt, declined;
#               an archive of the chosen kind: the prompt declined (nothing happens) and
#               accepted (decompress mode, extraction beside it); in decompress mode an archive
#               extracted into a new folder of a typed destination that does not exist yet, the
#               double-compressed archive giving back the archive, an archive made by another
#               tool, and a folder as the source (not an archive); then the mode menu back and
#               forth
#   checks      the extracted trees byte for byte, the decompress-mode settings file
#
# jobs_run TYPE   TYPE is tev, zip or lzh. A type whose DLLs are not built is reported as not
#                 covered and the scenario passes.

# jobs_begin TYPE: the type's option digit, name and menu item into the caller's digit, kind and
# menu, JOBS_EXT, and the program folder $E2E_WORK/prog with every DLL.
jobs_begin() {
  case $1 in
    tev) digit=3 kind=TEV menu=mnuTev ;;
    zip) digit=1 kind=ZIP menu=mnuZip ;;
    lzh) digit=2 kind=LZH menu=mnuLzh ;;
  esac
  JOBS_EXT=$1
  e2e_program "$E2E_WORK/prog" ZIP32J.DLL ZIP32.DLL UNLHA32.DLL TEV.DLL 7-ZIP32.DLL
}

jobs_peer_extract() {  # ARCHIVE DEST: extract with another tool
  local archive=$1 dest=$2
  mkdir -p "$dest"
  case $JOBS_EXT in
    tev) python3 "$E2E_SOURCE/tests/tev/tev_reader.py" extract "$archive" "$dest" >/dev/null ;;
    zip) unzip -qq "$archive" -d "$dest" ;;
    lzh) (cd "$dest" && lhasa xq "$archive") && jobs_names_from_cp932 "$dest" ;;
  esac || e2e_fail "another tool could not extract $archive"
}

jobs_names_from_cp932() {  # DIR: LZH names are code page 932, which lhasa writes as they are
  python3 - "$1" <<'PY'
import os, sys
for root, dirs, files in os.walk(os.fsencode(sys.argv[1]), topdown=False):
    for name in dirs + files:
        new = name.decode("cp932").encode("utf-8")
        if new != name:
            os.rename(os.path.join(root, name), os.path.join(root, new))
PY
}

jobs_peer_test() {  # ARCHIVE: the other tools' integrity tests
  local archive=$1
  case $JOBS_EXT in
    tev) python3 "$E2E_SOURCE/tests/tev/tev_reader.py" list "$archive" >/dev/null ;;
    zip) unzip -tqq "$archive" && 7z t "$archive" >/dev/null ;;
    lzh) lhasa t "$archive" >/dev/null ;;
  esac || e2e_fail "another tool finds $archive damaged"
}

jobs_same_tree() {  # A B: the same files with the same bytes
  diff -r "$1" "$2" >&2 || e2e_fail "$1 and $2 differ"
}

jobs_run() {
  local type=$1 digit kind menu
  jobs_begin "$type"
  local ext=$type prog=$E2E_WORK/prog data=$E2E_WORK/data
  W() { e2e_win "$1"; }

  # The sources: a text file and a folder with a subfolder, Japanese names, a blank in a name,
  # an empty file and incompressible data.
  mkdir -p "$data/photos/sub/深い"
  python3 - "$data" <<'PY'
import os, sys
d = sys.argv[1]
open(os.path.join(d, "報告書.txt"), "wb").write(b"".join(("第%d行 report line\r\n" % i).encode("utf-8") for i in range(2000)))
open(os.path.join(d, "photos", "a.bin"), "wb").write(os.urandom(300000))
open(os.path.join(d, "photos", "sub", "写真 メモ.txt"), "wb").write(b"memo\r\n" * 100)
open(os.path.join(d, "photos", "sub", "深い", "empty.dat"), "wb").write(b"")
PY
  printf '[Type] = %s\r\n' "$digit" >"$prog/TevEmodeInit.ini"

  # First run: compress mode.
  cat >"$E2E_WORK/run1.txt" <<EOS
start $(W "$prog/tebroku.exe")
expect-menu $menu 1 1
expect-text lblMode 圧縮モ～ド
set-text txtBefFilePath $(W "$data/報告書.txt")
click cmdStart
wait-idle
expect-no-msgbox
click optSelectFolder
sync
expect-check optSelectFolder 1
set-text txtBefFolderPath $(W "$data/photos")
click cmdStart
wait-idle
expect-no-msgbox
# the folder's archive once more: a new name, no prompt
click optSelectFile
sync
expect-check optSelectFile 1
set-text txtBefFilePath $(W "$data/photos.$ext")
click chkDouble
sync
expect-check chkDouble 1
click cmdStart
wait-idle
expect-no-msgbox
click chkDouble
sync
expect-check chkDouble 0
close
expect-exit 0
EOS
  e2e_drive "$E2E_WORK/run1.txt" >/dev/null

  local a
  for a in "報告書.$ext" "photos.$ext" "photos$ext.$ext"; do
    [ -f "$data/$a" ] || e2e_fail "no archive $a"
    jobs_peer_test "$data/$a"
  done
  local peer=$E2E_WORK/peer
  jobs_peer_extract "$data/報告書.$ext" "$peer/file"
  cmp "$peer/file/報告書.txt" "$data/報告書.txt" || e2e_fail "the file's archive gives another file"
  [ "$(ls -A "$peer/file")" = "報告書.txt" ] || e2e_fail "the file's archive holds more: $(ls -A "$peer/file")"
  jobs_peer_extract "$data/photos.$ext" "$peer/folder"
  jobs_same_tree "$data/photos" "$peer/folder"
  jobs_peer_extract "$data/photos$ext.$ext" "$peer/double"
  cmp "$peer/double/photos.$ext" "$data/photos.$ext" || e2e_fail "the double archive does not hold the archive"

  # Second run: the prompt, then decompress mode.
  mkdir -p "$E2E_WORK/yes" "$E2E_WORK/mk" "$E2E_WORK/theirs"
  cp "$data/photos.$ext" "$E2E_WORK/yes/"
  cp "$data/報告書.$ext" "$E2E_WORK/mk/"
  local theirs="" theirs_expected=$E2E_WORK/theirs-expected
  case $ext in
    zip)
      theirs=$E2E_WORK/theirs/infozip.zip
      (cd "$data/photos" && zip -qr "$theirs" .)
      cp -r "$data/photos" "$theirs_expected"
      ;;
    lzh)
      theirs=$E2E_WORK/theirs/h2_lh5.lzh
      cp "$E2E_FIXTURES/lhasa/archives/lha_unix114i/h2_lh5.lzh" "$theirs"
      mkdir -p "$theirs_expected"
      (cd "$theirs_expected" && lhasa xq "$theirs")
      ;;
  esac
  local prompt
  prompt="$(W "$E2E_WORK/yes/photos.$ext")は${kind}ファイルです。解凍モードに移行しますか?"
  # An archive of another kind, made by another tool, offered as the compress source: the real
  # archive checks tell it apart from the chosen kind.
  local foreign foreign_kind
  mkdir -p "$E2E_WORK/foreign"
  if [ "$ext" = zip ]; then
    foreign=$E2E_WORK/foreign/other.lzh foreign_kind=LZH
    cp "$E2E_FIXTURES/lhasa/archives/lha_unix114i/h2_lh5.lzh" "$foreign"
  else
    foreign=$E2E_WORK/foreign/other.zip foreign_kind=ZIP
    (cd "$data/photos" && zip -qr "$foreign" .)
  fi
  local foreign_steps="set-text txtBefFilePath $(W "$foreign")
click cmdStart
wait-idle
expect-msgbox-text $(W "$foreign")は${foreign_kind}ファイルです。解凍モードに移行しますか?
answer NO
wait-idle
expect-no-msgbox"

  {
    cat <<EOS
start $(W "$prog/tebroku.exe")
# compress mode comes back as it was left
expect-text lblMode 圧縮モ～ド
expect-menu $menu 1 1
expect-text txtBefFolderPath $(W "$data/photos")
expect-check optSelectFile 1
expect-check chkDouble 0
$foreign_steps
set-text txtBefFilePath $(W "$E2E_WORK/yes/photos.$ext")
click cmdStart
wait-idle
expect-msgbox てぶろ～く
expect-msgbox-text $prompt
answer NO
wait-idle
expect-no-msgbox
expect-text lblMode 圧縮モ～ド
expect-menu mnuEmode 1 1
click cmdStart
wait-idle
expect-msgbox-text $prompt
answer YES
wait-idle
expect-no-msgbox
expect-text lblMode 解凍モ～ド
expect-text Frame1 解凍元
expect-text cmdStart 解凍開始
expect-text optSelectFile 解凍ファイルを指定する
expect-visible optSelectFolder 0
expect-visible chkMakeFolder 1
expect-visible chkDouble 0
expect-menu mnuDmode 1 1
expect-menu mnuEType 0 0
expect-menu $menu 1 1
screenshot $(W "$E2E_WORK/decompress.bmp")
# into a new folder of a destination that is not there yet
set-text txtBefFilePath $(W "$E2E_WORK/mk/報告書.$ext")
click chkAftFolderPath
sync
expect-check chkAftFolderPath 0
set-text txtAftFolderPath $(W "$E2E_WORK/out")
click chkMakeFolder
sync
expect-check chkMakeFolder 1
click cmdStart
wait-idle
expect-no-msgbox
# the double archive gives the archive back
click chkMakeFolder
sync
expect-check chkMakeFolder 0
set-text txtBefFilePath $(W "$data/photos$ext.$ext")
set-text txtAftFolderPath $(W "$E2E_WORK/out/double")
click cmdStart
wait-idle
expect-no-msgbox
EOS
    if [ -n "$theirs" ]; then
      cat <<EOS
set-text txtBefFilePath $(W "$theirs")
set-text txtAftFolderPath $(W "$E2E_WORK/out/theirs")
click cmdStart
wait-idle
expect-no-msgbox
EOS
    fi
    cat <<EOS
# a folder is no archive
set-text txtBefFilePath $(W "$data/photos")
click cmdStart
wait-idle
expect-msgbox Failed
expect-msgbox-text 圧縮ファイルではありません{CRLF}圧縮ファイルを指定しているのであれば圧縮ファイルを解凍するDLLが組み込まれていない可能性があります
answer OK
wait-idle
# the mode menu: each mode gets back its own paths and boxes
menu mnuEmode
sync
expect-text lblMode 圧縮モ～ド
expect-text cmdStart 圧縮開始
expect-visible chkDouble 1
expect-visible chkMakeFolder 0
expect-text txtBefFilePath $(W "$E2E_WORK/yes/photos.$ext")
expect-text txtAftFolderPath
expect-check chkAftFolderPath 1
expect-menu mnuEType 0 1
menu mnuEmode
sync
expect-text lblMode 圧縮モ～ド
menu mnuDmode
sync
expect-text lblMode 解凍モ～ド
expect-text txtBefFilePath $(W "$data/photos")
expect-check chkAftFolderPath 0
expect-check chkMakeFolder 0
expect-enabled txtAftFolderPath 1
close
expect-exit 0
EOS
  } >"$E2E_WORK/run2.txt"
  e2e_drive "$E2E_WORK/run2.txt" >/dev/null

  mkdir -p "$E2E_BUILD/e2e"
  convert "$E2E_WORK/decompress.bmp" "$E2E_BUILD/e2e/decompress-window-$type.png"
  echo "screenshot: $E2E_BUILD/e2e/decompress-window-$type.png"

  # Extracted beside the archive after the Yes.
  rm "$E2E_WORK/yes/photos.$ext"
  jobs_same_tree "$data/photos" "$E2E_WORK/yes"
  # Into out\報告書 (the tool made out, the DLL the new folder).
  cmp "$E2E_WORK/out/報告書/報告書.txt" "$data/報告書.txt" || e2e_fail "extraction into a new folder"
  cmp "$E2E_WORK/out/double/photos.$ext" "$data/photos.$ext" || e2e_fail "the double archive's extraction"
  if [ -n "$theirs" ]; then jobs_same_tree "$theirs_expected" "$E2E_WORK/out/theirs"; fi
  # The Yes wrote the compress-mode file as the window was; the close, in decompress mode, wrote
  # the decompress-mode file.
  grep -qF "[File path] = $(W "$E2E_WORK/yes/photos.$ext")" "$prog/TevEmodeInit.ini" ||
    e2e_fail "the switch did not write the compress-mode file"
  local last=$E2E_WORK/out/double
  if [ -n "$theirs" ]; then last=$E2E_WORK/out/theirs; fi
  e2e_expect_lines "$prog/TevDmodeInit.ini" \
    "[File path] = $(W "$data/photos")" "[File filter] = 1" \
    "[After folder path] = $(W "$last")" "[After folder dialogbox path] = $(W "$last")" \
    "[After check box] = 0" "[Folder make check box] = 0" \
    "[Commondialog file path] = $(W "$prog")"
  echo "jobs_$type: ok"
}
