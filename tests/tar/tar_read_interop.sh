#!/usr/bin/env bash
# Tar archives of GNU tar (ustar, pax, gnu) and bsdtar, gzip and bzip2 files (one and two members),
# split ZIPs of Info-ZIP and 7-Zip,
# made at test time, extracted by our reader to exactly the tree they were made from (bytes, and
# times to the second); then a table of damaged and hostile archives, each with its result code and
# what must not be left behind.
#   tar_read_interop.sh <tar_read_cli> [<program folder with 7-ZIP32.DLL>]
# With a program folder the extraction goes through 7-ZIP32.DLL's SevenZip entry under Wine.
set -euo pipefail
cli=$1
bindir=${2:-}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
for tool in tar gzip bzip2 xz python3; do
  command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
bsdtar=$(command -v bsdtar || true)

. "$root/tests/common/interop_env.sh"
interop_begin

# The tree: text, incompressible data, an empty file and folder, Japanese names, a path of more
# than 100 characters (ustar splits it, pax and gnu keep it whole), a read-only file.
src=$work/src
long="長いフォルダの名前がここにある/another-rather-long-folder-name-for-the-test/and-a-third-one-to-pass-the-limit"
mkdir -p "$src/sub/深い フォルダ" "$src/空のフォルダ" "$src/$long"
for i in $(seq 1 400); do echo "line $i of a text that compresses well"; done >"$src/readme.txt"
head -c 300000 /dev/urandom >"$src/sub/random.bin"
: >"$src/empty.txt"
printf '日本語の内容\r\n' >"$src/sub/深い フォルダ/表計算 ソフト.txt"
cp "$src/readme.txt" "$src/$long/ファイル名も長めにしておきます.txt"
echo "keep me" >"$src/ro.txt"
chmod 444 "$src/ro.txt"
touch -d '2021-03-04 05:06:08' "$src/readme.txt"
touch -d '2019-12-31 23:59:59' "$src/$long/ファイル名も長めにしておきます.txt"

arc=$work/archives
mkdir -p "$arc"
(cd "$src" && tar --format=ustar -cf "$arc/gnu-ustar.tar" .)
(cd "$src" && tar --format=pax -cf "$arc/gnu-pax.tar" .)
(cd "$src" && tar --format=gnu -cf "$arc/gnu-gnu.tar" .)
(cd "$src" && tar --format=pax -czf "$arc/gnu-pax.tar.gz" .)
(cd "$src" && tar --format=gnu -czf "$arc/gnu.tgz" .)
(cd "$src" && tar -cjf "$arc/gnu.tar.bz2" .)
(cd "$src" && tar -cJf "$arc/gnu.tar.xz" .)
if [ -n "$bsdtar" ]; then
  (cd "$src" && "$bsdtar" -cf "$arc/bsdtar.tar" .)
  (cd "$src" && "$bsdtar" -czf "$arc/bsdtar.tar.gz" .)
fi
# One file: gzip with its name stored, two gzip members one after the other, bzip2.
gzip -c "$src/readme.txt" >"$arc/readme.txt.gz"
touch -d '2020-02-02 02:02:02' "$arc/readme.txt.gz"
{ head -c 150000 "$src/sub/random.bin" | gzip -c; tail -c +150001 "$src/sub/random.bin" | gzip -c; } >"$arc/random.bin.gz"
bzip2 -c "$src/sub/random.bin" >"$arc/random.bin.bz2"
{ head -c 150000 "$src/sub/random.bin" | bzip2 -c; tail -c +150001 "$src/sub/random.bin" | bzip2 -c; } >"$arc/two-streams.bin.bz2"

status=0
# run <archive> <output>: the result code as "0x..." in $result and the notes in $work/notes.txt.
run() {
  local out
  if [ -n "$bindir" ]; then
    out=$(tebroku_wine "$cli" "$(winepath -w "$bindir")" "$(winepath -w "$1")" "$(winepath -w "$2")" 2>/dev/null | tr -d '\r') ||
      { echo "FAIL $1: $out"; status=1; }
  else
    out=$("$cli" "$1" "$2")
  fi
  printf '%s\n' "$out" >"$work/notes.txt"
  result=$(sed -n 's/^result //p' <<<"$out")
  type=$(sed -n 's/^type //p' <<<"$out")
}
same_tree() {  # name out
  if ! diff -r "$src" "$2" >"$work/diff.txt" 2>&1; then
    echo "FAIL $1: tree differs"; head -20 "$work/diff.txt"; status=1; return 1
  fi
  for f in readme.txt "$long/ファイル名も長めにしておきます.txt"; do
    if [ "$(stat -c %Y "$2/$f")" != "$(stat -c %Y "$src/$f")" ]; then
      echo "FAIL $1: modification time of $f not restored"; status=1; return 1
    fi
  done
  # The read-only bit is a Windows attribute (Wine keeps it as the file's missing write bits).
  if [ -n "$bindir" ] && [ "$(stat -c %A "$2/ro.txt" | cut -c3)" = w ]; then
    echo "FAIL $1: ro.txt is not read-only"; status=1; return 1
  fi
}
# check <archive> [<type number through the DLL>]
check() {
  local name=$1 out=$work/out-$1
  run "$arc/$name" "$out"
  if [ "$result" != 0x0 ]; then
    echo "FAIL $name: result $result"; cat "$work/notes.txt"; status=1; return
  fi
  if [ -n "${2:-}" ] && [ "$type" != "$2" ]; then
    echo "FAIL $name: type $type, not $2"; status=1; return
  fi
  if same_tree "$name" "$out"; then echo "ok   $name"; fi
}
check gnu-ustar.tar 3
check gnu-pax.tar 3
check gnu-gnu.tar 3
check gnu-pax.tar.gz 8
check gnu.tgz 8
if [ -n "$bsdtar" ]; then check bsdtar.tar 3; check bsdtar.tar.gz 8; fi

