/*
 * Shows the model Main as a Win32 window and passes changes both ways. Tables of controls and menu
 * items drive the building; the window procedures and the builders share one view object, g_view,
 * which holds the handles, fonts and DPI. A model change reaches the screen through
 * ControlChanged; a click, typed text or a drop comes in through WindowProc or ControlProc and is
 * handed to the model object with the same id. CreateMainWindow has to run before RunMessageLoop,
 * and it attaches the view only when the controls and menus exist.
 */
#include "app/MainWindow.h"

#include <commctrl.h>
#include <shellapi.h>

#include <map>
#include <string>
#include <vector>

#include "app/Shutdown.h"
#include "form/BoxPlace.h"
#include "form/ControlIds.h"
#include "form/Main.h"

namespace {

// Client area of the window, in twips.
constexpr int kClientWidthTwips = 5910;
constexpr int kClientHeightTwips = 7050;

constexpr wchar_t kFontFace[] = L"ＭＳ Ｐゴシック";

// Picks the window class and style in CreateControl; Frame also sends the control to the bottom of
// the z-order.
enum class Kind { Label, Frame, Option, Edit, Button, Check };

struct ControlSpec {
  int id;
  Kind kind;
  int x, y, w, h;        // twips, relative to the client area
  // Hundredths of a point: 975 is 9.75 points, which Font turns into 13 pixels at 96 DPI.
  int pointHundredths;   // 0: the default font
  bool bold;
};

// Frame2's origin: chkDouble and chkZipPassWord are placed within it.
constexpr int kFrame2X = 120, kFrame2Y = 3960;

// The order of the rows is the order of creation, and so the order in which Tab visits the
// controls; moving a row changes the keyboard navigation. Every id here needs a control of a
// matching type in Main.
const ControlSpec kSpecs[] = {
    {IDC_lblMode, Kind::Label, 240, 120, 3135, 615, 2775, true},
    {IDC_optSelectFile, Kind::Option, 240, 1800, 2415, 240, 975, false},
    {IDC_txtBefFilePath, Kind::Edit, 240, 2040, 4215, 390, 0, false},
    {IDC_cmdBefFilePath, Kind::Button, 4680, 2040, 975, 375, 0, false},
    {IDC_optSelectFolder, Kind::Option, 240, 2520, 2535, 195, 975, false},
    {IDC_txtBefFolderPath, Kind::Edit, 240, 2760, 4215, 375, 0, false},
    {IDC_cmdBefFolderPath, Kind::Button, 4680, 2760, 975, 375, 0, false},
    {IDC_txtAftFolderPath, Kind::Edit, 240, 4320, 4215, 375, 0, false},
    {IDC_cmdAftFolderPath, Kind::Button, 4680, 4320, 975, 375, 0, false},
    {IDC_chkAftFolderPath, Kind::Check, 240, 4800, 2775, 195, 975, false},
    {IDC_chkMakeFolder, Kind::Check, 3360, 4800, 2055, 180, 0, false},
    {IDC_txtAftFilePath, Kind::Edit, 240, 5280, 2775, 375, 0, false},
    {IDC_chkAftFilePath, Kind::Check, 240, 5760, 2535, 180, 0, false},
    {IDC_chkDouble, Kind::Check, kFrame2X + 3240, kFrame2Y + 1320, 1935, 255, 0, false},
    {IDC_chkZipPassWord, Kind::Check, kFrame2X + 3240, kFrame2Y + 1800, 2055, 180, 0, false},
    {IDC_cmdStart, Kind::Button, 2160, 6360, 1575, 495, 1575, true},
    // The frames last, then sent to the bottom, so they never paint over the controls on them.
    {IDC_Frame1, Kind::Frame, 120, 1440, 5655, 1935, 1200, false},
    {IDC_Frame2, Kind::Frame, kFrame2X, kFrame2Y, 5655, 2295, 1200, false},
};

// Line1, a horizontal dash-dot line.
constexpr int kLineX1 = 0, kLineX2 = 5880, kLineY = 3720;

// The shortcut text is only shown; the key alone makes the accelerator, so the two have to be
// changed together.
struct MenuDef {
  int id;
  int parent;                // 0: the menu bar
  const wchar_t* shortcut;   // shown after a tab
  WORD key;                  // accelerator with Ctrl, 0 for none
};

// Items with the same parent appear in the order of their rows. Nesting comes from the parent ids
// alone: mnuTev lies under mnuEType, which lies under meusetei on the bar.
const MenuDef kMenus[] = {
    {IDM_mnuFile, 0, nullptr, 0},          {IDM_mnuEnd, IDM_mnuFile, L"Ctrl+X", 'X'},
    {IDM_meusetei, 0, nullptr, 0},         {IDM_mnuEType, IDM_meusetei, nullptr, 0},
    {IDM_mnuTev, IDM_mnuEType, nullptr, 0}, {IDM_mnuLzh, IDM_mnuEType, nullptr, 0},
    {IDM_mnuZip, IDM_mnuEType, nullptr, 0}, {IDM_mnuMode, 0, nullptr, 0},
    {IDM_mnuEmode, IDM_mnuMode, L"Ctrl+E", 'E'}, {IDM_mnuDmode, IDM_mnuMode, L"Ctrl+D", 'D'},
    {IDM_mnuHelp, 0, nullptr, 0},          {IDM_mnuVersion, IDM_mnuHelp, nullptr, 0},
};

// Null for an id without a row, and so for 0, the menu bar.
const MenuDef* FindMenuDef(int id) {
  for (const MenuDef& m : kMenus)
    if (m.id == id) return &m;
  return nullptr;
}

// The view that Main notifies of its changes. Its members are public because the window procedures
// and building functions below work on them directly.
class Win32MainView : public MainView {
 public:
  HWND window = nullptr;
  HMENU menuBar = nullptr;
  HACCEL accelerators = nullptr;
  int dpiX = 96, dpiY = 96;
  std::map<int, HWND> controls;
  // Menu items are addressed by parent and position, which stay valid because nothing is inserted
  // or removed once BuildMenu has finished.
  struct MenuPlace {
    HMENU parent;
    UINT position;
    HMENU popup;  // for items with a submenu
  };
  std::map<int, MenuPlace> menuPlaces;
  std::vector<HFONT> fonts;
  HFONT defaultFont = nullptr;
  // SetWindowTextW makes an edit box send EN_CHANGE before it returns. While this is above 0,
  // OnCommand ignores that message, so the model's own text is not fed back as typing. As a
  // counter it also covers nested writes.
  int settingText = 0;  // >0 while the model writes a text box
  HWND lastFocus = nullptr;

