#include "archivers/dll/common/window_place.h"

#include <algorithm>

namespace arc::dll {

POINT PlaceCentred(const RECT& over, const RECT& work, SIZE size) {
  LONG x = over.left + ((over.right - over.left) - size.cx) / 2;
  LONG y = over.top + ((over.bottom - over.top) - size.cy) / 2;
  // The right and bottom edges first, so that a window too large for the work area keeps its
  // title bar and its left edge on the screen.
  x = std::max(std::min(x, work.right - size.cx), work.left);
  y = std::max(std::min(y, work.bottom - size.cy), work.top);
  return POINT{x, y};
}

void PlaceOverOwner(HWND window) {
  HWND owner = GetWindow(window, GW_OWNER);
  if (owner) owner = GetAncestor(owner, GA_ROOTOWNER);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(owner ? owner : window, MONITOR_DEFAULTTONEAREST), &mi);
  RECT over = mi.rcWork;
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &over);
  RECT r;
  GetWindowRect(window, &r);
  const POINT p = PlaceCentred(over, mi.rcWork, SIZE{r.right - r.left, r.bottom - r.top});
  SetWindowPos(window, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace arc::dll
