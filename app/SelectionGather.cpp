#include "app/SelectionGather.h"

#include <windows.h>

#include <algorithm>

#include "form/FolderKey.h"

namespace {

const wchar_t kClass[] = L"TebrokuGather";
const ULONG_PTR kItemTag = 0x54454249;  // "TEBI": an item handed over, in UTF-16

struct Gathering {
  std::vector<std::wstring> items;
  bool open = true;
  DWORD lastArrival = 0;
};
LRESULT CALLBACK GatherProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    auto* current = reinterpret_cast<Gathering*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!current || !current->open || data->dwData != kItemTag || data->cbData % 2 != 0)
      return FALSE;
    current->items.emplace_back(static_cast<const wchar_t*>(data->lpData), data->cbData / 2);
    current->lastArrival = GetTickCount();
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

std::wstring FolderOf(const std::wstring& item) {
  const size_t sep = item.rfind(L'\\');
  return sep == std::wstring::npos ? item : item.substr(0, sep + 1);
}

// Hands the item to the gatherer of its folder; false when there is none taking items.
bool HandOver(const std::wstring& name, const std::wstring& item) {
  HWND gatherer = FindWindowExW(HWND_MESSAGE, nullptr, kClass, name.c_str());
  if (!gatherer) return false;
  COPYDATASTRUCT data{kItemTag, static_cast<DWORD>(item.size() * sizeof(wchar_t)),
                      const_cast<wchar_t*>(item.data())};
  DWORD_PTR accepted = FALSE;
  return SendMessageTimeoutW(gatherer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                             SMTO_ABORTIFHUNG, 5000, &accepted) &&
         accepted == TRUE;
}

// Takes the items handed over until kGatherQuietMs pass without one (kGatherLongestMs in all).
void Gather(const std::wstring& name, Gathering& gathering) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = GatherProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, kClass, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
  if (!window) return;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&gathering));
  const DWORD start = GetTickCount();
  gathering.lastArrival = start;
  for (;;) {
    const DWORD now = GetTickCount();
    if (now - gathering.lastArrival >= kGatherQuietMs || now - start >= kGatherLongestMs) break;
    const DWORD wait = std::min<DWORD>(kGatherQuietMs - (now - gathering.lastArrival),
                                       kGatherLongestMs - (now - start));
    MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  gathering.open = false;  // one sent from now on is refused, and its sender drops it itself
  DestroyWindow(window);
}

}  // namespace

std::wstring GatherName(const std::wstring& folder) {
  return L"tebroku-gather-" + FolderKey(folder);
}

std::vector<std::wstring> GatherSelection(const std::vector<std::wstring>& paths) {
  if (paths.size() != 1) return paths;
  const std::wstring name = GatherName(FolderOf(paths[0]));
  const std::wstring mutexName = L"Local\\" + name;
  // Between a gatherer's mutex and its window there is a moment: look again for a while, and
  // become the gatherer when the one before has gone.
  for (DWORD start = GetTickCount(); GetTickCount() - start < 3000;) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName.c_str());
    if (!mutex) break;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      Gathering gathering;
      gathering.items = paths;
      Gather(name, gathering);
      ReleaseMutex(mutex);
      CloseHandle(mutex);
      std::sort(gathering.items.begin(), gathering.items.end(),
                [](const std::wstring& a, const std::wstring& b) {
                  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
                });
      gathering.items.erase(std::unique(gathering.items.begin(), gathering.items.end()),
                            gathering.items.end());
      return gathering.items;
    }
    CloseHandle(mutex);
    if (HandOver(name, paths[0])) return {};
    Sleep(20);
  }
  return paths;  // no gatherer could be had: this item alone
}
