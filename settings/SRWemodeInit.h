// The compress-mode settings file "TevEmodeInit.ini" in the program folder: fourteen lines
// "key = value", CR LF, in the system's ANSI code page. All three work on Main and AppState.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class CheckBox;

// Puts the compress-mode controls and fields into their initial state (Mode 0, mnuEmode checked,
// the first available of TEV, ZIP, LZH chosen).
void EmodeDefaults();
// Reads the file over the current state; called right after EmodeDefaults when the file exists.
// Any failure runs EmodeDefaults again; nothing is shown.
void EmodeLoad();
// Writes the file from the current state; a failure runs EmodeDefaults; nothing is shown.
void EmodeSave();
// The file's path: AppPath + "\TevEmodeInit.ini" (always its own "\", not AppPathSep).
std::wstring EmodeFilePath();

// Chooses archive type X (1 ZIP, 2 LZH, 3 TEV): ArcTypeText and ArcType, the type menu's check
// marks, chkZipPassWord visible only for ZIP.
void ChooseArcType(int type);
// Whether the DLLs of type X are present (TEV: HasTevDll; ZIP: HasZipDll and Has7ZipDll;
// LZH: HasLhaDll).
bool ArcTypeAvailable(int type);

// The file form both settings files share.
// Reads the file and calls apply(key, value) for each line that holds a "=", in file order (a line
// ends at CR LF, CR or LF; the key is the text before the first "=" less its last character, the
// value the text after it less its first character). False, after the lines before it were
// applied, when the file cannot be opened or read or a line's "=" is its first or last character.
bool ForEachSettingsLine(const std::wstring& path,
                         const std::function<void(const std::wstring& key,
                                                  const std::wstring& value)>& apply);
// Creates or truncates the file and writes each line as key, " = ", value, CR LF, in the system's
// ANSI code page. A value the code page cannot hold is not written: its line keeps the value the
// file had for that key, or is left out. False when the file cannot be created or written.
bool WriteSettingsFile(const std::wstring& path,
                       const std::vector<std::pair<std::wstring, std::wstring>>& lines);
// A check box's line: "1" when checked, else "0"; and back: "0" or "1" sets the box, any other
// value leaves it as it is.
std::wstring CheckText(const CheckBox& box);
void SetCheckFrom(CheckBox& box, const std::wstring& value);
