#!/usr/bin/env bash
# The per-user installer, as a user meets it, in a Wine prefix of its own: scripts/make-msi builds
# an older and the current version's installer from this build's binaries.
#   the database: per user, no elevation, code page 932, the Japanese names, what removal takes
#   install (silent): the files, the Start menu's and 送る's shortcuts (their targets read back),
#     the right-click keys, Japanese names intact
#   the right-click command, with %1 replaced as Explorer does: a folder with blanks and Japanese
#     in its name compressed; an archive offered for extraction and extracted; three items of one
#     selection (three instances) one archive
#   upgrade to the current version over the older one: one product, the changed settings file kept
#   the other architecture's installer of the same version takes the installation over
#   removal (silent): the folder, the shortcuts and the keys gone; the user's archives beside them
#     untouched
. "$(dirname "$0")/../e2e/lib.sh"
export TEBROKU_WINEPREFIX=$E2E_BUILD/package-wine
export WINEPREFIX=$TEBROKU_WINEPREFIX
# No menu entries of the host's desktop for the shortcuts the installer makes.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
e2e_begin msi_install
tebroku_wine_prefix >/dev/null
tebroku_wine_services
trap 'wineserver -k 2>/dev/null || true; e2e_cleanup' EXIT
W() { e2e_win "$1"; }
check() { "$@" || e2e_fail "failed: $*"; }
pc() { tebroku_wine "$E2E_BUILD/tests/package/pkgcheck.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
unix() { winepath -u "$1" 2>/dev/null; }
# The products installed under our name: version, one a line. (Wine forgets a product's upgrade
# code once an older version of it has been removed by the upgrade, so they are found by name.)
ours() { pc products | { grep ' | てぶろ～く | ' || true; } | sed 's/.* | //'; }

version=$(sed -n 's/^#define TEBROKU_VERSION_TEXT "\(.*\)"$/\1/p' "$E2E_SOURCE/dialogs/VersionNumber.h")
IFS=. read -r major minor <<<"$version"
if [ "$minor" -gt 0 ]; then older=$major.$((minor - 1)); else older=$((major - 1)).99; fi

# A product left by a run that stopped half-way goes first.
pc products | { grep ' | てぶろ～く | ' || true; } | while IFS='|' read -r code _; do
  tebroku_wine msiexec /x "${code// /}" /qn </dev/null >/dev/null 2>&1 || true
done

stage=$E2E_WORK/stage
mkdir -p "$stage/doc"
for f in tebroku.exe TEV.DLL ZIP32J.DLL ZIP32.DLL IZIP32J.DLL 7-ZIP32.DLL UNLHA32.DLL; do
  cp "$E2E_BUILD/bin/$f" "$stage/"
done
cp "$E2E_SOURCE/LICENSE" "$stage/LICENSE.txt"
iconv -f UTF-8 -t CP932 "$E2E_SOURCE/docs/user-guide-ja.txt" >"$stage/はじめにお読みください.txt"
for f in "$E2E_SOURCE"/docs/ja/*.txt; do cp "$f" "$stage/doc/"; done
"$E2E_SOURCE/scripts/make-msi" "$stage" x86 "$older" "$E2E_WORK/old.msi" 2>/dev/null
"$E2E_SOURCE/scripts/make-msi" "$stage" x86 "$version" "$E2E_WORK/new.msi" 2>/dev/null
# The other architecture's installer of the same release (of the same files here: what is tested
# is that it takes the installation over).
"$E2E_SOURCE/scripts/make-msi" "$stage" x64 "$version" "$E2E_WORK/other.msi" 2>/dev/null

# --- the database
suminfo=$(msiinfo suminfo "$E2E_WORK/new.msi")
# Word count 10: compressed (2) and no elevation needed (8).
grep -qx 'Source: 10 (a)' <<<"$suminfo" || e2e_fail "word count: $suminfo"
grep -qx 'Template: Intel;1041' <<<"$suminfo" || e2e_fail "template: $suminfo"
[ "$(msiinfo export "$E2E_WORK/new.msi" _ForceCodepage | tr -d '\r\0' | tail -1)" = "932	_ForceCodepage" ] ||
  e2e_fail "the database's code page is not 932"
props=$(msiinfo export "$E2E_WORK/new.msi" Property | tr -d '\r')
grep -qx 'ProductName	てぶろ～く' <<<"$props" || e2e_fail "product name: $props"
grep -q '^ALLUSERS' <<<"$props" && e2e_fail "ALLUSERS is set: a per-machine install"
dump=$E2E_WORK/dump
mkdir -p "$dump" && (cd "$dump" && msidump -t "$E2E_WORK/new.msi" >/dev/null)
[ "$(tail -n +4 "$dump/RemoveFile.idt" | tr -d '\r' | cut -f3,5 | sort | tr '\n' '/')" = "	2/	2/TevDmodeInit.ini	2/TevEmodeInit.ini	2/rp-*.lst	2/rp.lst	2/" ] ||
  e2e_fail "removal takes: $(cat "$dump/RemoveFile.idt")"
grep -q $'^INSTALLDIR\tProgramsDir\tTEBROKU|てぶろ～く\r$' "$dump/Directory.idt" ||
  e2e_fail "the folder's name: $(cat "$dump/Directory.idt")"

# --- install the older version silently
check tebroku_wine msiexec /i "$(W "$E2E_WORK/old.msi")" /qn </dev/null >/dev/null 2>&1
local_app=$(pc folder 28) programs=$(pc folder 2) sendto=$(pc folder 9)
dir="$local_app\\Programs\\てぶろ～く"
udir=$(unix "$dir")
[ "$(cd "$udir" && find . -type f | sort | tr '\n' '/')" = "$(cd "$stage" && find . -type f | sort | tr '\n' '/')" ] ||
  e2e_fail "installed: $(cd "$udir" && find . | sort)"
cmp -s "$udir/tebroku.exe" "$stage/tebroku.exe" || e2e_fail "tebroku.exe differs"
for lnk in "$programs\\てぶろ～く.lnk" "$sendto\\てぶろ～く.lnk"; do
  [ "$(pc lnk "$lnk" | tr '\n' '|')" = "$dir\\tebroku.exe|$dir\\|" ] || e2e_fail "$lnk: $(pc lnk "$lnk")"
done
for class in '*' Directory; do
  [ "$(pc reg "Software\\Classes\\$class\\shell\\tebroku")" = "てぶろ～くで圧縮・解凍" ] || e2e_fail "$class: entry"
  [ "$(pc reg "Software\\Classes\\$class\\shell\\tebroku\\command")" = "\"$dir\\tebroku.exe\" \"%1\"" ] ||
    e2e_fail "$class: command $(pc reg "Software\\Classes\\$class\\shell\\tebroku\\command")"
done
[ "$(ours)" = "$older.0" ] || e2e_fail "installed: $(pc products)"

# --- the right-click entry, run as Explorer runs it
d=$E2E_WORK/data
mkdir -p "$d/私の 書類 2026/写真" "$d/x" "$d/sel 選択/中 フォルダ"
python3 - "$d" <<'PY'
import os, sys
d = sys.argv[1]
for path, data in (("私の 書類 2026/報告 一.txt", b"report\r\n" * 3000), ("私の 書類 2026/写真/a.bin", os.urandom(50000)),
                   ("sel 選択/b メモ.txt", b"b\r\n"), ("sel 選択/a.txt", b"a\r\n" * 10), ("sel 選択/中 フォルダ/c.txt", b"c")):
    with open(os.path.join(d, path), "wb") as f:
        f.write(data)
PY
folder_cmd=$(pc verb Directory "$(W "$d/私の 書類 2026")")
cat >"$E2E_WORK/folder.txt" <<EOS
start-line $folder_cmd
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/私の 書類 2026.tev")
close
expect-exit 0
EOS
e2e_drive "$E2E_WORK/folder.txt" >/dev/null
python3 "$E2E_SOURCE/tests/tev/tev_reader.py" extract "$d/私の 書類 2026.tev" "$E2E_WORK/peer" ||
  e2e_fail "the folder's archive does not extract"
diff -r "$d/私の 書類 2026" "$E2E_WORK/peer" >/dev/null || e2e_fail "the archive does not hold the folder's contents"

mv "$d/私の 書類 2026.tev" "$d/x/"
archive_cmd=$(pc verb '*' "$(W "$d/x/私の 書類 2026.tev")")
cat >"$E2E_WORK/archive.txt" <<EOS
start-line $archive_cmd
wait-idle
expect-msgbox てぶろ～く
expect-msgbox-text $(W "$d/x/私の 書類 2026.tev")はTEVファイルです。解凍モードに移行しますか？
answer YES
wait-idle
expect-no-msgbox
expect-file 1 $(W "$d/x/報告 一.txt")
close
expect-exit 0
EOS
e2e_drive "$E2E_WORK/archive.txt" >/dev/null
rm "$d/x/私の 書類 2026.tev"
diff -r "$d/私の 書類 2026" "$d/x" >/dev/null || e2e_fail "the extraction differs from the folder"

# Three selected items: Explorer runs the command once for each, at once.
{
  for item in "b メモ.txt" "中 フォルダ" "a.txt"; do
    class='*'; [ -d "$d/sel 選択/$item" ] && class=Directory
    echo "launch-line $(pc verb "$class" "$(W "$d/sel 選択/$item")")"
  done
  echo go-launched
  echo settle-launched
} >"$E2E_WORK/select.txt"
out=$(e2e_drive "$E2E_WORK/select.txt")
[ "$out" = "launched 3, windows 1" ] || e2e_fail "selection: $out"
[ "$(ls "$d/sel 選択" | grep '\.tev$')" = "a.tev" ] || e2e_fail "the selection made: $(ls "$d/sel 選択")"
[ "$(python3 "$E2E_SOURCE/tests/tev/tev_reader.py" list "$d/sel 選択/a.tev" | cut -d' ' -f5- | sort | tr '\n' '/')" = \
  "a.txt/b メモ.txt/中 フォルダ/中 フォルダ/c.txt/" ] || e2e_fail "a.tev holds the wrong items"

# --- upgrade: the settings file the user changed stays as it is
[ -f "$udir/TevEmodeInit.ini" ] || e2e_fail "the program wrote no settings file"
printf '[Type] = 1\r\n; changed by the user\r\n' >"$udir/TevEmodeInit.ini"
cp "$udir/TevEmodeInit.ini" "$E2E_WORK/settings-before"
check tebroku_wine msiexec /i "$(W "$E2E_WORK/new.msi")" /qn </dev/null >/dev/null 2>&1
[ "$(ours)" = "$version.0" ] || e2e_fail "after the upgrade: $(pc products)"
cmp -s "$udir/TevEmodeInit.ini" "$E2E_WORK/settings-before" || e2e_fail "the upgrade changed the settings file"
[ -f "$udir/TevDmodeInit.ini" ] || e2e_fail "the upgrade lost the other settings file"
cmp -s "$udir/tebroku.exe" "$stage/tebroku.exe" || e2e_fail "no tebroku.exe after the upgrade"
[ -f "$(unix "$programs\\てぶろ～く.lnk")" ] || e2e_fail "no Start menu shortcut after the upgrade"

# --- removal: everything of ours goes, the user's archives stay
printf 'archive of the user' >"$(unix "$local_app\\Programs")/mine.tev"
printf 'archive of the user' >"$(unix "$programs")/mine.zip"
check tebroku_wine msiexec /x "$(W "$E2E_WORK/new.msi")" /qn </dev/null >/dev/null 2>&1
[ ! -e "$udir" ] || e2e_fail "left in the program folder: $(ls -A "$udir")"
for lnk in "$programs\\てぶろ～く.lnk" "$sendto\\てぶろ～く.lnk"; do
  [ ! -e "$(unix "$lnk")" ] || e2e_fail "$lnk is still there"
done
for key in 'Software\Classes\*\shell\tebroku' 'Software\Classes\Directory\shell\tebroku' 'Software\てぶろ～く'; do
  pc key "$key" && e2e_fail "$key is still there"
done
[ -z "$(ours)" ] || e2e_fail "still installed: $(pc products)"
[ "$(cat "$(unix "$local_app\\Programs")/mine.tev")" = "archive of the user" ] || e2e_fail "the user's archive is gone"
[ "$(cat "$(unix "$programs")/mine.zip")" = "archive of the user" ] || e2e_fail "the user's archive is gone"
rm "$(unix "$local_app\\Programs")/mine.tev" "$(unix "$programs")/mine.zip"

# --- the other architecture's installer of the same version takes the installation over (a fresh
# one: Wine forgets the upgrade code after an upgrade, so a second upgrade finds nothing there)
check tebroku_wine msiexec /i "$(W "$E2E_WORK/new.msi")" /qn </dev/null >/dev/null 2>&1
printf '[Type] = 2\r\n' >"$udir/TevEmodeInit.ini"
check tebroku_wine msiexec /i "$(W "$E2E_WORK/other.msi")" /qn </dev/null >/dev/null 2>&1
[ "$(ours)" = "$version.0" ] || e2e_fail "after the other architecture's installer: $(pc products | tr '\n' ' ')"
[ "$(cat "$udir/TevEmodeInit.ini")" = $'[Type] = 2\r' ] || e2e_fail "the other installer changed the settings file"
check tebroku_wine msiexec /x "$(W "$E2E_WORK/other.msi")" /qn </dev/null >/dev/null 2>&1
[ ! -e "$udir" ] && [ -z "$(ours)" ] || e2e_fail "the other architecture's installation was not removed whole"
echo "msi_install: passed"
