// The agent: a DLL the end-to-end driver loads into the running tool, for what Wine does not let
// another process do (reading menu states, delivering a file drop). The driver sets a message hook
// (AgentHook) with this DLL on the tool's window thread; the tool's thread loads the DLL to call
// it and, the first time, starts the agent's own thread, which then carries out the driver's
// requests (agent_link.h) until the tool ends. No thread is ever created in the tool from outside:
// under Wine such a thread is made by a signal handler of whichever thread the tool was running,
// and when that thread was inside malloc the tool deadlocked in it (the e2e scenarios that hung).
//
// Requests (lines separated by "\n"):
//   menus                        reply: one line per menu item, depth first:
//                                "<id> <checked 0|1> <grayed 0|1> <depth> <caption>"
//   drop <hwnd hex>              then one path per line: posts WM_DROPFILES with a DROPFILES
//                                block (wide names) made inside the tool. reply: "ok"
//   font <hwnd hex>              the control's font: "<height> <weight> <charset> <face>"
//   clipped <hwnd hex>           the static texts and buttons of that dialog whose text, measured
//                                with the control's font the way it paints, needs more room than
//                                the control has: one line each "<id> needs WxH, has WxH"; empty
//                                when every text fits
//   tree-selection <hwnd hex>    the text of the selected item of that dialog's tree (the folder
//                                browser's); empty when none is selected
//   barrier <hwnd hex>           posts a message of its own to that window and waits (up to 5 s)
//                                until the window's thread takes it from its queue: whatever was
//                                posted to that thread before it has been handled, or has opened a
//                                modal loop. reply: "ok", or "busy" when the thread did not take it
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <cwchar>
#include <string>
#include <vector>

#include "agent_link.h"

namespace {

constexpr size_t kBufferChars = e2e_agent::kTextChars;

BOOL CALLBACK FindOwnMainWindowProc(HWND h, LPARAM p) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  wchar_t cls[64];
  if (pid == GetCurrentProcessId() && GetClassNameW(h, cls, 64) &&
      wcscmp(cls, L"TebrokuMainWindow") == 0) {
    *reinterpret_cast<HWND*>(p) = h;
    return FALSE;
  }
  return TRUE;
}

HWND FindOwnMainWindow() {
  HWND found = nullptr;
  EnumWindows(FindOwnMainWindowProc, reinterpret_cast<LPARAM>(&found));
  return found;
}

void DumpMenu(HMENU menu, int depth, std::wstring& out) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_ID | MIIM_STATE | MIIM_STRING | MIIM_SUBMENU;
    mii.dwTypeData = text;
    mii.cch = 255;
    if (!GetMenuItemInfoW(menu, i, TRUE, &mii)) continue;
    out += std::to_wstring(mii.wID) + L" " + ((mii.fState & MFS_CHECKED) ? L"1" : L"0") + L" " +
           ((mii.fState & MFS_GRAYED) ? L"1" : L"0") + L" " + std::to_wstring(depth) + L" " + text +
           L"\n";
    if (mii.hSubMenu) DumpMenu(mii.hSubMenu, depth + 1, out);
  }
}

bool Drop(HWND target, const std::vector<std::wstring>& paths, std::wstring& reply) {
  size_t chars = 1;
  for (const auto& p : paths) chars += p.size() + 1;
  HGLOBAL mem = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  if (!mem) {
    reply = L"GlobalAlloc failed";
    return false;
  }
  auto* df = static_cast<DROPFILES*>(GlobalLock(mem));
  df->pFiles = sizeof(DROPFILES);
  df->fWide = TRUE;
  RECT r{};
  GetClientRect(target, &r);
  df->pt = {r.right / 2, r.bottom / 2};
  df->fNC = FALSE;
  auto* names = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(df) + sizeof(DROPFILES));
  for (const auto& p : paths) {
    std::wmemcpy(names, p.c_str(), p.size() + 1);
    names += p.size() + 1;
  }
  *names = L'\0';
  GlobalUnlock(mem);
  if (!PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(mem), 0)) {
    GlobalFree(mem);
    reply = L"PostMessage failed";
    return false;
  }
  reply = L"ok";
  return true;
}

