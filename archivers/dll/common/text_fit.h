// Dialogs that fit their text: a path and a question are measured with the dialog's font the way
// the static control paints them (word breaks, a word too long for a line broken anywhere), the
// dialog grows to hold them up to the work area of its monitor, and beyond that the path loses
// characters from the middle of its folders, marked "…". The file name and the question stay whole.
#pragma once

#include <windows.h>

#include <string>

namespace arc::dll {

// The path as shown: "\" between its parts.
std::wstring BackslashPath(std::wstring path);

// `path` with `cut` characters of its folder part (between the first part and the file name)
// replaced by "…"; the path itself when cut is 0.
std::wstring ShortenMiddle(const std::wstring& path, size_t cut);

// Puts `path` + `tail` into the static `text_id` of `dlg` (created with SS_LEFT | SS_EDITCONTROL |
// SS_NOPREFIX) and makes the dialog as wide and tall as the text needs: the controls below the
// text move down, buttons move right as the dialog widens, the other controls below that end where
// the text ends widen with it. Then centres the dialog over its owner (window_place.h).
void FitPathDialog(HWND dlg, int text_id, const std::wstring& path, const std::wstring& tail);

}  // namespace arc::dll
