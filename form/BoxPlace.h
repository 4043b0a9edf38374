// Where the tool's own boxes open: centred over the window that owns them (the main window), and
// inside the work area of that window's monitor, as the archiver DLLs' questions open; and where
// a second instance's main window opens beside the first's.
#pragma once

#include <windows.h>

#include <string>

// The top-left corner for a window of `size` centred over `over` and moved back inside `work`
// (a window larger than the work area keeps its top-left corner at the work area's).
POINT CentredInside(const RECT& over, const RECT& work, SIZE size);

// Moves `window` (keeping its size) centred over the root of its owner chain, inside that
// window's work area; without a visible owner, into the middle of the work area.
void PlaceOverOwner(HWND window);

// MessageBoxW whose box opens placed as PlaceOverOwner says (the system's box would open in the
// middle of the screen): the box is moved as it is activated, before it is first shown.
int PlacedMessageBox(HWND owner, const std::wstring& text, const std::wstring& title, UINT flags);

// The top-left corner for a new main window of `size` when windows of `windowClass` are open
// already (another instance's): one caption's height below and right of the furthest of them,
// back at the work area's top-left when that would leave the work area. False when none is open.
bool BesideOpenWindows(const wchar_t* windowClass, SIZE size, POINT& where);
