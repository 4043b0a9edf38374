#!/usr/bin/env bash
# A settings file from the last run is read back at start-up, with DLLs missing or unusable: a
# file that is no DLL (UNLHA32.DLL), a DLL lacking entries (7-ZIP32.DLL) and no IZIP32J.DLL.
# The user unticks a box and types (the key filter drops what cannot stand in a name); 終了
# writes the file once with what the window shows.
. "$(dirname "$0")/../lib.sh"
e2e_begin settings_roundtrip
prog=$E2E_WORK/prog
e2e_program "$prog" TEV.DLL ZIP32J.DLL ZIP32.DLL bad:UNLHA32.DLL partial:7-ZIP32.DLL
python3 - "$prog/TevEmodeInit.ini" <<'PY'
import sys
lines = ["[Type] = 1", "[File folder type] = 1", "[Folder path] = C:\\写真\\2024",
         "[After check box] = 0", "[After folder path] = D:\\出力", "[File filter] = 3",
         "[Double encode chk box] = 1", "[Type]=2"]
open(sys.argv[1], "wb").write("".join(l + "\r\n" for l in lines).encode("cp932"))
PY

cat >"$E2E_WORK/script.txt" <<EOS
start $(e2e_win "$prog/tebroku.exe")
# ZIP asked for, but 7-ZIP32.DLL lacks its entries: TEV; LZH's file is no DLL
expect-menu mnuTev 1 1
expect-menu mnuZip 0 0
expect-menu mnuLzh 0 0
expect-visible chkZipPassWord 0
expect-check optSelectFolder 1
expect-check optSelectFile 0
expect-text txtBefFolderPath C:\\写真\\2024
expect-enabled txtBefFolderPath 1
expect-enabled cmdBefFolderPath 1
expect-enabled txtBefFilePath 0
expect-check chkAftFolderPath 0
expect-text txtAftFolderPath D:\\出力
expect-enabled txtAftFolderPath 1
expect-enabled cmdAftFolderPath 1
expect-check chkDouble 1
# the user: untick the same-name box, type a name with characters a name cannot hold
click chkAftFilePath
sync
expect-check chkAftFilePath 0
expect-enabled txtAftFilePath 1
type txtAftFilePath 週:報*12?.old
expect-text txtAftFilePath 週報12.old
type txtBefFilePath a:b
expect-text txtBefFilePath a:b
click optSelectFile
sync
expect-check optSelectFile 1
expect-check optSelectFolder 0
expect-enabled txtBefFolderPath 0
expect-enabled txtBefFilePath 1
menu mnuEnd
expect-exit 0
EOS
e2e_drive "$E2E_WORK/script.txt"

e2e_expect_lines "$prog/TevEmodeInit.ini" \
  "[Type] = 3" "[File folder type] = 0" "[File path] = a:b" "[Folder path] = C:\\写真\\2024" \
  "[Folder dialogbox path] = C:\\写真\\2024" "[File filter] = 3" "[After folder path] = D:\\出力" \
  "[After folder dialogbox path] = D:\\出力" "[After check box] = 0" "[After file name] = 週報12.old" \
  "[After file name check box] = 0" "[ZIP password check box] = 0" \
  "[Commondialog file path] = $(e2e_win "$prog")" "[Double encode chk box] = 1"
echo "settings_roundtrip: ok"
