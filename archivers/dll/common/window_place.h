// Where the DLLs' windows open: centred over the caller's window (the tool's window), not the
// screen, and inside the work area of the monitor that window is on.
#pragma once

#include <windows.h>

namespace arc::dll {

// The top-left corner for a window of `size` centred over `over` and moved back inside `work`
// (a window larger than the work area keeps its top-left corner at the work area's).
POINT PlaceCentred(const RECT& over, const RECT& work, SIZE size);

// Moves `window` (keeping its size) over the root of its owner chain: the caller's window also
// when the owner is the progress window. Without a visible owner, over the middle of the work area.
void PlaceOverOwner(HWND window);

}  // namespace arc::dll
