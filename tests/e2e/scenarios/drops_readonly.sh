#!/usr/bin/env bash
# Several items dropped onto the real window while the program folder cannot be written (the tool
# installed under Program Files): the list file goes to the temporary folder, the archive holds the
# items, and no list file is left in either place. TEV, ZIP and LZH one after another, since the
# temporary folder is the prefix's and the list's name is fixed. A machine that cannot make a
# folder read-only (root without the immutable attribute) does not cover this; the scenario says so.
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/../jobs.inc.sh"
e2e_begin drops_readonly
W() { e2e_win "$1"; }

locked=()
unlock_all() {
  local d
  for d in "${locked[@]}"; do chattr -i "$d" 2>/dev/null || true; chmod u+w "$d"; done
}
trap 'unlock_all; e2e_cleanup' EXIT
lock() {
  if [ "$(id -u)" -eq 0 ]; then chattr +i "$1" 2>/dev/null || return 1; else chmod a-w "$1"; fi
  locked+=("$1")
  if touch "$1/probe" 2>/dev/null; then rm -f "$1/probe"; return 1; fi
}

temp=$(winepath -u "$(tebroku_wine cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')" 2>/dev/null)
[ -d "$temp" ] || e2e_fail "no temporary folder in the prefix: $temp"

for type in tev zip lzh; do
  case $type in
    tev) digit=3 menu=mnuTev ;;
    zip) digit=1 menu=mnuZip ;;
    lzh) digit=2 menu=mnuLzh ;;
  esac
  JOBS_EXT=$type
  prog=$E2E_WORK/prog-$type data=$E2E_WORK/data-$type
  e2e_program "$prog" ZIP32J.DLL ZIP32.DLL UNLHA32.DLL TEV.DLL 7-ZIP32.DLL
  printf '[Type] = %s\r\n' "$digit" >"$prog/TevEmodeInit.ini"
  if ! lock "$prog"; then
    echo "not covered: no folder can be made read-only here"
    exit 0
  fi
  mkdir -p "$data/photos/sub"
  printf 'memo\r\n' >"$data/memo.txt"
  printf 'photo\r\n' >"$data/photos/a.txt"
  printf 'deeper\r\n' >"$data/photos/sub/b.txt"
  cat >"$E2E_WORK/run-$type.txt" <<EOS
start $(W "$prog/tebroku.exe")
expect-menu $menu 1 1
drop Frame2 $(W "$data/photos")|$(W "$data/memo.txt")
wait-idle
expect-no-msgbox
expect-file 1 $(W "$data/photos.$type")
expect-file 0 $(W "$prog/rp.lst")
expect-file 0 $(W "$temp/rp.lst")
close
expect-exit 0
EOS
  e2e_drive "$E2E_WORK/run-$type.txt" >/dev/null
  jobs_peer_test "$data/photos.$type"
  jobs_peer_extract "$data/photos.$type" "$E2E_WORK/peer-$type"
  mkdir -p "$E2E_WORK/want-$type"
  cp -r "$data/photos" "$data/memo.txt" "$E2E_WORK/want-$type/"
  jobs_same_tree "$E2E_WORK/want-$type" "$E2E_WORK/peer-$type"
done