BOOL CALLBACK CheckFit(HWND c, LPARAM lp) {
  auto* out = static_cast<std::wstring*>(reinterpret_cast<void*>(lp));
  wchar_t cls[16] = {};
  GetClassNameW(c, cls, 16);
  const bool button = lstrcmpiW(cls, L"Button") == 0;
  if (!IsWindowVisible(c) || (!button && lstrcmpiW(cls, L"Static") != 0)) return TRUE;
  const int len = GetWindowTextLengthW(c);
  if (len == 0) return TRUE;
  std::wstring text(static_cast<size_t>(len) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(c, text.data(), len + 1)));
  const LONG style = GetWindowLongW(c, GWL_STYLE);
  RECT have;
  GetClientRect(c, &have);
  UINT flags = DT_CALCRECT | DT_EXPANDTABS;
  if (!button && (style & SS_NOPREFIX)) flags |= DT_NOPREFIX;
  // A path shortened with "…" or a button caption is one line; other statics break their lines.
  const bool one_line = button || (style & (SS_PATHELLIPSIS | SS_ENDELLIPSIS | SS_WORDELLIPSIS));
  if (!one_line) flags |= DT_WORDBREAK | ((style & SS_EDITCONTROL) ? DT_EDITCONTROL : 0);
  else flags |= DT_SINGLELINE;
  HDC dc = GetDC(c);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(c, WM_GETFONT, 0, 0)));
  RECT need{0, 0, one_line ? 0 : have.right, 0};
  DrawTextW(dc, text.c_str(), -1, &need, flags);
  SelectObject(dc, old);
  ReleaseDC(c, dc);
  const int room_w = button ? have.right - 4 : have.right;  // a button's frame
  const bool wide_ok = (style & SS_PATHELLIPSIS) || need.right <= room_w;
  if (!wide_ok || need.bottom > have.bottom)
    *out += std::to_wstring(GetDlgCtrlID(c)) + L" needs " + std::to_wstring(need.right) + L"x" +
            std::to_wstring(need.bottom) + L", has " + std::to_wstring(have.right) + L"x" +
            std::to_wstring(have.bottom) + L"\n";
  return TRUE;
}

BOOL CALLBACK FindTreeProc(HWND c, LPARAM p) {
  wchar_t cls[32] = {};
  GetClassNameW(c, cls, 32);
  if (lstrcmpiW(cls, WC_TREEVIEWW) != 0) return TRUE;
  *reinterpret_cast<HWND*>(p) = c;
  return FALSE;
}

bool TreeSelection(HWND dialog, std::wstring& reply) {
  HWND tree = nullptr;
  EnumChildWindows(dialog, FindTreeProc, reinterpret_cast<LPARAM>(&tree));
  if (!tree) {
    reply = L"no tree";
    return false;
  }
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  wchar_t text[MAX_PATH] = {};
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = MAX_PATH;
  if (item) SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
  reply = text;
  return true;
}

// The barrier: the hook sees every message the tool's thread takes from its queue.
UINT barrierMessage = 0;
HANDLE barrierTaken = nullptr;
volatile LONG barrierToken = 0;

LRESULT CALLBACK BarrierHook(int code, WPARAM removed, LPARAM lp) {
  const MSG* m = reinterpret_cast<const MSG*>(lp);
  if (code == HC_ACTION && removed == PM_REMOVE && m->message == barrierMessage &&
      static_cast<LONG>(m->wParam) == barrierToken)
    SetEvent(barrierTaken);
  return CallNextHookEx(nullptr, code, removed, lp);
}

bool Barrier(HWND target, std::wstring& reply) {
  if (!barrierMessage) barrierMessage = RegisterWindowMessageW(L"TebrokuE2EBarrier");
  if (!barrierTaken) barrierTaken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // The hook belongs to this thread and goes with it; one for each barrier.
  HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, BarrierHook, nullptr, GetWindowThreadProcessId(target, nullptr));
  if (!hook) {
    reply = L"SetWindowsHookEx failed: " + std::to_wstring(GetLastError());
    return false;
  }
  ResetEvent(barrierTaken);
  const LONG token = InterlockedIncrement(&barrierToken);
  bool ok = PostMessageW(target, barrierMessage, static_cast<WPARAM>(token), 0) != 0;
  reply = !ok ? L"PostMessage failed" : WaitForSingleObject(barrierTaken, 5000) == WAIT_OBJECT_0 ? L"ok" : L"busy";
  UnhookWindowsHookEx(hook);
  return ok;
}

