/*
 * Computes window corners in screen coordinates and moves boxes to them. MessageBoxW takes no
 * position, so PlacedMessageBox sets a hook on its thread first; the hook's callback hands the box
 * to PlaceOverOwner, which gets the corner from CentredInside. The hook handle is shared by the
 * callback and PlacedMessageBox, and the one that finds it set removes and clears it.
 * BesideOpenWindows stands apart: it only searches the top-level windows and computes a corner.
 */
#include "form/BoxPlace.h"

#include <algorithm>

POINT CentredInside(const RECT& over, const RECT& work, SIZE size) {
  // A box wider than `over` gets a negative offset: 400 wide over 1700..1900 gives 1600, and a
  // work area ending at 1920 then pulls it back to 1520.
  LONG x = over.left + ((over.right - over.left) - size.cx) / 2;
  LONG y = over.top + ((over.bottom - over.top) - size.cy) / 2;
  // The right and bottom edges first, so that a box too large for the work area keeps its title
  // bar and its left edge on the screen.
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
  const POINT p = CentredInside(over, mi.rcWork, SIZE{r.right - r.left, r.bottom - r.top});
  SetWindowPos(window, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// One hook per box, on the calling thread; the box is the first dialog activated after it.
thread_local HHOOK placingHook = nullptr;

LRESULT CALLBACK PlaceOnActivate(int code, WPARAM wParam, LPARAM lParam) {
  // Kept in a local because placingHook may be null by the time CallNextHookEx needs the handle.
  const HHOOK hook = placingHook;
  if (code == HCBT_ACTIVATE) {
    HWND window = reinterpret_cast<HWND>(wParam);
    wchar_t cls[16] = {};
    GetClassNameW(window, cls, 16);
    // #32770 is the system's dialog class, which message boxes use; other windows activated
    // meanwhile leave the hook in place.
    if (wcscmp(cls, L"#32770") == 0) {
      PlaceOverOwner(window);
      UnhookWindowsHookEx(placingHook);
      placingHook = nullptr;
    }
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

int PlacedMessageBox(HWND owner, const std::wstring& text, const std::wstring& title, UINT flags) {
  if (!placingHook)
    placingHook = SetWindowsHookExW(WH_CBT, PlaceOnActivate, nullptr, GetCurrentThreadId());
  const int answer = MessageBoxW(owner, text.c_str(), title.c_str(), flags);
  if (placingHook) {  // no box came (it failed): the hook goes all the same
    UnhookWindowsHookEx(placingHook);
    placingHook = nullptr;
  }
  return answer;
}

namespace {

struct OpenSearch {
  const wchar_t* windowClass;
  bool found = false;
  RECT furthest{};
};

BOOL CALLBACK FindFurthest(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<OpenSearch*>(lParam);
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  if (wcscmp(cls, search->windowClass) != 0 || !IsWindowVisible(window) || IsIconic(window))
    return TRUE;
  RECT r;
  GetWindowRect(window, &r);
  // The sum of left and top ranks the windows along the cascade's diagonal; on a tie the one
  // enumerated first stays.
  if (!search->found || r.left + r.top > search->furthest.left + search->furthest.top)
    search->furthest = r;
  search->found = true;
  return TRUE;
}

}  // namespace

bool BesideOpenWindows(const wchar_t* windowClass, SIZE size, POINT& where) {
  OpenSearch search{windowClass};
  EnumWindows(FindFurthest, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return false;
  const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYSIZEFRAME) +
                   GetSystemMetrics(SM_CXPADDEDBORDER);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromRect(&search.furthest, MONITOR_DEFAULTTONEAREST), &mi);
  where = POINT{search.furthest.left + step, search.furthest.top + step};
  if (where.x + size.cx > mi.rcWork.right || where.y + size.cy > mi.rcWork.bottom)
    where = POINT{mi.rcWork.left, mi.rcWork.top};
  return true;
}