  // An inch has 1440 twips, so at 96 DPI a pixel is 15 twips: the client width of 5910 becomes 394
  // pixels and the height of 7050 becomes 470.
  int X(int twips) const { return MulDiv(twips, dpiX, 1440); }
  int Y(int twips) const { return MulDiv(twips, dpiY, 1440); }

  HWND Handle() const override { return window; }

  // Destroys the window without a WM_CLOSE, so the FormUnload call made there does not run on this
  // path. WM_DESTROY clears the handle, which makes a second call do nothing.
  void EndProgram() override {
    if (window) DestroyWindow(window);
  }

  // The id decides the route: 0 is the drawn line, ids from IDM_mnuFile up are menu items, the
  // rest are child windows. The unchecked cast to MenuItem relies on this numbering. Changes made
  // while there is no window are dropped; SyncAll catches up on them.
  void ControlChanged(int id, ControlProperty what) override {
    if (!window) return;
    Control* c = Main.FindById(id);
    if (!c) return;
    if (id == 0) {  // Line1
      // The line has no window of its own; WM_PAINT draws it when visible, so showing or hiding it
      // means erasing and repainting the client area.
      InvalidateRect(window, nullptr, TRUE);
      return;
    }
    if (id >= IDM_mnuFile) {
      MenuChanged(static_cast<MenuItem&>(*c), what);
      return;
    }
    auto it = controls.find(id);
    if (it == controls.end()) return;
    HWND h = it->second;
    switch (what) {
      case ControlProperty::Text:
        ++settingText;
        SetWindowTextW(h, c->Text().c_str());
        --settingText;
        break;
      case ControlProperty::Value:
        // BM_SETCHECK sends no BN_CLICKED, so setting the mark from the model does not come back
        // as a click. A check box value other than 0 or 1 shows as indeterminate.
        if (auto* k = dynamic_cast<CheckBox*>(c))
          SendMessageW(h, BM_SETCHECK, k->Value() == 0 ? BST_UNCHECKED : k->Value() == 1 ? BST_CHECKED : BST_INDETERMINATE, 0);
        else if (auto* o = dynamic_cast<OptionButton*>(c))
          SendMessageW(h, BM_SETCHECK, o->Value() ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      case ControlProperty::Enabled:
        EnableWindow(h, c->Enabled());
        break;
      case ControlProperty::Visible:
        // SW_SHOWNA shows the control without activating it.
        ShowWindow(h, c->Visible() ? SW_SHOWNA : SW_HIDE);
        break;
      case ControlProperty::Checked:
        break;
    }
  }

  std::wstring MenuText(const MenuItem& m) const {
    std::wstring text = m.Caption();
    const MenuDef* def = FindMenuDef(m.Id());
    if (def && def->shortcut) text += std::wstring(L"\t") + def->shortcut;
    return text;
  }

  void MenuChanged(MenuItem& m, ControlProperty what) {
    auto it = menuPlaces.find(m.Id());
    if (it == menuPlaces.end()) return;
    const MenuPlace& place = it->second;
    switch (what) {
      case ControlProperty::Text: {
        std::wstring text = MenuText(m);
        MENUITEMINFOW mii{};
        mii.cbSize = sizeof mii;
        // Only the string is replaced; the item's id, state and submenu stay as they are.
        mii.fMask = MIIM_STRING;
        mii.dwTypeData = text.data();
        SetMenuItemInfoW(place.parent, place.position, TRUE, &mii);
        break;
      }
      case ControlProperty::Enabled:
        EnableMenuItem(place.parent, place.position,
                       MF_BYPOSITION | (m.Enabled() ? MF_ENABLED : MF_GRAYED));
        break;
      case ControlProperty::Checked:
        CheckMenuItem(place.parent, place.position,
                      MF_BYPOSITION | (m.Checked() ? MF_CHECKED : MF_UNCHECKED));
        break;
      default:
        break;
    }
    // A change on the bar itself is not seen until the bar is redrawn; a popup is drawn afresh
    // when it opens.
    if (place.parent == menuBar) DrawMenuBar(window);
  }

  // A point is 1/72 inch, hence 7200 for hundredths: 900 gives 12 pixels at 96 DPI. The negative
  // height asks for that character height, without the internal leading. Each call creates a new
  // font and records it in fonts.
  HFONT Font(int pointHundredths, bool bold) {
    HDC dc = GetDC(nullptr);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    HFONT f = CreateFontW(-MulDiv(pointHundredths, dpi, 7200), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL,
                          FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, kFontFace);
    fonts.push_back(f);
    return f;
  }

  // Every model property to the screen.
  void SyncAll() {
    // Properties a control does not have may be sent too: Value for a text box, for example,
    // matches neither cast in ControlChanged and does nothing.
    for (Control* c : Main.Controls())
      for (auto p : {ControlProperty::Text, ControlProperty::Value, ControlProperty::Enabled,
                     ControlProperty::Visible})
        ControlChanged(c->Id(), p);
    for (MenuItem* m : Main.MenuItems())
      for (auto p : {ControlProperty::Text, ControlProperty::Enabled, ControlProperty::Checked})
        ControlChanged(m->Id(), p);
  }
};

Win32MainView g_view;

// Takes over the drop handle: DragFinish frees it at the end, so a caller must not use it
// afterwards.
std::vector<std::wstring> DroppedPaths(HDROP drop) {
  std::vector<std::wstring> paths;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    UINT n = DragQueryFileW(drop, i, nullptr, 0);
    // The reported length leaves out the terminating null, so the buffer has one more character,
    // cut off again after the call.
    std::wstring path(n + 1, L'\0');
    DragQueryFileW(drop, i, path.data(), n + 1);
    path.resize(n);
    paths.push_back(path);
  }
  DragFinish(drop);
  return paths;
}

void HandleDrop(HDROP drop) {
  std::vector<std::wstring> paths = DroppedPaths(drop);
  if (!paths.empty()) Main.DropFiles(paths);  // a drop without any path is ignored
}

// Every control: drops go to the window's drop handling; the text boxes' typed characters go
// through their key filters first.
LRESULT CALLBACK ControlProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR ref) {
  // The control's id, given as reference data when CreateControl installed this procedure.
  int id = static_cast<int>(ref);
  switch (msg) {
    case WM_DROPFILES:
      HandleDrop(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_CHAR:
      if (auto* box = dynamic_cast<TextBox*>(Main.FindById(id))) {
        // The filter gets the key by reference and may replace it; 0 swallows it. Control
        // characters such as backspace (8) also arrive as WM_CHAR, so a filter has to let them
        // through for editing to work.
        wchar_t key = static_cast<wchar_t>(wParam);
        box->PressKey(key);
        if (key == 0) return 0;
        wParam = key;
      }
      break;
    case WM_NCDESTROY:
      // The last message a window gets; the subclass has to be removed before the window is gone.
      RemoveWindowSubclass(h, ControlProc, 0);
      break;
  }
  return DefSubclassProc(h, msg, wParam, lParam);
}

// Walks from the item up to the bar and fails if the item or a menu above it is disabled. For
// mnuTev that means checking mnuTev, mnuEType and meusetei, so an item under a disabled menu does
// not act even when it is enabled itself.
bool MenuReachable(int id) {
  for (const MenuDef* def = FindMenuDef(id); def; def = FindMenuDef(def->parent)) {
    Control* c = Main.FindById(def->id);
    if (!c || !c->Enabled()) return false;
    if (def->parent == 0) break;
  }
  return true;
}

void OnCommand(int id, int code, HWND from) {
  if (!from) {  // a menu item or an accelerator
    // IsDialogMessageW can send Enter and Esc as IDOK and IDCANCEL without a window handle; the id
    // test drops those.
    if (id >= IDM_mnuFile && MenuReachable(id))
      if (auto* m = dynamic_cast<MenuItem*>(Main.FindById(id))) m->DoClick();
    return;
  }
  Control* c = Main.FindById(id);
  if (!c) return;
  if (auto* box = dynamic_cast<TextBox*>(c)) {
    // Text that the user changed goes to the model; text that the model is just writing is
    // skipped.
    if (code == EN_CHANGE && g_view.settingText == 0) {
      int n = GetWindowTextLengthW(from);
      std::wstring text(n + 1, L'\0');
      GetWindowTextW(from, text.data(), n + 1);
      text.resize(n);
      box->SetTextFromView(text);
    }
    return;
  }
  if (code != BN_CLICKED) return;
  if (!c->Enabled()) return;
  // The check boxes and option buttons are not of the automatic styles, so Windows leaves their
  // marks alone on a click. UserClick lets the model decide, and the mark follows when the model
  // reports its Value.
  if (auto* k = dynamic_cast<CheckBox*>(c))
    k->UserClick();
  else if (auto* o = dynamic_cast<OptionButton*>(c))
    o->UserClick();
  else if (auto* b = dynamic_cast<CommandButton*>(c))
    b->DoClick();
}

LRESULT CALLBACK WindowProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_DROPFILES:
      HandleDrop(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (Main.Line1.Visible()) {
        // The dash-dot style needs a pen one pixel wide; a wider one from CreatePen would draw
        // solid.
        HPEN pen = CreatePen(PS_DASHDOT, 1, GetSysColor(COLOR_WINDOWTEXT));
        HGDIOBJ old = SelectObject(dc, pen);
        // Without this the gaps between the dashes would be filled with the background colour.
        SetBkMode(dc, TRANSPARENT);
        int y = g_view.Y(kLineY);
        MoveToEx(dc, g_view.X(kLineX1), y, nullptr);
        // LineTo leaves out its end point, hence the extra pixel: at 96 DPI the line covers x 0 to
        // 392 at y 248.
        LineTo(dc, g_view.X(kLineX2) + 1, y);
        // The pen must be out of the device context before it is deleted.
        SelectObject(dc, old);
        DeleteObject(pen);
      }
      EndPaint(h, &ps);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HWND child = reinterpret_cast<HWND>(lParam);
      wchar_t cls[16] = {};
      GetClassNameW(child, cls, 16);
      if (lstrcmpiW(cls, L"Edit") == 0) break;  // a disabled text box keeps the system's look
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      // A brush owned by the system, so nobody deletes it.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_ACTIVATE:
      // Keep the focus where it was when the window comes back; at first, the first control
      // that takes it.
      if (LOWORD(wParam) == WA_INACTIVE) {
        // The focus is still on the child at this moment, so it can be noted for the return.
        HWND f = GetFocus();
        if (f && IsChild(h, f)) g_view.lastFocus = f;
      } else {
        HWND f = g_view.lastFocus;
        // The remembered control may have been disabled, hidden or destroyed in the meantime; then
        // the first tab stop takes the focus.
        if (!f || !IsWindow(f) || !IsWindowEnabled(f) || !IsWindowVisible(f))
          f = GetNextDlgTabItem(h, nullptr, FALSE);
        if (f) SetFocus(f);
      }
      // DefWindowProcW would put the focus on the main window itself, so the message ends here.
      return 0;
    case WM_CLOSE:
      // Runs while the window still exists and the view is still attached to Main; WM_DESTROY
      // detaches it.
      FormUnload();
      DestroyWindow(h);
      return 0;
    case WM_ENDSESSION:
      // Windows is ending the session: the window goes like a close.
      if (wParam) {
        FormUnload();
        Main.End();
      }
      return 0;
    case WM_DESTROY:
      // Cleared first: from here on ControlChanged ignores changes, and RunMessageLoop no longer
      // uses the dead handle while it runs on to the quit message.
      g_view.window = nullptr;
      Main.AttachView(nullptr);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

// Adds the rows whose parent is parentId and calls itself for each item that has children. The
// position counts only the items of this level, so it matches the place recorded in menuPlaces.
// Each row's id must have its MenuItem in Main, because the pointer is used untested.
HMENU BuildMenu(HMENU parent, int parentId) {
  UINT position = 0;
  for (const MenuDef& def : kMenus) {
    if (def.parent != parentId) continue;
    auto* item = static_cast<MenuItem*>(Main.FindById(def.id));
    bool hasChildren = false;
    for (const MenuDef& child : kMenus)
      if (child.parent == def.id) hasChildren = true;
    std::wstring text = g_view.MenuText(*item);
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STRING | MIIM_ID | MIIM_FTYPE;
    mii.fType = MFT_STRING;
    mii.wID = static_cast<UINT>(def.id);
    mii.dwTypeData = text.data();
    HMENU popup = nullptr;
    if (hasChildren) {
      popup = CreatePopupMenu();
      BuildMenu(popup, def.id);
      mii.fMask |= MIIM_SUBMENU;
      mii.hSubMenu = popup;
    }
    InsertMenuItemW(parent, position, TRUE, &mii);
    g_view.menuPlaces[def.id] = {parent, position, popup};
    ++position;
  }
  return parent;
}

// Creates one control with an empty caption, which SyncAll fills later. The default font and the
// DPI must be set by now. On failure it returns null and records nothing, so later changes to that
// id are ignored.
HWND CreateControl(HWND parent, HINSTANCE instance, const ControlSpec& s) {
  const wchar_t* cls = L"BUTTON";
  // WS_CLIPSIBLINGS keeps overlapping controls, such as a frame and those lying on it, from
  // painting over each other.
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  DWORD exStyle = WS_EX_ACCEPTFILES;
  switch (s.kind) {
    case Kind::Label:
      cls = L"STATIC";
      style |= SS_CENTER | WS_BORDER | SS_NOPREFIX;
      break;
    case Kind::Frame:
      style |= BS_GROUPBOX;
      break;
    case Kind::Option:
      style |= BS_RADIOBUTTON | WS_TABSTOP;
      break;
    case Kind::Check:
      style |= BS_CHECKBOX | WS_TABSTOP;
      break;
    case Kind::Button:
      style |= BS_PUSHBUTTON | WS_TABSTOP;
      break;
    case Kind::Edit:
      cls = L"EDIT";
      style |= ES_AUTOHSCROLL | WS_TABSTOP;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
  }
  // For a child window the menu parameter carries the control's id, which comes back in
  // WM_COMMAND.
  HWND h = CreateWindowExW(exStyle, cls, L"", style, g_view.X(s.x), g_view.Y(s.y), g_view.X(s.w),
                           g_view.Y(s.h), parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)),
                           instance, nullptr);
  if (!h) return nullptr;
  HFONT font = s.pointHundredths ? g_view.Font(s.pointHundredths, s.bold) : g_view.defaultFont;
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  DragAcceptFiles(h, TRUE);
  SetWindowSubclass(h, ControlProc, 0, static_cast<DWORD_PTR>(s.id));
  g_view.controls[s.id] = h;
  return h;
}

}  // namespace

