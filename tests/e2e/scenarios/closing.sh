#!/usr/bin/env bash
# The ways out: Alt+F4 and the close box write the compress-mode file; Ctrl+X (終了) in
# decompress mode writes the decompress-mode file and leaves the compress-mode one alone.
. "$(dirname "$0")/../lib.sh"
e2e_begin closing
prog=$E2E_WORK/prog
e2e_program "$prog" TEV.DLL
p=$(e2e_win "$prog")

cat >"$E2E_WORK/script.txt" <<EOS
start $p\\tebroku.exe
set-text txtBefFilePath C:\\by alt f4.txt
keys alt+F4
expect-exit 0
expect-file 1 $p\\TevEmodeInit.ini
expect-file 0 $p\\TevDmodeInit.ini

start $p\\tebroku.exe
expect-text txtBefFilePath C:\\by alt f4.txt
keys ctrl+D
sync
expect-menu mnuDmode 1 1
expect-menu mnuEmode 0 1
expect-menu mnuEType 0 0
delete $p\\TevEmodeInit.ini
keys ctrl+X
expect-exit 0
expect-file 0 $p\\TevEmodeInit.ini
expect-file 1 $p\\TevDmodeInit.ini
EOS
e2e_drive "$E2E_WORK/script.txt"
echo "closing: ok"
