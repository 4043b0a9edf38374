// The decompress-mode settings file "TevDmodeInit.ini" in the program folder: seven lines
// "key = value", CR LF, in the system's ANSI code page, read and written like the compress-mode
// file. All three work on Main and AppState.
#pragma once

#include <string>

// Puts the decompress-mode controls and fields into their initial state (Mode 1, mnuDmode
// checked, the file option selected).
void DmodeDefaults();
// Reads the file over the current state; called right after DmodeDefaults when the file exists.
// Any failure runs DmodeDefaults again; nothing is shown.
void DmodeLoad();
// Writes the file from the current state; a failure runs DmodeDefaults; nothing is shown.
void DmodeSave();
// The file's path: AppPath + "\TevDmodeInit.ini".
std::wstring DmodeFilePath();
