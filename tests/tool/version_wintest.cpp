// The version dialog, shown for real under Wine on a thread of its own and looked at from here:
// layout in twips, texts, fonts, closing; the download page that cannot be opened.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "dialogs/Version.h"

namespace tool_test {
namespace {

// Opens the version dialog and its error box on a second thread, since both block their caller
// until closed. Meanwhile the test thread polls for the window by title, inspects its controls and
// posts a click on OK, after which it joins the other thread. The search state travels through
// EnumWindows as a pointer to one struct. The cursor test needs no window and reads the mask bits
// directly.
struct DialogSearch {
  const wchar_t* title;
  HWND notThis, found;
};

// Accepts a visible window of this process with the standard dialog class, which message boxes
// share, and exactly the wanted title. Returning FALSE ends the enumeration at the first match.
BOOL CALLBACK FindOwnDialogProc(HWND h, LPARAM p) {
  auto* s = reinterpret_cast<DialogSearch*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  wchar_t cls[16], text[64];
  if (pid == GetCurrentProcessId() && h != s->notThis && IsWindowVisible(h) &&
      GetClassNameW(h, cls, 16) && wcscmp(cls, L"#32770") == 0 && GetWindowTextW(h, text, 64) &&
      wcscmp(text, s->title) == 0) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}

// Tries every 20 ms for about 10 seconds, up to 500 times, and returns null if nothing turned up.
HWND FindOwnDialog(const wchar_t* title, HWND notThis = nullptr) {
  DialogSearch s{title, notThis, nullptr};
  for (int t = 0; t < 10000 && !s.found; t += 20) {
    EnumWindows(FindOwnDialogProc, reinterpret_cast<LPARAM>(&s));
    if (!s.found) Sleep(20);
  }
  return s.found;
}

std::wstring TextOf(HWND h) {
  wchar_t buffer[256] = {};
  GetWindowTextW(h, buffer, 256);
  return buffer;
}

// A twip is 1/1440 inch, so at 96 dpi the client width of 5880 twips becomes 392 pixels.
int Px(int twips, int dpi) { return MulDiv(twips, dpi, 1440); }

TEST(VersionDialog, LayoutTextsFontsAndOkClosesIt) {
  std::thread t([] { ShowVersionDialog(nullptr); });
  HWND dlg = FindOwnDialog(L"てぶろ～く");
  ASSERT_NE(dlg, nullptr);
  HDC dc = GetDC(nullptr);
  const int dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);

  RECT client;
  GetClientRect(dlg, &client);
  EXPECT_EQ(client.right, Px(5880, dpiX));
  EXPECT_EQ(client.bottom, Px(2145, dpiY));
  const LONG style = GetWindowLongW(dlg, GWL_STYLE);
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);

  struct Want {
    int id;
    int x, y, w, h;
    const wchar_t* text;
    int pointHundredths;
    bool bold, underline;
  };
  const Want wants[] = {
      {IDC_lblVersion, 480, 240, 2055, 255, L"てぶろ～く\u3000\u3000Ver 1.1", 900, false, false},
      {IDC_lblGetVersion, 480, 720, 2175, 255, L"最新バージョンの入手先は", 900, false, false},
      {IDC_lblGetVersionURL, 480, 960, 4935, 255, kDownloadPage, 900, true, true},
      {IDC_cmdOk, 2280, 1560, 1215, 375, L"OK", 975, false, false},
  };
  for (const Want& w : wants) {
    HWND c = GetDlgItem(dlg, w.id);
    ASSERT_NE(c, nullptr) << w.id;
    RECT r;
    GetWindowRect(c, &r);
    // GetWindowRect gives screen coordinates. The rectangle is converted as two points so that it
    // can be compared with positions inside the dialog.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, Px(w.x, dpiX)) << w.id;
    EXPECT_EQ(r.top, Px(w.y, dpiY)) << w.id;
    EXPECT_EQ(r.right - r.left, Px(w.w, dpiX)) << w.id;
    EXPECT_EQ(r.bottom - r.top, Px(w.h, dpiY)) << w.id;
    EXPECT_EQ(TextOf(c), w.text) << w.id;
    LOGFONTW f{};
    auto font = reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr) << w.id;
    GetObjectW(font, sizeof f, &f);
    EXPECT_STREQ(f.lfFaceName, L"ＭＳ Ｐゴシック") << w.id;
    // 7200 is 72 points per inch times 100: at 96 dpi, 900 gives -12 and 975 gives -13. A negative
    // height asks for the character height without internal leading.
    EXPECT_EQ(f.lfHeight, -MulDiv(w.pointHundredths, dpiY, 7200)) << w.id;
    EXPECT_EQ(f.lfWeight, w.bold ? FW_BOLD : FW_NORMAL) << w.id;
    EXPECT_EQ(f.lfUnderline != 0, w.underline) << w.id;
    EXPECT_EQ(f.lfCharSet, SHIFTJIS_CHARSET) << w.id;
  }
  // The link notifies its clicks.
  EXPECT_TRUE(GetWindowLongW(GetDlgItem(dlg, IDC_lblGetVersionURL), GWL_STYLE) & SS_NOTIFY);

  // Posted, so that the click is handled by the dialog's own thread and this one can go on to join
  // it.
  PostMessageW(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);
  t.join();  // returns once the dialog has gone
  EXPECT_FALSE(IsWindow(dlg));
}

TEST(VersionDialog, APageThatCannotOpenIsReported) {
  // Starts as true, so the false checked at the end must come from the call. It is read only after
  // the join.
  bool opened = true;
  std::thread t([&] { opened = OpenDownloadPage(nullptr, L"tebroku-no-such-scheme:page"); });
  HWND box = FindOwnDialog(L"てぶろ～く");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)), L"ページが表示できません！");
  EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
  PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  t.join();
  EXPECT_FALSE(opened);
}

TEST(VersionDialog, TheLinksHandPointsWithItsFingertip) {
  HCURSOR hand = MakeHandCursor();
  ASSERT_NE(hand, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(hand, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 12u);
  EXPECT_EQ(info.yHotspot, 1u);
  EXPECT_EQ(info.hbmColor, nullptr) << "monochrome";
  BITMAP bm{};
  GetObjectW(info.hbmMask, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 32);
  EXPECT_EQ(bm.bmHeight, 64);  // the AND mask above the XOR mask
  // The hot spot lies inside the drawn hand (AND bit 0), at its white inside (XOR bit 1).
  BYTE bits[64 * 4] = {};
  GetBitmapBits(info.hbmMask, sizeof bits, bits);
  // A row of 32 pixels takes 4 bytes, with the leftmost pixel in the highest bit. Pixel (12, 1) is
  // therefore bit 3 of byte 5.
  auto bit = [&](int x, int y) { return (bits[y * 4 + x / 8] >> (7 - x % 8)) & 1; };
  EXPECT_EQ(bit(12, 1), 0);
  // The XOR mask starts at row 32 of the bitmap, so the same pixel is 32 rows further down.
  EXPECT_EQ(bit(12, 32 + 1), 1);
  EXPECT_EQ(bit(12, 0), 0) << "the fingertip's outline";
  EXPECT_EQ(bit(0, 0), 1) << "transparent around the hand";
  // GetIconInfo makes a new bitmap that the caller has to delete, apart from the cursor itself.
  DeleteObject(info.hbmMask);
  DestroyCursor(hand);
}

}  // namespace
}  // namespace tool_test
