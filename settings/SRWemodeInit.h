// The compress-mode settings file "TevEmodeInit.ini" in the program folder: fourteen lines
// "key = value", CR LF, in the system's ANSI code page. All three work on Main and AppState.
#pragma once

// Puts the compress-mode controls and fields into their initial state (Mode 0, mnuEmode checked,
// the first available of TEV, ZIP, LZH chosen).
void EmodeDefaults();
// Reads the file over the current state; called right after EmodeDefaults when the file exists.
// Any failure runs EmodeDefaults again; nothing is shown.
void EmodeLoad();
// Writes the file from the current state; a failure runs EmodeDefaults; nothing is shown.
void EmodeSave();

// Chooses archive type X (1 ZIP, 2 LZH, 3 TEV): ArcTypeText and ArcType, the type menu's check
// marks, chkZipPassWord visible only for ZIP.
void ChooseArcType(int type);
// Whether the DLLs of type X are present (TEV: HasTevDll; ZIP: HasZipDll and Has7ZipDll;
// LZH: HasLhaDll).
bool ArcTypeAvailable(int type);
