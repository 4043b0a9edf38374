#!/usr/bin/env bash
# Names outside code page 932 from the real window with our DLLs, which have wide twins: the start
# action (a file into ZIP, a folder into TEV, a typed archive name), drops of several items (ZIP
# and LZH, through the list file), ZIPs other programs write dropped in decompress mode (bit 11 from
# Info-ZIP's zip, the Unicode Path field, macOS's decomposed names, which come out composed), the
# overwrite question naming such a file; each archive read back by another program with every name exact. Then
# the same drop with the stand-in DLLs, which lack the twins: refused with the message of old.
. "$(dirname "$0")/../lib.sh"
e2e_begin wide_names
W() { e2e_win "$1"; }

prog=$E2E_WORK/prog d=$E2E_WORK/名前
e2e_program "$prog" ZIP32J.DLL ZIP32.DLL UNLHA32.DLL TEV.DLL 7-ZIP32.DLL
if e2e_is_standin "$prog" ZIP32J.DLL; then
  echo "wide_names: the stand-in DLLs have no wide twins: not covered"
  exit 0
fi
mkdir -p "$d/Ελληνικά" "$d/x"
for f in "한글 메모.txt" "😀.txt" "Café.txt" "♡.txt" "Ελληνικά/αρχείο.txt" "髙橋.txt"; do printf '%s\r\n' "$f" >"$d/$f"; done
python3 - "$d/x/mac.zip" <<'PY'
import sys, unicodedata, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in ("Café.txt", "がぎぐ/ぱ.txt"):
        z.writestr(unicodedata.normalize("NFD", name), name)
with zipfile.ZipFile(sys.argv[1].replace("mac.zip", "one.zip"), "w") as z:
    z.writestr("😀 ♡ 한글.txt", "again")
# The Unicode Path extra field (0x7075) over a name in other bytes.
import struct, zlib
with zipfile.ZipFile(sys.argv[1].replace("mac.zip", "up.zip"), "w") as z:
    name = "Ελληνικά ♡.txt"
    raw = name.encode("cp932", "replace")
    class Raw(zipfile.ZipInfo):  # these bytes, no flag (zipfile would flag UTF-8)
        def _encodeFilenameFlags(self):
            return raw, self.flag_bits
    i = Raw("up")
    i.extra = struct.pack("<HHBI", 0x7075, 5 + len(name.encode()), 1, zlib.crc32(raw)) + name.encode()
    z.writestr(i, name)
PY
# Bit 11, as Info-ZIP's zip writes names in a UTF-8 locale.
mkdir -p "$E2E_WORK/iz/한글"
printf 'iz\n' >"$E2E_WORK/iz/한글/Café ♡.txt"
(cd "$E2E_WORK/iz" && zip -qr "$d/x/infozip.zip" .)
printf '[Type] = 1\r\n' >"$prog/TevEmodeInit.ini"

cat >"$E2E_WORK/run1.txt" <<EOS
start $(W "$prog/tebroku.exe")
expect-menu mnuZip 1 1
set-text txtBefFilePath $(W "$d/♡.txt")
click cmdStart
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/♡.zip")
# a typed archive name outside the code page
click chkAftFilePath
sync
expect-enabled txtAftFilePath 1
set-text txtAftFilePath 😀 압축
click cmdStart
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/😀 압축.zip")
click chkAftFilePath
sync
expect-enabled txtAftFilePath 0
menu mnuTev
sync
expect-menu mnuTev 1 1
click optSelectFolder
sync
expect-check optSelectFolder 1
set-text txtBefFolderPath $(W "$d/Ελληνικά")
click cmdStart
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/Ελληνικά.tev")
menu mnuZip
sync
expect-menu mnuZip 1 1
drop main $(W "$d/한글 메모.txt")|$(W "$d/😀.txt")|$(W "$d/Café.txt")|$(W "$d/髙橋.txt")
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/한글 메모.zip")
expect-file 0 $(W "$prog/rp.lst")
menu mnuLzh
sync
expect-menu mnuLzh 1 1
drop main $(W "$d/😀.txt")|$(W "$d/Ελληνικά")
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/😀.lzh")
menu mnuDmode
sync
expect-text lblMode 解凍モ～ド
drop main $(W "$d/x/mac.zip")
wait-idle
expect-no-msgbox
drop main $(W "$d/x/up.zip")
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/x/Ελληνικά ♡.txt")
drop main $(W "$d/x/infozip.zip")
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/x/한글/Café ♡.txt")
# The overwrite question names the file whole.
drop main $(W "$d/x/one.zip")
wait-idle
expect-no-msgbox
drop main $(W "$d/x/one.zip")
wait-idle
expect-msgbox 上書きの確認
expect-box-item 1010 $(W "$d/x/😀 ♡ 한글.txt"){CRLF}は既に存在します。上書きしますか？
expect-box-fits
screenshot-box $(W "$E2E_WORK/overwrite.bmp")
answer YES
wait-idle
expect-no-msgbox
close
expect-exit 0
EOS
e2e_drive "$E2E_WORK/run1.txt" >/dev/null

