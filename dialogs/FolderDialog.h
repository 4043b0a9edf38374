// The folder picker: the shell's folder browser opened on a start folder.
#pragma once

#include <windows.h>

#include <string>

// Shows the shell's folder browser, modal to owner, with title above the tree, the whole shell
// namespace from the desktop down and, when startFolder is not empty, startFolder selected.
// Returns the chosen folder's path, or "" on cancel or for an item with no file-system path.
std::wstring BrowseFolder(HWND owner, const std::wstring& startFolder, const std::wstring& title);

// The browser's callback: on BFFM_INITIALIZED selects the start folder whose UTF-16 text lpData
// points to, first with BFFM_SETSELECTIONA (its ANSI form), then with BFFM_SETSELECTIONW (the text
// itself), both sent with SendMessageA. Returns 0 for every notification.
int CALLBACK BrowseCallbackProc(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);