# single <archive> <expected file> <source file> [type]
single() {
  local out=$work/single-$1
  run "$arc/$1" "$out"
  if [ "$result" != 0x0 ]; then echo "FAIL $1: result $result"; status=1
  elif ! cmp -s "$out/$2" "$3"; then echo "FAIL $1: $2 differs or is missing"; ls -la "$out"; status=1
  elif [ "$(stat -c %Y "$out/$2")" != "$(stat -c %Y "$arc/$1")" ]; then echo "FAIL $1: not the archive's time"; status=1
  elif [ -n "${4:-}" ] && [ "$type" != "$4" ]; then echo "FAIL $1: type $type, not $4"; status=1
  else echo "ok   $1"; fi
}
single readme.txt.gz readme.txt "$src/readme.txt" 4
single random.bin.gz random.bin "$src/sub/random.bin" 4

check gnu.tar.bz2 9
check gnu.tar.xz 10
single random.bin.bz2 random.bin "$src/sub/random.bin" 5
single two-streams.bin.bz2 two-streams.bin "$src/sub/random.bin" 5

# ---- Split ZIPs: Info-ZIP's name.z01 ... name.zip and 7-Zip's volumes name.zip.001 ..., each set
# extracted whole from any of its segments.
sevenzip=$(command -v 7zz || command -v 7z || true)
if command -v zip >/dev/null && [ -n "$sevenzip" ]; then
  mkdir -p "$arc/split"
  (cd "$src" && zip -qr -s 64k "$arc/split/info.zip" .)
  (cd "$src" && "$sevenzip" a -bd -v64k -tzip "$arc/split/seven.zip" . >/dev/null)
  for seg in info.z01 info.z03 info.zip seven.zip.001 seven.zip.003; do check "split/$seg" 7; done
  # A set without its last segment, or without one in the middle, and a first segment alone under
  # another name (its split mark at the start): damaged, nothing written.
  mkdir -p "$work/nolast" "$work/nomiddle" "$work/lone"
  cp "$arc"/split/info.z0* "$work/nolast/"
  cp "$arc"/split/info.z01 "$arc"/split/info.zip "$work/nomiddle/"
  cp "$arc"/split/info.z01 "$work/lone/first.zip"
  for set in nolast/info.z01 nomiddle/info.zip lone/first.zip; do
    run "$work/$set" "$work/out-$set"
    if [ "$result" = 0x8008 ] && [ -z "$(find "$work/out-$set" -type f 2>/dev/null)" ]; then echo "ok   $set: 0x8008"
    else echo "FAIL $set: result $result"; status=1; fi
  done
else
  echo "skipped: split ZIPs (zip or 7-Zip missing)"
fi

# A file that is no archive: none of the kinds.
printf 'just text\n' >"$arc/plain.txt"
run "$arc/plain.txt" "$work/out-plain"
if [ "$result" = 0x8007 ] && [ "$type" = 0 ]; then echo "ok   plain.txt: not an archive"
else echo "FAIL plain.txt: result $result, type $type"; status=1; fi

# ---- Damaged and hostile archives -------------------------------------------------------------
# Each: a name, how it is made (python, given the archives folder and the output name), the result
# code, and a path (relative to the work folder) that must not exist afterwards.
bad=$work/bad
mkdir -p "$bad"
python3 - "$arc" "$bad" <<'PY'
import gzip, io, os, sys, tarfile, zlib
arc, bad = sys.argv[1], sys.argv[2]
def put(name, data):
    open(os.path.join(bad, name), "wb").write(data)
def tar_of(members, fmt=tarfile.GNU_FORMAT):
    b = io.BytesIO()
    with tarfile.open(fileobj=b, mode="w", format=fmt) as t:
        for info, data in members:
            t.addfile(info, io.BytesIO(data) if data is not None else None)
    return b.getvalue()
def member(name, data=b"", kind=tarfile.REGTYPE, link=""):
    i = tarfile.TarInfo(name); i.type = kind; i.linkname = link; i.mtime = 1600000000
    if kind == tarfile.REGTYPE: i.size = len(data)
    return (i, data if kind == tarfile.REGTYPE else None)
