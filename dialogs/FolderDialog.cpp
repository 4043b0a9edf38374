#include "dialogs/FolderDialog.h"

#include <objbase.h>
#include <shlobj.h>

#include "form/Ansi.h"

int CALLBACK BrowseCallbackProc(HWND hwnd, UINT uMsg, LPARAM /*lParam*/, LPARAM lpData) {
  if (uMsg == BFFM_INITIALIZED) {
    const wchar_t* start = reinterpret_cast<const wchar_t*>(lpData);
    std::wstring text(start, static_cast<size_t>(lstrlenW(start)));
    std::string ansi = ToAnsi(text);
    SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(ansi.c_str()));
    SendMessageA(hwnd, BFFM_SETSELECTIONW, TRUE, lpData);
  }
  return 0;
}

std::wstring BrowseFolder(HWND owner, const std::wstring& startFolder, const std::wstring& title) {
  // The wide browser, so that a folder whose name the ANSI code page cannot hold comes back whole.
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.pidlRoot = nullptr;
  info.pszDisplayName = nullptr;
  info.lpszTitle = title.c_str();
  info.ulFlags = 0;
  if (!startFolder.empty()) {
    info.lpfn = BrowseCallbackProc;
    // startFolder outlives the modal browser: it belongs to this call.
    info.lParam = reinterpret_cast<LPARAM>(startFolder.c_str());
  }
  info.iImage = 0;

  // The shell's browser wants COM on the calling thread; this call's initialisation is undone
  // when it returns (a thread that already had COM keeps it).
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  LPITEMIDLIST list = SHBrowseForFolderW(&info);
  if (!list) {
    if (SUCCEEDED(com)) CoUninitialize();
    return std::wstring();
  }

  // MAX_PATH rather than 256: SHGetPathFromIDListW may write up to MAX_PATH characters with the
  // NUL, and a shorter buffer would let a long path run past it or leave no NUL to cut at.
  wchar_t path[MAX_PATH + 1] = {};
  std::wstring result;
  if (SHGetPathFromIDListW(list, path)) {
    path[MAX_PATH] = L'\0';
    result = path;
  }
  CoTaskMemFree(list);
  if (SUCCEEDED(com)) CoUninitialize();
  return result;
}
