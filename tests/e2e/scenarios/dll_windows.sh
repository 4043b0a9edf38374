#!/usr/bin/env bash
# The archiver DLLs' own windows from the real tool.
# - An encrypted ZIP extracted beside itself where one of its files already is, at a path of 250
#   characters: the overwrite and the password question show their whole text (every text of
#   theirs fits its control), the overwrite question shows both files' sizes and times, both
#   questions and the progress windows open centred over the tool's window inside the work area
#   (and done and total in one unit), and after each answer the main window stays disabled while the job
#   goes on: a real click on 解凍開始 and on the close box do nothing; enabled again at the end.
# - The password question of an entry whose own name is 250 characters, cancelled.
# - A folder of many text files compressed to LZH and extracted again: the progress window's bar
#   and file count move in both directions and its texts fit.
# Pictures: build/win/e2e/dll-{overwrite,password,compress,extract}.png. E2E_BIG_MB sets the size
# of the ZIP job in MB (600), E2E_MANY_FILES the number of files of the LZH jobs (2500).
. "$(dirname "$0")/../lib.sh"
. "$(dirname "$0")/../dll_windows.inc.sh"
e2e_begin dll_windows
dll_windows_run ""
echo "dll_windows: ok"