ustar = open(os.path.join(arc, "gnu-ustar.tar"), "rb").read()
tgz = open(os.path.join(arc, "gnu-pax.tar.gz"), "rb").read()
put("cut.tar", ustar[: len(ustar) // 2 + 100])
# The second header's name changed: its checksum no longer matches.
b = bytearray(ustar); b[512 + 512 * ((int(b[124:135], 8) + 511) // 512) + 3] ^= 1; put("checksum.tar", bytes(b))
# A header that says 10 MB of data where 100 bytes follow.
t = bytearray(tar_of([member("lying.bin", b"x" * 100)], tarfile.USTAR_FORMAT))
t[124:136] = b"%011o\0" % (10 << 20)
s = sum(t[:148]) + 8 * 32 + sum(t[156:512]); t[148:156] = b"%06o\0 " % s
put("lying.tar", bytes(t[:1024]))
put("climbing.tar", tar_of([member("../evil.txt", b"evil"), member("/abs.txt", b"abs"),
                            member("C:/drive.txt", b"d"), member("x/../../up.txt", b"up"),
                            member("ads.txt:stream", b"a"), member("CON", b"c"), member("good.txt", b"good")]))
put("links.tar", tar_of([member("out", kind=tarfile.SYMTYPE, link="../../outside"),
                         member("hard", kind=tarfile.LNKTYPE, link="/etc/passwd"),
                         member("out/inside.txt", b"in"), member("fine.txt", b"fine")]))
b = bytearray(tgz); b[-8] ^= 0xFF; put("crc.tar.gz", bytes(b))
put("cut.tar.gz", tgz[: len(tgz) * 2 // 3])
b = bytearray(tgz); mid = len(b) // 2
for k in range(64): b[mid + k] ^= 0x55
put("data.tar.gz", bytes(b))
g = gzip.compress(b"some text\n" * 1000); b = bytearray(g); b[-4] ^= 1; put("length.txt.gz", bytes(b))
put("junk.txt.gz", gzip.compress(b"text\n") + b"junk after it")
tbz = open(os.path.join(arc, "gnu.tar.bz2"), "rb").read()
b = bytearray(tbz); b[10] ^= 1; put("crc.tar.bz2", bytes(b))  # the first block's CRC
put("cut.tar.bz2", tbz[: len(tbz) // 2])
b = bytearray(tbz); b[-2] ^= 1; put("stream-crc.tar.bz2", bytes(b))  # the stream's combined CRC
PY
status_bad() {  # name code [must-not-exist ...]
  local name=$1 code=$2; shift 2
  local out=$work/bad-$name
  run "$bad/$name" "$out"
  local ok=1
  grep -Eqx "$code" <<<"$result" || { echo "FAIL $name: result $result, not $code"; cat "$work/notes.txt"; ok=0; }
  for p in "$@"; do
    if [ -e "$work/$p" ] || [ -L "$work/$p" ]; then echo "FAIL $name: $p exists"; ok=0; fi
  done
  if [ $ok = 1 ]; then echo "ok   $name: $code"; else status=1; fi
}
status_bad cut.tar 0x8008
status_bad checksum.tar 0x8008
status_bad lying.tar 0x8008 bad-lying.tar/lying.bin
status_bad climbing.tar 0x800B evil.txt abs.txt bad-climbing.tar/C: up.txt bad-climbing.tar/CON "bad-climbing.tar/ads.txt:stream"
[ -f "$work/bad-climbing.tar/good.txt" ] || { echo "FAIL climbing.tar: good.txt not extracted"; status=1; }
status_bad links.tar 0x0 outside bad-links.tar/hard
if [ -L "$work/bad-links.tar/out" ] || [ ! -f "$work/bad-links.tar/fine.txt" ] || ! grep -q "skipped symbolic link: out -> ../../outside" "$work/notes.txt" ||
   ! grep -q "skipped hard link: hard -> /etc/passwd" "$work/notes.txt"; then
  echo "FAIL links.tar: links not skipped and reported"; cat "$work/notes.txt"; status=1
fi
# A wrong CRC at the end of the one gzip member: every file made from it is taken back.
status_bad crc.tar.gz 0x8009
[ -z "$(find "$work/bad-crc.tar.gz" -type f 2>/dev/null)" ] || { echo "FAIL crc.tar.gz: files left"; status=1; }
status_bad cut.tar.gz 0x8008
# Bytes changed inside the deflate data: bad codes, or (stored blocks) a wrong CRC.
status_bad data.tar.gz '0x8008|0x8009'
status_bad length.txt.gz 0x8009 bad-length.txt.gz/length.txt
status_bad junk.txt.gz 0x8008 bad-junk.txt.gz/junk.txt
status_bad crc.tar.bz2 0x8009
[ -z "$(find "$work/bad-crc.tar.bz2" -type f 2>/dev/null)" ] || { echo "FAIL crc.tar.bz2: files left"; status=1; }
status_bad cut.tar.bz2 0x8008
status_bad stream-crc.tar.bz2 0x8009
exit $status
