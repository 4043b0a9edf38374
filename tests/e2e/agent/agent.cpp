// The agent: a DLL the end-to-end driver loads into the running tool, for what Wine does not let
// another process do (reading menu states, delivering a file drop). The driver writes a request
// into a buffer inside the tool and starts a thread on AgentRun with it; AgentRun writes the reply
// into the same buffer (UTF-16, zero-terminated) and returns 0 on success.
//
// Requests (lines separated by "\n"):
//   menus                        reply: one line per menu item, depth first:
//                                "<id> <checked 0|1> <grayed 0|1> <depth> <caption>"
//   drop <hwnd hex>              then one path per line: posts WM_DROPFILES with a DROPFILES
//                                block (wide names) made inside the tool. reply: "ok"
//   font <hwnd hex>              the control's font: "<height> <weight> <charset> <face>"
#include <windows.h>

#include <shlobj.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr size_t kBufferChars = 32768;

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

}  // namespace

extern "C" __declspec(dllexport) DWORD WINAPI AgentRun(LPVOID buffer) {
  auto* buf = static_cast<wchar_t*>(buffer);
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
  } else {
    reply = L"unknown request";
  }
  if (reply.size() >= kBufferChars) reply.resize(kBufferChars - 1);
  std::wmemcpy(buf, reply.c_str(), reply.size() + 1);
  return ok ? 0 : 1;
}
