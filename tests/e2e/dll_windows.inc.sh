# Sourced by dll_windows.sh and dll_windows_144dpi.sh (after lib.sh and e2e_begin): the archiver
# DLLs' own windows from the real tool (what is checked: dll_windows.sh).
#
# dll_windows_run TAG   TAG goes into the pictures' names: build/win/e2e/dll-<what>TAG.png
dll_windows_run() {
local tag=$1
prog=$E2E_WORK/prog
e2e_program "$prog" ZIP32J.DLL ZIP32.DLL UNLHA32.DLL TEV.DLL 7-ZIP32.DLL
W() { e2e_win "$1"; }
name='報告_最終 & 控え.txt'
big_mb=${E2E_BIG_MB:-600}
# Enough small files that the LZH job over them outlives several readings of its progress window
# (2,500 took 0.8 s under Wine once the writers stopped reading each file twice).
many_files=${E2E_MANY_FILES:-5000}

# A folder whose path with $name in it is 250 characters as the tool sees it (ASCII folders: the
# path must stay within 260 bytes in code page 932 for the tool's own checks).
dest=$E2E_WORK/d
base=$(W "$dest")
# Folders of up to 40 characters joined by "/" so that base\rel\name is 250 characters.
long_rel() {  # LENGTH: a relative path of exactly that many characters
  python3 -c 'import sys
n = int(sys.argv[1]); parts = []
while n > 0:
    k = min(40, n) if n != 41 else 30  # never leave a part of one character after a "/"
    parts.append(("folder_" + "x" * 40)[:k]); n -= k + 1
print("/".join(parts))' "$1"
}
rel=$(long_rel $(( 250 - ${#base} - 1 - ${#name} - 1 )))
long="$dest/$rel/$name"
longwin=$(W "$long")
[ ${#longwin} -eq 250 ] || e2e_fail "the long path has ${#longwin} characters: $longwin"

src=$E2E_WORK/src
mkdir -p "$src/$rel" "$dest/$rel"
printf 'the archived copy\r\n' >"$src/$rel/$name"
for i in 1 2 3 4 5 6; do printf 'small %s\r\n' "$i" >"$src/small$i.txt"; done
# One large file (one thread inflates it) makes the job outlive the answers.
head -c $(( big_mb << 20 )) /dev/zero >"$src/big.bin"
parts="big.bin"
printf 'the copy on disk\r\n' >"$long"
# Times the question must show as they are (the archive keeps the DOS time, local, in 2 s steps).
touch -d '2026-12-20 08:30:05' "$long"
touch -d '2026-12-24 21:15:42' "$src/$rel/$name"
# Many small text files in a few folders: the count moves file by file, whichever way.
many=$E2E_WORK/many
python3 - "$many" "$many_files" <<'PY'
import os, random, sys
d, n = sys.argv[1], int(sys.argv[2])
words = [("語%d word%d" % (i, i * 7919 % 1000)).encode("utf-8") for i in range(2000)]
rnd = random.Random(11)
for i in range(n):
    sub = os.path.join(d, "folder_%02d" % (i % 16))
    os.makedirs(sub, exist_ok=True)
    text = b" ".join(rnd.choice(words) for _ in range(rnd.randint(200, 4000)))
    open(os.path.join(sub, "text_%04d.txt" % i), "wb").write(text)
PY

# The long-named entry first, so that both questions come before the large file.
(cd "$src" && zip -q -X -0 -P secret "$dest/enc.zip" "$rel/$name" small1.txt small2.txt small3.txt &&
  zip -q -X -P secret "$dest/enc.zip" $parts small4.txt small5.txt small6.txt)

# An entry whose own name is 250 characters (what the password question shows).
pw=$E2E_WORK/pw
mkdir -p "$pw"
entry="$(long_rel $(( 250 - ${#name} - 1 )))/"
[ $(( ${#entry} + ${#name} )) -eq 250 ] || e2e_fail "entry length"
mkdir -p "$src/pw/$entry"
printf 'secret\r\n' >"$src/pw/$entry$name"
(cd "$src/pw" && zip -q -X -P secret "$pw/pw.zip" "$entry$name")
entrywin="${entry//\//\\}$name"

shots=$E2E_BUILD/e2e
mkdir -p "$shots"
cat >"$E2E_WORK/run.txt" <<EOS
start $(W "$prog/tebroku.exe")
# Away from the screen's corner, so that centring over the tool is seen in both directions.
move 340 100
menu mnuDmode
sync
expect-text lblMode 解凍モ～ド
set-text txtBefFilePath $(W "$dest/enc.zip")
click cmdStart
wait-idle
expect-msgbox 上書きの確認
expect-box-item 1010 $longwin{CRLF}は既に存在します。上書きしますか？
expect-box-item 1013 既存のファイル
expect-box-item 1014 18 バイト
expect-box-item 1015 2026/12/20 08:30:05
expect-box-item 1016 書庫内のファイル
expect-box-item 1017 19 バイト
expect-box-item 1018 2026/12/24 21:15:42
expect-box-fits
expect-box-placed
screenshot-box $(W "$E2E_WORK/overwrite.bmp")
expect-enabled main 0
answer YES
expect-enabled main 0
wait-idle
# (the entries are read in parallel: whichever asks first is named)
expect-msgbox パスワードの入力
expect-box-fits
input secret
answer OK
expect-enabled main 0
# While the job runs: a person's click on the start button and on the close box reach nothing.
mouse-click cmdStart
mouse-close
sleep 200
expect-enabled main 0
wait-idle
expect-no-msgbox
expect-enabled main 1
expect-text cmdStart 解凍開始

set-text txtBefFilePath $(W "$pw/pw.zip")
click cmdStart
wait-idle
expect-msgbox パスワードの入力
expect-box-item 1020 $entrywin
expect-box-fits
expect-box-placed
screenshot-box $(W "$E2E_WORK/password.bmp")
answer CANCEL
wait-idle
expect-msgbox-text 解凍に失敗しました。Error Code:0x800D
answer OK
expect-enabled main 1

menu mnuEmode
sync
expect-text lblMode 圧縮モ～ド
menu mnuLzh
sync
expect-menu mnuLzh 1 1
click optSelectFolder
sync
expect-check optSelectFolder 1
set-text txtBefFolderPath $(W "$many")
click cmdStart
progress-watch $(W "$E2E_WORK/compress.bmp")
wait-idle
expect-no-msgbox
menu mnuDmode
sync
expect-text lblMode 解凍モ～ド
set-text txtBefFilePath $(W "$E2E_WORK/many.lzh")
click chkAftFolderPath
sync
expect-check chkAftFolderPath 0
set-text txtAftFolderPath $(W "$E2E_WORK/back")
click cmdStart
progress-watch $(W "$E2E_WORK/extract.bmp")
wait-idle
expect-no-msgbox
close
expect-exit 0
EOS
e2e_drive "$E2E_WORK/run.txt"

cmp "$src/$rel/$name" "$long" || e2e_fail "the existing file was not overwritten"
for p in $parts; do cmp "$src/$p" "$dest/$p" || e2e_fail "$p differs"; done
for i in 1 2 3 4 5 6; do cmp "$src/small$i.txt" "$dest/small$i.txt" || e2e_fail "small$i.txt differs"; done
lhasa t "$E2E_WORK/many.lzh" >/dev/null || e2e_fail "lhasa finds many.lzh damaged"
diff -r "$many" "$E2E_WORK/back" >&2 || e2e_fail "the LZH round trip differs"
for s in overwrite password compress extract; do convert "$E2E_WORK/$s.bmp" "$shots/dll-$s$tag.png"; done
}