names() {  # ARCHIVE: the file names another program reads from it, sorted
  case $1 in
    *.zip) python3 -c 'import sys, zipfile; print("\n".join(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/")))' "$1" ;;
    *.tev) python3 "$E2E_SOURCE/tests/tev/tev_reader.py" list "$1" | sed -n 's/^f [^ ]* [^ ]* [^ ]* //p' ;;
    *.lzh)  # lhasa writes the stored bytes: UTF-8 for these names
      rm -rf "$E2E_WORK/lhasa" && mkdir -p "$E2E_WORK/lhasa" && (cd "$E2E_WORK/lhasa" && lhasa xq "$1") &&
        (cd "$E2E_WORK/lhasa" && find . -type f | sed 's|^\./||') ;;
  esac | sort
}
expect_names() {  # ARCHIVE NAME...
  local a=$1 got want
  shift
  got=$(names "$a")
  want=$(printf '%s\n' "$@" | sort)
  [ "$got" = "$want" ] || e2e_fail "$a holds [$got], expected [$want]"
}
expect_names "$d/♡.zip" "♡.txt"
expect_names "$d/😀 압축.zip" "♡.txt"
expect_names "$d/Ελληνικά.tev" "αρχείο.txt"
expect_names "$d/한글 메모.zip" "한글 메모.txt" "😀.txt" "Café.txt" "髙橋.txt"
expect_names "$d/😀.lzh" "😀.txt" "Ελληνικά/αρχείο.txt"
7zz t "$d/한글 메모.zip" >/dev/null || e2e_fail "7zz finds the dropped ZIP damaged"
# The macOS names, composed, where the extraction put them (beside the archive).
mkdir -p "$E2E_BUILD/e2e" && convert "$E2E_WORK/overwrite.bmp" "$E2E_BUILD/e2e/wide-overwrite.png"
got=$(cd "$d/x" && find . -type f ! -name '*.zip' ! -name '😀 ♡ 한글.txt' ! -name 'Ελληνικά ♡.txt' ! -path './한글/*' | sed 's|^\./||' | sort)
want=$(printf 'Café.txt\nがぎぐ/ぱ.txt\n' | sort)
[ "$got" = "$want" ] || e2e_fail "mac.zip gave [$got], expected the composed [$want]"

# DLLs without the twins: the refusal, word for word, and no archive.
E2E_STANDIN_ONLY=1 e2e_program "$E2E_WORK/old" ZIP32J.DLL ZIP32.DLL UNLHA32.DLL TEV.DLL 7-ZIP32.DLL
printf '[Type] = 1\r\n' >"$E2E_WORK/old/TevEmodeInit.ini"
cat >"$E2E_WORK/run2.txt" <<EOS
start $(W "$E2E_WORK/old/tebroku.exe")
drop main $(W "$d/😀.txt")|$(W "$d/Café.txt")
wait-idle
expect-msgbox てぶろ～く
expect-msgbox-text 次の名前にはシステムのコードページで表せない文字が含まれているため、圧縮・解凍DLLに渡せません。{CRLF}$(W "$d/😀.txt")
answer OK
wait-idle
expect-no-msgbox
close
expect-exit 0
EOS
e2e_drive "$E2E_WORK/run2.txt" >/dev/null
# Beyond the start-up's version probes, nothing reached the stand-in.
! grep -v GetVersion "$E2E_WORK/old/standin.log" 2>/dev/null | grep -q . ||
  e2e_fail "the stand-in was called: $(grep -v GetVersion "$E2E_WORK/old/standin.log")"
echo "wide_names: names outside CP932 from the window through the wide twins; refused without them"
