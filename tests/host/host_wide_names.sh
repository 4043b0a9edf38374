#!/usr/bin/env bash
# Names outside code page 932 through the DLLs' UTF-16 twins, called by a program of its own
# (dll_host.exe) as other programs call them: a tree of such names is packed into ZIP, TEV and LZH
# and read back by other programs, each name exact; ZIPs other programs wrote (bit 11, the Unicode
# Path extra field, decomposed names as macOS writes them) are extracted through SevenZipW with the
# names composed; list files in UTF-8 and UTF-16 reach the wide entries, CP932 ones the ANSI entries.
set -euo pipefail
src=${TEBROKU_SOURCE_DIR:?run through ctest}
build=${TEBROKU_BINARY_DIR:?run through ctest}
. "$src/scripts/wine-env"
export PYTHONIOENCODING=utf-8  # the tools read and print UTF-8 (the prefix's locale, ja_JP.UTF-8)
mkdir -p "$build/host-work"
work=$(mktemp -d "$build/host-work/wide.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
win() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

prog=$work/prog
mkdir -p "$prog"
cp "$build/tests/host/dll_host.exe" "$prog/"
for d in TEV.DLL ZIP32J.DLL ZIP32.DLL 7-ZIP32.DLL UNLHA32.DLL; do cp "$build/bin/$d" "$prog/"; done

call() {  # call DLL ENTRY [ARG]: the result on stdout, the output text in $work/output.txt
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
same() {  # same WHAT WANT-FILE GOT-FILE: two sorted name lists
  diff <(sort "$2") <(sort "$3") >/dev/null || fail "$1: names differ:$(diff <(sort "$2") <(sort "$3"))"
}

# The names: Hangul with a blank, an emoji (a surrogate pair in UTF-16), accented Latin, a symbol,
# Greek in a folder, a CP932 name, and a path of such names past MAX_PATH.
data=$work/名前
long="한글 폴더 이름이 꽤 긴 경우입니다 😀😀/Ελληνικά μακρύ όνομα φακέλου ♡♡♡/Café Müller déjà vu naïve"
long="$long/$long/$long"
files=("한글 메모.txt" "😀.txt" "Café.txt" "♡.txt" "Ελληνικά/αρχείο.txt" "髙橋.txt" "$long/😀 メモ.txt")
for f in "${files[@]}"; do
  mkdir -p "$(dirname "$data/$f")"
  printf '%s\n' "$f" >"$data/$f"
done
[ ${#data} -gt 0 ] && [ $(( $(printf '%s' "$(win "$data/${files[6]}")" | wc -m) )) -gt 260 ] ||
  fail "the long path is not past MAX_PATH"
(cd "$data" && find . -mindepth 1 -type f | sed 's|^\./||') | sort >"$work/want-files"
(cd "$data" && find . -mindepth 1 | sed 's|^\./||') | sort >"$work/want-all"
out=$work/出力
mkdir -p "$out"
W=$(win "$data") O=$(win "$out")

# ZIP through ZipW, the archive itself named outside CP932; read by Python, 7-Zip, unzip, bsdtar.
zip_a="$out/♡ 압축.zip"
expect 0 ZIP32J.DLL ZipW "-r -9 \"$(win "$zip_a")\" \"$W\\\" *.*"
expect 1 7-ZIP32.DLL SevenZipCheckArchiveW "$(win "$zip_a")"
python3 -c 'import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    if not i.is_dir(): print(i.filename)' "$zip_a" >"$work/got"
same "zipfile" "$work/want-files" "$work/got"
7zz l -slt -ba "$zip_a" | sed -n 's/^Path = //p' | sort >"$work/got"
same "7zz" "$work/want-all" "$work/got"
unzip -Z1 "$zip_a" | grep -v '/$' >"$work/got"
same "unzip" "$work/want-files" "$work/got"
bsdtar -tf "$zip_a" | grep -v '/$' >"$work/got"
same "bsdtar" "$work/want-files" "$work/got"
expect 0 7-ZIP32.DLL SevenZipW "x \"$(win "$zip_a")\" \"-o$O\\zip\" *.*"
diff -r "$data" "$out/zip" || fail "the ZIP round trip through the wide entries changed the tree"
# The output buffer of a wide entry is UTF-16 (printed here in UTF-8).
grep -q '^OK (0x0)$' "$work/output.txt" || fail "SevenZipW output: $(cat "$work/output.txt")"

# TEV through TevmainW; the independent reader lists the names.
tev_a="$out/😀.tev"
expect 1 TEV.DLL TevmainW "a \"$(win "$tev_a")\" \"$W\\\" *.*"
expect 1 TEV.DLL TevCheckArchiveW "$(win "$tev_a")"
expect 0 TEV.DLL TevCheckArchiveW "$(win "$data/♡.txt")"
python3 "$src/tests/tev/tev_reader.py" list "$tev_a" | sed -n 's/^f [^ ]* [^ ]* [^ ]* //p' >"$work/got"
same "tev_reader.py" "$work/want-files" "$work/got"
expect 1 TEV.DLL TevmainW "x \"$(win "$tev_a")\" \"$O\\tev\\\" *.*"
diff -r "$data" "$out/tev" || fail "the TEV round trip through the wide entries changed the tree"

# A TEV archive holding decomposed names (the walk stores names as the folder has them) gives
# them back composed, and as stored with -kn.
nfd=$work/nfd-src
mkdir -p "$nfd"
python3 -c 'import sys, unicodedata; open(sys.argv[1] + "/" + unicodedata.normalize("NFD", "がぎぐ Café.txt"), "w").write("x")' "$nfd"
expect 1 TEV.DLL TevmainW "a \"$O\\nfd.tev\" \"$(win "$nfd")\\\" *.*"
expect 1 TEV.DLL TevmainW "x \"$O\\nfd.tev\" \"$O\\tev-nfc\\\" *.*"
expect 1 TEV.DLL TevmainW "x \"$O\\nfd.tev\" \"$O\\tev-nfd\\\" -kn *.*"
[ "$(ls "$out/tev-nfc")" = "がぎぐ Café.txt" ] || fail "TevmainW: not composed: $(ls "$out/tev-nfc" | od -c | head -3)"
[ "$(ls "$out/tev-nfd")" = "$(ls "$nfd")" ] || fail "TevmainW -kn: not as stored"
# The same through LZH (the decomposed name is no CP932 name: UTF-8 under OS id U).
expect 0 UNLHA32.DLL UnlhaW "a -d1 -y1 -h2 -jm2 \"$O\\nfd.lzh\" \"$(win "$nfd")\\\" *.*"
expect 0 UNLHA32.DLL UnlhaW "e -x1 -d1 -u3 -jyc \"$O\\nfd.lzh\" \"$O\\lzh-nfc\\\" *.*"
expect 0 UNLHA32.DLL UnlhaW "e -x1 -d1 -u3 -jyc -kn \"$O\\nfd.lzh\" \"$O\\lzh-nfd\\\" *.*"
[ "$(ls "$out/lzh-nfc")" = "がぎぐ Café.txt" ] || fail "UnlhaW: not composed"
[ "$(ls "$out/lzh-nfd")" = "$(ls "$nfd")" ] || fail "UnlhaW -kn: not as stored"

# List files named with @ in a wide command: UTF-8 without and with a mark, UTF-16LE with one.
# The ANSI entry keeps reading code page 932.
lines='"♡.txt"\r\n"한글 메모.txt"\r\n"Ελληνικά\\"\r\n'
printf "$lines" >"$work/utf8.lst"
{ printf '\xEF\xBB\xBF'; printf "$lines"; } >"$work/bom.lst"
{ printf '\xFF\xFE'; printf "$lines" | iconv -f UTF-8 -t UTF-16LE; } >"$work/utf16.lst"
printf '♡.txt\n한글 메모.txt\nΕλληνικά/\nΕλληνικά/αρχείο.txt\n' | sort >"$work/want-list"
for l in utf8 bom utf16; do
  expect 0 ZIP32J.DLL ZipW "-r -9 \"$O\\list-$l.zip\" \"$W\\\" @\"$(win "$work/$l.lst")\""
  python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' \
    "$out/list-$l.zip" >"$work/got"
  same "ZipW with the $l list" "$work/want-list" "$work/got"
done
printf '"髙橋.txt"\r\n' | iconv -f UTF-8 -t CP932 >"$work/cp932.lst"
expect 0 ZIP32J.DLL Zip "-r -9 \"$O\\list-cp932.zip\" \"$W\\\" @\"$(win "$work/cp932.lst")\""
[ "$(python3 -c 'import sys, zipfile; print(*zipfile.ZipFile(sys.argv[1]).namelist())' "$out/list-cp932.zip")" = 髙橋.txt ] ||
  fail "Zip with a CP932 list"
{ printf '\xFF\xFE'; printf '"😀.txt" -d0\r\n"Ελληνικά" -d1\r\n' | iconv -f UTF-8 -t UTF-16LE; } >"$work/tev.lst"
expect 1 TEV.DLL TevmainW "a \"$O\\list.tev\" \"$W\\\" @$(win "$work/tev.lst")"
python3 "$src/tests/tev/tev_reader.py" list "$out/list.tev" | sed 's/^[^ ]* [^ ]* [^ ]* [^ ]* //' >"$work/got"
printf '😀.txt\nΕλληνικά\nΕλληνικά/αρχείο.txt\n' >"$work/want"
same "TevmainW with a UTF-16 list" "$work/want" "$work/got"

# LZH through UnlhaW: names code page 932 cannot hold are stored in UTF-8 (OS id U), the rest in
# code page 932. lhasa writes each as stored: UTF-8 for the first, CP932 bytes for the others.
lzh_a="$out/한글.lzh"
expect 0 UNLHA32.DLL UnlhaW "a -d1 -y1 -h2 -jm2 \"$(win "$lzh_a")\" \"$W\\\" *.*"
expect 1 UNLHA32.DLL UnlhaCheckArchiveW "$(win "$lzh_a")"
lhasa t "$lzh_a" >/dev/null || fail "lhasa t rejects the LZH archive"
jlha t "$lzh_a" >/dev/null 2>&1 || fail "jlha t rejects the LZH archive"
mkdir -p "$out/lhasa"
(cd "$out/lhasa" && lhasa xq "$lzh_a") || fail "lhasa x rejects the LZH archive"
python3 - "$out/lhasa" <<'EOF' >"$work/got"
import os, sys
def name(b):
    try:
        return b.decode("utf-8")
    except UnicodeDecodeError:
        return b.decode("cp932")
top = os.fsencode(sys.argv[1])
for root, dirs, files in os.walk(top):
    for f in files:
        rel = os.path.relpath(os.path.join(root, f), top)
        print("/".join(name(p) for p in rel.split(b"/")))
EOF
same "lhasa" "$work/want-files" "$work/got"
expect 0 UNLHA32.DLL UnlhaW "e -x1 -d1 -u3 -jyc \"$(win "$lzh_a")\" \"$O\\lzh\\\" *.*"
diff -r "$data" "$out/lzh" || fail "the LZH round trip through the wide entries changed the tree"

# LZH through UnlhaW: CP932 names as ever.
mkdir -p "$work/cp932"
printf 'x\n' >"$work/cp932/髙橋.txt"
expect 0 UNLHA32.DLL UnlhaW "a -d1 -y1 -h2 -jm2 \"$O\\cp932.lzh\" \"$(win "$work/cp932")\\\" *.*"
expect 1 UNLHA32.DLL UnlhaCheckArchiveW "$O\\cp932.lzh"
mkdir -p "$out/lhasa-cp932"
(cd "$out/lhasa-cp932" && lhasa xq "$out/cp932.lzh") || fail "lhasa x rejects cp932.lzh"
# lhasa writes the stored bytes as they are: code page 932.
[ "$(python3 -c 'import os, sys; print(*(n.decode("cp932") for n in os.listdir(sys.argv[1].encode())))' "$out/lhasa-cp932")" = 髙橋.txt ] ||
  fail "lhasa does not give back 髙橋.txt"

# ZIPs other programs wrote, extracted through SevenZipW: bit 11 (Info-ZIP zip in a UTF-8
# locale), the Unicode Path extra field 0x7075 over a name in other bytes, decomposed names.
mkdir -p "$work/iz"
for f in "♡.txt" "Ελληνικά/αρχείο.txt" "한글 메모.txt"; do mkdir -p "$(dirname "$work/iz/$f")"; printf 'z\n' >"$work/iz/$f"; done
(cd "$work/iz" && zip -qr "$work/infozip.zip" .)
expect 0 7-ZIP32.DLL SevenZipW "x \"$(win "$work/infozip.zip")\" \"-o$O\\infozip\" *.*"
diff -r "$work/iz" "$out/infozip" || fail "SevenZipW: Info-ZIP's bit-11 names"
python3 - "$work" <<'EOF'
import struct, sys, unicodedata, zipfile, zlib
work = sys.argv[1]
# 0x7075: version 1, the CRC of the stored name, the UTF-8 name.
with zipfile.ZipFile(work + "/up.zip", "w") as z:
    for name in ("Café.txt", "😀.txt"):
        raw = name.encode("cp932", "replace")
        i = zipfile.ZipInfo(raw.decode("cp437"))
        i.extra = struct.pack("<HHBI", 0x7075, 5 + len(name.encode()), 1, zlib.crc32(raw)) + name.encode()
        z.writestr(i, name)
# As macOS writes them: UTF-8, bit 11, decomposed.
with zipfile.ZipFile(work + "/nfd.zip", "w") as z:
    for name in ("Café.txt", "がぎぐ/ぱ.txt", "한글.txt"):
        z.writestr(unicodedata.normalize("NFD", name), name)
# Two entries that compose to one name.
with zipfile.ZipFile(work + "/twins.zip", "w") as z:
    z.writestr("Café.txt", "composed")
    z.writestr(unicodedata.normalize("NFD", "Café.txt"), "decomposed")
EOF
expect 0 7-ZIP32.DLL SevenZipW "x \"$(win "$work/up.zip")\" \"-o$O\\up\" *.*"
(cd "$out/up" && ls) >"$work/got"
printf 'Café.txt\n😀.txt\n' >"$work/want"
same "SevenZipW: the 0x7075 names" "$work/want" "$work/got"
expect 0 7-ZIP32.DLL SevenZipW "x \"$(win "$work/nfd.zip")\" \"-o$O\\nfd\" *.*"
(cd "$out/nfd" && find . -type f | sed 's|^\./||' | sort) >"$work/got"
printf 'Café.txt\nがぎぐ/ぱ.txt\n한글.txt\n' | sort >"$work/want"
same "SevenZipW: decomposed names composed" "$work/want" "$work/got"
# -kn keeps them as stored.
expect 0 7-ZIP32.DLL SevenZipW "x -kn \"$(win "$work/nfd.zip")\" \"-o$O\\nfd-kept\" *.*"
(cd "$out/nfd-kept" && find . -type f | sed 's|^\./||') >"$work/got"
python3 -c 'import unicodedata; print("\n".join(unicodedata.normalize("NFD", n) for n in ("Café.txt", "がぎぐ/ぱ.txt", "한글.txt")))' >"$work/want"
same "SevenZipW -kn: names as stored" "$work/want" "$work/got"
# Composed twins land on one file, as two entries of one name do: with -y the later one wins.
expect 0 7-ZIP32.DLL SevenZipW "x -y \"$(win "$work/twins.zip")\" \"-o$O\\twins\" *.*"
[ "$(ls "$out/twins")" = Café.txt ] && [ "$(cat "$out/twins/Café.txt")" = decomposed ] ||
  fail "SevenZipW: composed twins: $(ls "$out/twins")"
# ZipW -u finds each old entry by its decoded name, whichever way it was stored: bit 11, the
# Unicode Path field over other bytes, code page 932 bytes without a flag (an older writer), and a
# decomposed name (the file its extraction makes): each is replaced, none added twice.
upd=$work/upd
mkdir -p "$upd"
python3 - "$work" <<'EOF'
import struct, sys, unicodedata, zipfile, zlib
work = sys.argv[1]
with zipfile.ZipFile(work + "/old.zip", "w") as z:
    z.writestr("♡.txt", "old")                                        # bit 11
    raw = "😀.txt".encode("cp932", "replace")
    i = zipfile.ZipInfo(raw.decode("cp437"))
    i.extra = struct.pack("<HHBI", 0x7075, 5 + len("😀.txt".encode()), 1, zlib.crc32(raw)) + "😀.txt".encode()
    z.writestr(i, "old")                                              # 0x7075
    class Raw(zipfile.ZipInfo):  # stored as these bytes, no flag (zipfile would flag UTF-8)
        def _encodeFilenameFlags(self):
            return "髙橋.txt".encode("cp932"), self.flag_bits
    z.writestr(Raw("cp932"), "old")                                   # CP932, no flag
    z.writestr(unicodedata.normalize("NFD", "Café.txt"), "old")       # decomposed
for n in ("♡.txt", "😀.txt", "髙橋.txt", "Café.txt"):
    open(work + "/upd/" + n, "w").write("new")
EOF
touch -d '2030-01-01' "$upd/♡.txt" "$upd/😀.txt" "$upd/髙橋.txt" "$upd/Café.txt"
cp "$work/old.zip" "$out/upd.zip"
expect 0 ZIP32J.DLL ZipW "-u -r -9 \"$O\\upd.zip\" \"$(win "$upd")\\\" *.*"
python3 - "$out/upd.zip" <<'EOF' || fail "ZipW -u: an entry stored another way was not replaced"
import struct, sys, unicodedata, zipfile
z = zipfile.ZipFile(sys.argv[1])
def name(i):
    if i.flag_bits & 0x800: return i.filename
    x = i.extra
    while len(x) >= 4:
        tag, size = struct.unpack("<HH", x[:4])
        if tag == 0x7075: return x[9:4 + size].decode()
        x = x[4 + size:]
    return i.orig_filename.encode("cp437").decode("cp932")
got = {unicodedata.normalize("NFC", name(i)): z.read(i).decode() for i in z.infolist()}
if len(z.infolist()) != 4 or set(got.values()) != {"new"}:
    print(got, file=sys.stderr)
    sys.exit(1)
EOF
echo "host: names outside CP932 through the wide entries"