std::vector<std::wstring> Lines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Carries out one request in `buf` and writes the reply there; false when it failed.
bool Carry(wchar_t* buf) {
  buf[kBufferChars - 1] = L'\0';
  std::vector<std::wstring> lines = Lines(buf);
  std::wstring reply;
  bool ok = false;
  if (!lines.empty() && lines[0] == L"menus") {
    HWND main = FindOwnMainWindow();
    HMENU menu = main ? GetMenu(main) : nullptr;
    if (menu) {
      DumpMenu(menu, 0, reply);
      ok = true;
    } else {
      reply = L"no main window menu";
    }
  } else if (!lines.empty() && lines[0].rfind(L"drop ", 0) == 0) {
    HWND target = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoull(lines[0].c_str() + 5, nullptr, 16)));
    ok = Drop(target, std::vector<std::wstring>(lines.begin() + 1, lines.end()), reply);
  } else if (!lines.empty() && lines[0].rfind(L"font ", 0) == 0) {
    HWND target = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoull(lines[0].c_str() + 5, nullptr, 16)));
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(target, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    if (font && GetObjectW(font, sizeof lf, &lf)) {
      reply = std::to_wstring(lf.lfHeight) + L" " + std::to_wstring(lf.lfWeight) + L" " +
              std::to_wstring(lf.lfCharSet) + L" " + lf.lfFaceName;
      ok = true;
    } else {
      reply = L"no font";
    }
  } else if (!lines.empty() && lines[0].rfind(L"tree-selection ", 0) == 0) {
    HWND target = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoull(lines[0].c_str() + 15, nullptr, 16)));
    ok = TreeSelection(target, reply);
  } else if (!lines.empty() && lines[0].rfind(L"barrier ", 0) == 0) {
    HWND target = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoull(lines[0].c_str() + 8, nullptr, 16)));
    ok = Barrier(target, reply);
  } else if (!lines.empty() && lines[0].rfind(L"clipped ", 0) == 0) {
    HWND target = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoull(lines[0].c_str() + 8, nullptr, 16)));
    EnumChildWindows(target, CheckFit, reinterpret_cast<LPARAM>(&reply));
    ok = true;
  } else {
    reply = L"unknown request";
  }
  if (reply.size() >= kBufferChars) reply.resize(kBufferChars - 1);
  std::wmemcpy(buf, reply.c_str(), reply.size() + 1);
  return ok;
}

DWORD WINAPI Serve(LPVOID) {
  const DWORD pid = GetCurrentProcessId();
  HANDLE map = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, e2e_agent::ObjectName(pid, L"block").c_str());
  HANDLE request = OpenEventW(SYNCHRONIZE, FALSE, e2e_agent::ObjectName(pid, L"request").c_str());
  HANDLE reply = OpenEventW(EVENT_MODIFY_STATE, FALSE, e2e_agent::ObjectName(pid, L"reply").c_str());
  auto* block = map ? static_cast<e2e_agent::Block*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
  if (!block || !request || !reply) return 1;
  SetEvent(reply);  // started
  for (;;) {
    if (WaitForSingleObject(request, INFINITE) != WAIT_OBJECT_0) return 1;
    block->status = Carry(block->text) ? 0 : 1;
    SetEvent(reply);
  }
}

}  // namespace

// The driver's message hook on the tool's window thread: its first call starts the agent's thread
// (the DLL pinned, so that taking the hook away never unloads code that thread runs).
extern "C" __declspec(dllexport) LRESULT CALLBACK AgentHook(int code, WPARAM w, LPARAM l) {
  static volatile LONG started = 0;
  if (InterlockedExchange(&started, 1) == 0) {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&AgentHook), &self);
    HANDLE t = CreateThread(nullptr, 0, Serve, nullptr, 0, nullptr);
    if (t) CloseHandle(t);
  }
  return CallNextHookEx(nullptr, code, w, l);
}
