/*
 * Shows a modal version box whose window starts as an empty in-memory template and gets its
 * controls at run time. ShowVersionDialog owns a DialogData on its stack and passes it through
 * WM_INITDIALOG to VersionProc, which stores the pointer in DWLP_USER and has Layout size the
 * window, create the fonts and cursor and build the controls from kPlaces. Later messages colour
 * the link, show the hand over it and open the page on a click. The GDI objects are freed only
 * after the modal loop has ended.
 */
#include "dialogs/Version.h"

#include <shellapi.h>

#include <vector>

#include "dialogs/VersionNumber.h"
#include "form/Ansi.h"
#include "form/BoxPlace.h"

namespace {

const wchar_t kTitle[] = L"てぶろ～く";
const wchar_t kFontFace[] = L"ＭＳ Ｐゴシック";

// The dialog's client area and controls, in twips (1/1440 inch).
constexpr int kClientWidthTwips = 5880;
constexpr int kClientHeightTwips = 2145;

// One control to create; x, y, w and h are twips from the client area's top left corner, turned
// into pixels by Layout.
struct Place {
  int id;
  const wchar_t* cls;
  DWORD style;
  int x, y, w, h;
  const wchar_t* text;  // null: the download page
};
// Controls are created in this order. SS_NOTIFY on the link is what makes the static control send
// STN_CLICKED and take the mouse itself; without it neither the click nor the hand cursor would
// work.
const Place kPlaces[] = {
    {IDC_lblVersion, L"STATIC", SS_LEFT, 480, 240, 2055, 255, L"てぶろ～く　　Ver " TEBROKU_VERSION_TEXT},
    {IDC_lblGetVersion, L"STATIC", SS_LEFT, 480, 720, 2175, 255, L"最新バージョンの入手先は"},
    {IDC_lblGetVersionURL, L"STATIC", SS_LEFT | SS_NOTIFY, 480, 960, 4935, 255, nullptr},
    {IDC_cmdOk, L"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 2280, 1560, 1215, 375, L"OK"},
};

// The pointing hand over the link: 32 x 32, hot spot at the fingertip (12, 1).
// '#' black, '.' white, anything else transparent.
// clang-format off
const char* const kHand[] = {
    "           ##",
    "          #..#",
    "          #..#",
    "          #..#",
    "          #..#",
    "          #..###",
    "          #..#..###",
    "          #..#..#..##",
    "          #..#..#..#.#",
    "       ## #..#..#..#..#",
    "      #..##..........#",
    "      #...#..........#",
    "       #.............#",
    "        #............#",
    "        #...........#",
    "         #..........#",
    "         #.........#",
    "          #........#",
    "          #........#",
    "          ##########",
};
// clang-format on

}  // namespace

// Turns the drawing in kHand into a cursor that the caller must release with DestroyCursor.
HCURSOR MakeHandCursor() {
  // A monochrome cursor: the AND mask (32 rows) above the XOR mask (32 rows), 4 bytes a row.
  std::vector<BYTE> bits(2 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y) {
    // Rows below the drawing count as empty and come out fully transparent.
    const char* row = y < static_cast<int>(sizeof kHand / sizeof kHand[0]) ? kHand[y] : "";
    bool ended = false;
    for (int x = 0; x < 32; ++x) {
      char c = ended ? ' ' : row[x];
      // Rows are shorter than 32 characters, so once the NUL is met the flag stops further reads
      // of the string and the rest is transparent.
      if (c == '\0') ended = true, c = ' ';
      // The leftmost pixel is the highest bit. For the '.' at x 12, y 1 the bit is 0x80 >> 4 =
      // 0x08 and the XOR byte is (32 + 1) * 4 + 1 = 133; its AND bit stays 0. A '#' leaves both
      // bits 0, which gives black.
      BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
      bool opaque = c == '#' || c == '.';
      if (!opaque) bits[y * 4 + x / 8] |= bit;          // AND 1: the screen shows through
      if (c == '.') bits[(32 + y) * 4 + x / 8] |= bit;  // XOR 1 over AND 0: white
    }
  }
  // With no colour bitmap, CreateIconIndirect expects both masks in one bitmap of double height,
  // hence 64 rows.
  HBITMAP mask = CreateBitmap(32, 64, 1, 1, bits.data());
  ICONINFO info{};
  info.fIcon = FALSE;
  info.xHotspot = 12;
  info.yHotspot = 1;
  info.hbmMask = mask;
  info.hbmColor = nullptr;
  HCURSOR cursor = CreateIconIndirect(&info);
  // CreateIconIndirect makes its own copy of the bitmap, so the mask can go at once.
  DeleteObject(mask);
  return cursor;
}

namespace {

// Handles filled in by Layout and freed by ShowVersionDialog; they stay null if the dialog never
// gets that far.
struct DialogData {
  HFONT defaultFont = nullptr, linkFont = nullptr, okFont = nullptr;
  HCURSOR hand = nullptr;
};

// The size is in hundredths of a point, so 7200 is 72 points an inch times 100: 900 at 96 dpi
// gives 12 pixels, 975 gives 13. The minus sign asks for character height rather than cell height.
// The caller deletes the font.
HFONT MakeFont(int pointHundredths, bool bold, bool underline) {
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return CreateFontW(-MulDiv(pointHundredths, dpi, 7200), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL,
                     FALSE, underline, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, kFontFace);
}

// Where the system puts a new window: ask it for one.
POINT DefaultPlace() {
  // CW_USEDEFAULT works only for overlapped windows, not for a popup such as this dialog, so a
  // hidden overlapped window is created, measured and destroyed. If that fails, the value returned
  // stays CW_USEDEFAULT, which Layout takes as "do not move".
  POINT p{CW_USEDEFAULT, CW_USEDEFAULT};
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, CW_USEDEFAULT, CW_USEDEFAULT, 100,
                               100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (probe) {
    RECT r;
    GetWindowRect(probe, &r);
    p = {r.left, r.top};
    DestroyWindow(probe);
  }
  return p;
}

// Runs once, from WM_INITDIALOG. Twips are scaled by the screen's dpi on each axis: at 96 dpi the
// client area of 5880 x 2145 becomes 392 x 143 pixels.
void Layout(HWND dlg, DialogData& data) {
  HDC dc = GetDC(nullptr);
  int dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  auto X = [&](int twips) { return MulDiv(twips, dpiX, 1440); };
  auto Y = [&](int twips) { return MulDiv(twips, dpiY, 1440); };

  SetWindowTextW(dlg, kTitle);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // LoadIconW returns a shared icon, so it is not destroyed here; without such a resource the
  // dialog goes without an icon.
  if (HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(1))) {
    SendMessageW(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(dlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }

  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(dlg, GWL_STYLE));
  DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(dlg, GWL_EXSTYLE));
  // The rectangle starts as the client area and grows by the frame, its left and top going
  // negative, so the window size is taken as differences.
  RECT r{0, 0, X(kClientWidthTwips), Y(kClientHeightTwips)};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  POINT at = DefaultPlace();
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (at.x == CW_USEDEFAULT ? SWP_NOMOVE : 0);
  SetWindowPos(dlg, nullptr, at.x, at.y, r.right - r.left, r.bottom - r.top, flags);
  // Make the client area exact whatever the frame turned out to be.
  RECT client;
  GetClientRect(dlg, &client);
  int dw = X(kClientWidthTwips) - client.right, dh = Y(kClientHeightTwips) - client.bottom;
  if (dw || dh) {
    RECT w;
    GetWindowRect(dlg, &w);
    SetWindowPos(dlg, nullptr, 0, 0, w.right - w.left + dw, w.bottom - w.top + dh,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  data.defaultFont = MakeFont(900, false, false);
  data.linkFont = MakeFont(900, true, true);
  data.okFont = MakeFont(975, false, false);
  data.hand = MakeHandCursor();
  for (const Place& p : kPlaces) {
    // For a child window the menu parameter carries the control's id, which GetDlgItem and
    // WM_COMMAND rely on later.
    HWND h =
        CreateWindowExW(0, p.cls, p.text ? p.text : kDownloadPage, p.style | WS_CHILD | WS_VISIBLE,
                        X(p.x), Y(p.y), X(p.w), Y(p.h), dlg,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(p.id)), instance, nullptr);
    HFONT font = p.id == IDC_lblGetVersionURL ? data.linkFont
                 : p.id == IDC_cmdOk          ? data.okFont
                                              : data.defaultFont;
    // WM_SETFONT does not hand over ownership, so the fonts must outlive the controls that use
    // them.
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  SetFocus(GetDlgItem(dlg, IDC_cmdOk));
}

// Returns TRUE for a message it has handled and FALSE to leave it to the dialog manager. The data
// pointer is null for messages that arrive before WM_INITDIALOG, hence the checks below.
INT_PTR CALLBACK VersionProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* data = reinterpret_cast<DialogData*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      Layout(dlg, *reinterpret_cast<DialogData*>(lParam));
      // Must follow Layout, which sets the window's size and moves it to the default place.
      PlaceOverOwner(dlg);
      return FALSE;  // the focus is set
    case WM_CTLCOLORSTATIC:
      if (data && reinterpret_cast<HWND>(lParam) == GetDlgItem(dlg, IDC_lblGetVersionURL)) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        // This message is an exception: the brush is the return value itself, not a
        // DWLP_MSGRESULT. A system colour brush must not be deleted.
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case WM_SETCURSOR:
      if (data && data->hand &&
          reinterpret_cast<HWND>(wParam) == GetDlgItem(dlg, IDC_lblGetVersionURL)) {
        SetCursor(data->hand);
        // The message's real result goes through DWLP_MSGRESULT; TRUE there stops further
        // processing, which would set the ordinary cursor again.
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_lblGetVersionURL && HIWORD(wParam) == STN_CLICKED) {
        OpenDownloadPage(dlg, kDownloadPage);
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {  // OK, Esc, the close box
        EndDialog(dlg, LOWORD(wParam));
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

bool OpenDownloadPage(HWND parent, const std::wstring& address) {
  std::string ansi = ToAnsi(address);
  HINSTANCE r = ShellExecuteA(parent, "open", ansi.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecute reports success by a value above 32; the returned handle is no real instance and
  // serves only for this test.
  if (reinterpret_cast<INT_PTR>(r) > 32) return true;
  PlacedMessageBox(parent, L"ページが表示できません！", kTitle, MB_OK | MB_ICONERROR);
  return false;
}

void ShowVersionDialog(HWND owner) {
  // An empty template: the controls are made in twips at WM_INITDIALOG.
  alignas(4) WORD tmpl[16] = {};
  // The template header takes 18 bytes and the three empty words 6, so the 32 zeroed bytes hold
  // them; dialog templates must be aligned to 4 bytes.
  auto* t = reinterpret_cast<DLGTEMPLATE*>(tmpl);
  t->style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t->cdit = 0;
  // menu, class and title follow as three empty words (already zero).
  DialogData data;
  // The call returns only when the dialog has closed, so the pointer to the local data stays valid
  // throughout.
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t, owner, VersionProc,
                          reinterpret_cast<LPARAM>(&data));
  // By now the controls are gone and no window still uses the fonts or the cursor.
  for (HGDIOBJ f : {data.defaultFont, data.linkFont, data.okFont})
    if (f) DeleteObject(f);
  if (data.hand) DestroyCursor(data.hand);
}