// To be called once: a second registration of the same class fails and gives null. The DPI is read
// first, since the fonts and all sizes depend on it.
HWND CreateMainWindow(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = TEBROKU_MAIN_CLASS;
  if (!RegisterClassExW(&wc)) return nullptr;

  HDC dc = GetDC(nullptr);
  g_view.dpiX = GetDeviceCaps(dc, LOGPIXELSX);
  g_view.dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  g_view.defaultFont = g_view.Font(900, false);

  g_view.menuBar = CreateMenu();
  BuildMenu(g_view.menuBar, 0);

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  const DWORD exStyle = WS_EX_ACCEPTFILES | WS_EX_CONTROLPARENT;
  RECT r{0, 0, g_view.X(kClientWidthTwips), g_view.Y(kClientHeightTwips)};
  // Grows the client size to the outer size, counting one row of menu. The left and top edges may
  // become negative, so the size is taken as a difference.
  AdjustWindowRectEx(&r, style, TRUE, exStyle);
  // Another instance's window open: this one opens beside it, not over it.
  POINT at{CW_USEDEFAULT, CW_USEDEFAULT};
  BesideOpenWindows(TEBROKU_MAIN_CLASS, SIZE{r.right - r.left, r.bottom - r.top}, at);
  HWND window = CreateWindowExW(exStyle, TEBROKU_MAIN_CLASS, Main.Caption.c_str(), style, at.x,
                                at.y, r.right - r.left, r.bottom - r.top,
                                nullptr, g_view.menuBar, instance, nullptr);
  if (!window) return nullptr;
  g_view.window = window;

  // The menu bar may wrap or the frame may differ from the estimate: make the client area exact.
  RECT client;
  GetClientRect(window, &client);
  // If the menu wraps and leaves, say, 451 of the 470 pixels, dh is 19 and the window grows by 19.
  int dw = g_view.X(kClientWidthTwips) - client.right;
  int dh = g_view.Y(kClientHeightTwips) - client.bottom;
  if (dw || dh) {
    RECT w;
    GetWindowRect(window, &w);
    SetWindowPos(window, nullptr, 0, 0, w.right - w.left + dw, w.bottom - w.top + dh,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  for (const ControlSpec& s : kSpecs) {
    HWND h = CreateControl(window, instance, s);
    if (h && s.kind == Kind::Frame)
      SetWindowPos(h, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  DragAcceptFiles(window, TRUE);

  std::vector<ACCEL> keys;
  for (const MenuDef& m : kMenus)
    if (m.key) keys.push_back({FVIRTKEY | FCONTROL, m.key, static_cast<WORD>(m.id)});
  g_view.accelerators = CreateAcceleratorTableW(keys.data(), static_cast<int>(keys.size()));

  // Only now do all handles exist. SyncAll then shows whatever the model already held, which no
  // earlier notification could put on the screen.
  Main.AttachView(&g_view);
  g_view.SyncAll();
  return window;
}

int RunMessageLoop(HWND window) {
  MSG msg;
  // GetMessageW gives 0 for the quit message and -1 for an error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Accelerators come before the dialog keys and the focused control, so Ctrl+X in a text box
    // goes to the menu item and does not cut text.
    if (g_view.window && TranslateAcceleratorW(window, g_view.accelerators, &msg)) continue;
    // Handles Tab and the arrow keys between the controls; a message it has processed must not be
    // dispatched again.
    if (g_view.window && IsDialogMessageW(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
