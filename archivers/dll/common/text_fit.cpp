/*
 * Sizes a dialog around a path and a fixed tail. FitPathDialog records where the controls stand,
 * measures the text in the dialog's font, and tries three steps in order: a comfortable width, the
 * full width of the work area, then cutting the path with ShortenMiddle. Only after the text is
 * settled does it move the controls, resize the dialog and centre it. All moves are worked out
 * from the recorded positions, so the order of the controls does not matter.
 */
#include "archivers/dll/common/text_fit.h"

#include <algorithm>
#include <vector>

#include "archivers/dll/common/window_place.h"

namespace arc::dll {

namespace {

constexpr UINT kMeasure = DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS | DT_LEFT;

SIZE Measure(HDC dc, const std::wstring& text, int width) {
  RECT r{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, kMeasure);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// The width of the widest line when nothing is broken.
int Natural(HDC dc, const std::wstring& text) {
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  return r.right - r.left;
}

struct Child {
  HWND h;
  RECT r;  // in the dialog's client coordinates
  bool button;
};

BOOL CALLBACK CollectChild(HWND h, LPARAM lp) {
  auto* v = reinterpret_cast<std::vector<Child>*>(lp);
  HWND dlg = GetParent(h);
  RECT r;
  GetWindowRect(h, &r);
  MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
  wchar_t cls[16] = {};
  GetClassNameW(h, cls, 16);
  // The window class alone decides, so check boxes and group boxes count as buttons too.
  const bool button = lstrcmpiW(cls, L"Button") == 0;
  v->push_back(Child{h, r, button});
  return TRUE;
}

}  // namespace

std::wstring BackslashPath(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

// Keeps the first part and the file name, and takes the cut from the middle of what lies between.
// "C:\aaa\bbb\f.txt" with a cut of 3 has 7 folder characters; 2 stay in front and 2 behind, giving
// "C:\aa…bb\f.txt". A path with no folder between the two, such as "C:\f.txt", comes back
// unchanged.
std::wstring ShortenMiddle(const std::wstring& path, size_t cut) {
  if (cut == 0) return path;
  const size_t name_at = path.find_last_of(L'\\');
  if (name_at == std::wstring::npos) return path;
  // The first part: a drive ("C:\"), a share ("\\server\") or the first folder.
  size_t head = path.find(L'\\', path.compare(0, 2, L"\\\\") == 0 ? 2 : 0);
  if (head == std::wstring::npos || head >= name_at) return path;
  ++head;
  const size_t folders = name_at - head;
  // A larger cut stops at the whole folder part, leaving "C:\…\f.txt"; without the limit the
  // subtraction below would wrap around.
  cut = std::min(cut, folders);
  const size_t keep_front = (folders - cut) / 2;
  const size_t keep_back = folders - cut - keep_front;
  return path.substr(0, head + keep_front) + L"…" + path.substr(name_at - keep_back);
}

void FitPathDialog(HWND dlg, int text_id, const std::wstring& path, const std::wstring& tail) {
  HWND text = GetDlgItem(dlg, text_id);
  std::vector<Child> children;
  EnumChildWindows(dlg, CollectChild, reinterpret_cast<LPARAM>(&children));
  RECT tr{};
  for (const Child& c : children)
    if (c.h == text) tr = c.r;
  RECT client, window;
  GetClientRect(dlg, &client);
  GetWindowRect(dlg, &window);
  const int frame_w = (window.right - window.left) - client.right;
  const int frame_h = (window.bottom - window.top) - client.bottom;
  const int margin_x = client.right - (tr.right - tr.left);  // both sides together
  const int below = client.bottom - (tr.bottom - tr.top);    // everything but the text

  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(dlg, MONITOR_DEFAULTTONEAREST), &mi);
  const RECT work = mi.rcWork;
  // The text's present size is the lower bound, so a small work area never makes the limits less
  // than the template's own layout.
  const int max_text_w = std::max<int>(tr.right - tr.left, (work.right - work.left) - frame_w - margin_x);
  const int max_text_h = std::max<int>(tr.bottom - tr.top, (work.bottom - work.top) - frame_h - below);

  HDC dc = GetDC(text);
  // A fresh DC has the system font selected; measuring with that would give sizes that do not
  // match what the control paints.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(dlg, WM_GETFONT, 0, 0)));
  // As wide as the longest line, up to two thirds of the screen; all of it before the path is cut.
  const int natural = Natural(dc, path + tail);
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. With a present width of 400 and a limit of 1500, a line of 1200 gets 1000.
  int width = std::clamp<int>(natural, tr.right - tr.left, std::max<int>(tr.right - tr.left, max_text_w * 2 / 3));
  std::wstring shown = path + tail;
  SIZE need = Measure(dc, shown, width);
  if (need.cy > max_text_h) {
    width = max_text_w;
    need = Measure(dc, shown, width);
  }
  if (need.cy > max_text_h) {
    // The smallest cut that fits (a longer cut never needs more lines).
    size_t lo = 1, hi = path.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (Measure(dc, ShortenMiddle(path, mid) + tail, width).cy <= max_text_h)
        hi = mid;
      else
        lo = mid + 1;
    }
    shown = ShortenMiddle(path, lo) + tail;
    need = Measure(dc, shown, width);
  }
  SelectObject(dc, old);
  ReleaseDC(text, dc);

  // Growth is never negative: short text leaves the dialog at its template size.
  const int dw = std::max<int>(0, width - (tr.right - tr.left));
  const int dh = std::max<int>(0, need.cy - (tr.bottom - tr.top));
  SetWindowTextW(text, shown.c_str());
  for (const Child& c : children) {
    RECT r = c.r;
    if (c.h == text) {
      r.right += dw;
      // Controls starting at or below the old text's bottom edge move down by the same growth. A
      // button beside the text only moves right, and other controls there stay put.
      r.bottom += dh;
    } else if (r.top >= tr.bottom) {
      OffsetRect(&r, c.button ? dw : 0, dh);
      if (!c.button && r.right >= tr.right) r.right += dw;  // boxes and lines as wide as the text's column
    } else if (c.button) {
      OffsetRect(&r, dw, 0);
    }
    SetWindowPos(c.h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  const int w = (window.right - window.left) + dw, h = (window.bottom - window.top) + dh;
  // The size must be final before PlaceOverOwner, which reads the window's rectangle to centre it.
  SetWindowPos(dlg, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  PlaceOverOwner(dlg);
}

}  // namespace arc::dll
