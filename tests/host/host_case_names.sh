#!/usr/bin/env bash
# A case-sensitive source folder (a Linux folder under Wine; on Windows a network share or a folder
# with case sensitivity turned on) holds A.txt and a.txt: each writer stores both, exactly as they
# are named, once by a new archive and once more by an update of it. Other readers (Info-ZIP,
# lhasa, the TEV reader of tests/tev) check the entries and their data, which Wine's own file calls
# could not tell apart.
set -euo pipefail
src=${TEBROKU_SOURCE_DIR:?run through ctest}
build=${TEBROKU_BINARY_DIR:?run through ctest}
. "$src/scripts/wine-env"
mkdir -p "$build/host-work"
work=$(mktemp -d "$build/host-work/case.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
win() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }
prog=$work/prog
mkdir -p "$prog"
cp "$build/tests/host/dll_host.exe" "$prog/"
for d in TEV.DLL ZIP32J.DLL ZIP32.DLL UNLHA32.DLL; do cp "$build/bin/$d" "$prog/"; done
expect() {  # expect WANT DLL ENTRY ARG
  local got
  got=$(cd "$prog" && tebroku_wine "$prog/dll_host.exe" "$(win "$prog/$2")" "$3" "$4" | tr -d '\r' | sed -n '1s/^result //p')
  [ "$got" = "$1" ] || fail "$2 $3 $4: result $got, expected $1"
}

data=$work/data
mkdir -p "$data/case/Sub" "$data/case/sub"
printf 'upper\n' >"$data/case/A.txt"
printf 'lower\n' >"$data/case/a.txt"
printf 'upper sub\n' >"$data/case/Sub/x.txt"
printf 'lower sub\n' >"$data/case/sub/x.txt"
W=$(win "$data") O=$(win "$work")
want=$'case/A.txt upper\ncase/Sub/x.txt upper sub\ncase/a.txt lower\ncase/sub/x.txt lower sub'

# list-of NAME DATA lines from an extracted tree.
tree() { (cd "$1" && find case -type f | LC_ALL=C sort | while read -r f; do echo "$f $(cat "$f")"; done); }

for round in new update; do
  if [ $round = update ]; then touch -d '+1 min' "$data/case/A.txt" "$data/case/a.txt"; fi
  expect 1 TEV.DLL Tevmain "a \"$O\\c.tev\" \"$W\\\" \"case\""
  expect 0 ZIP32J.DLL Zip "-r -u -9 \"$O\\c.zip\" \"$W\\\" \"case\""
  expect 0 UNLHA32.DLL Unlha "u -d1 \"$O\\c.lzh\" \"$W\\\" \"case\""

  rm -rf "$work/x" && mkdir -p "$work/x/zip" "$work/x/lzh"
  python3 "$src/tests/tev/tev_reader.py" extract "$work/c.tev" "$work/x/tev" || fail "$round: TEV reader"
  (cd "$work/x/zip" && unzip -q "$work/c.zip") || fail "$round: unzip"
  (cd "$work/x/lzh" && lhasa xq "$work/c.lzh") || fail "$round: lhasa"
  for f in tev zip lzh; do
    got=$(tree "$work/x/$f")
    [ "$got" = "$want" ] || fail "$round $f: both files kept, each with its own data; got:"$'\n'"$got"
  done
done
echo "A.txt and a.txt kept by TEV, ZIP and LZH"
