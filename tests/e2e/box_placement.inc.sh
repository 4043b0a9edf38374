# Sourced by box_placement.sh and box_placement_144dpi.sh (after lib.sh): the tool's own boxes
# open over its window and inside the work area wherever the window is, and a second instance
# opens beside the first.
#   with the window moved towards the top-left corner: a message box (the start button without a
#   source), the password input box (ZIP with a password) and the version dialog, each centred
#   over the window
#   with the window moved past the bottom-right corner: the message box pushed back inside the
#   work area
#   a second instance: its window one step right of and below the first's
# Pictures: build/win/e2e/box-{message,password,version}<tag>.png.
#
# box_placement_run TAG
box_placement_run() {
  local tag=$1 prog=$E2E_WORK/prog shots=$E2E_BUILD/e2e
  e2e_program "$prog" ZIP32J.DLL ZIP32.DLL UNLHA32.DLL TEV.DLL 7-ZIP32.DLL
  mkdir -p "$E2E_WORK/data" "$shots"
  printf 'memo\r\n' >"$E2E_WORK/data/memo.txt"
  local exe
  exe=$(e2e_win "$prog/tebroku.exe")
  cat >"$E2E_WORK/boxes.txt" <<EOS
start $exe
move 40 30
menu mnuZip
sync
expect-visible chkZipPassWord 1
click chkZipPassWord
sync
click cmdStart
wait-msgbox
expect-box-placed
screenshot-box $(e2e_win "$E2E_WORK/message.bmp")
answer OK
set-text txtBefFilePath $(e2e_win "$E2E_WORK/data/memo.txt")
click cmdStart
wait-msgbox
expect-msgbox パスワード入力
expect-box-placed
screenshot-box $(e2e_win "$E2E_WORK/password.bmp")
answer CANCEL
wait-idle
menu mnuVersion
wait-msgbox
expect-box-placed
screenshot-box $(e2e_win "$E2E_WORK/version.bmp")
answer OK
move 1100 900
set-text txtBefFilePath
click cmdStart
wait-msgbox
expect-box-placed
answer OK
move 100 80
window-pos
start $exe
window-pos previous
close
expect-exit 0
EOS
  local out
  out=$(e2e_drive "$E2E_WORK/boxes.txt")
  echo "$out"
  # The second window one step (a caption's height and a frame) right and below, the same both ways.
  local dx dy
  read -r dx dy < <(sed -n 's/^offset \([0-9-]*\) \([0-9-]*\)$/\1 \2/p' <<<"$out")
  [ -n "$dx" ] && [ "$dx" -ge 16 ] && [ "$dx" -le 80 ] && [ "$dx" = "$dy" ] ||
    e2e_fail "the second instance's window is offset by ${dx:-?} ${dy:-?}"
  for s in message password version; do convert "$E2E_WORK/$s.bmp" "$shots/box-$s$tag.png"; done
}
