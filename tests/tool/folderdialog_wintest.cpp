// The folder picker: the callback's two selection messages, and the real shell browser under
// Wine, answered from a second thread as a person would.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/FolderDialog.h"
#include "form/Ansi.h"
#include "tests/tool/ToolTest.h"

namespace tool_test {
namespace {

struct Received {
  UINT msg;
  WPARAM wParam;
  std::string ansi;
  std::wstring wide;
};
std::vector<Received> g_received;

LRESULT CALLBACK RecordingProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == BFFM_SETSELECTIONA)
    g_received.push_back({msg, wParam, reinterpret_cast<const char*>(lParam), L""});
  else if (msg == BFFM_SETSELECTIONW)
    g_received.push_back({msg, wParam, "", reinterpret_cast<const wchar_t*>(lParam)});
  return DefWindowProcW(h, msg, wParam, lParam);
}

TEST(FolderDialog, CallbackSelectsTheStartFolderAnsiThenWide) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"FolderDialogTestTarget";
  RegisterClassW(&wc);
  HWND target = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
  ASSERT_NE(target, nullptr);
  const std::wstring start = L"C:\\データ\\写真 2024";
  g_received.clear();
  EXPECT_EQ(BrowseCallbackProc(target, BFFM_SELCHANGED, 0, reinterpret_cast<LPARAM>(start.c_str())),
            0);
  EXPECT_TRUE(g_received.empty()) << "only the initialisation selects";
  EXPECT_EQ(
      BrowseCallbackProc(target, BFFM_INITIALIZED, 0, reinterpret_cast<LPARAM>(start.c_str())), 0);
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[0].msg, 1126u);
  EXPECT_EQ(g_received[0].wParam, static_cast<WPARAM>(TRUE));
  EXPECT_EQ(g_received[0].ansi, ToAnsi(start));
  EXPECT_EQ(g_received[0].ansi,
            "C:\\\x83\x66\x81\x5b\x83\x5e\\\x8e\xca\x90\x5e 2024");  // Shift_JIS
  EXPECT_EQ(g_received[1].msg, 1127u);
  EXPECT_EQ(g_received[1].wParam, static_cast<WPARAM>(TRUE));
  EXPECT_EQ(g_received[1].wide, start);
  DestroyWindow(target);
}

BOOL CALLBACK FindBrowserProc(HWND h, LPARAM p) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  wchar_t cls[16];
  if (pid == GetCurrentProcessId() && IsWindowVisible(h) && GetClassNameW(h, cls, 16) &&
      wcscmp(cls, L"#32770") == 0 && FindWindowExW(h, nullptr, L"SysTreeView32", nullptr)) {
    *reinterpret_cast<HWND*>(p) = h;
    return FALSE;
  }
  return TRUE;
}

// The browser of this process, once it is up (a loaded machine's shell may take long to list the
// drives: the bounds are far above what it needs when idle).
HWND FindBrowser() {
  HWND found = nullptr;
  for (int t = 0; t < 60000 && !found; t += 20) {
    EnumWindows(FindBrowserProc, reinterpret_cast<LPARAM>(&found));
    if (!found) Sleep(20);
  }
  return found;
}

// The title stands in a static above the tree.
BOOL CALLBACK FindTitleProc(HWND c, LPARAM p) {
  wchar_t cls[16], text[256];
  if (GetClassNameW(c, cls, 16) && lstrcmpiW(cls, L"Static") == 0 && GetWindowTextW(c, text, 256) &&
      wcscmp(text, L"フォルダの参照") == 0)
    *reinterpret_cast<std::wstring*>(p) = text;
  return TRUE;
}

// The text of the item selected in the browser's tree (the tree lives in this process).
std::wstring SelectedItem(HWND browser) {
  HWND tree = GetDlgItem(browser, 0x3741);
  if (!tree) return L"";
  HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item) return L"";
  wchar_t text[MAX_PATH] = L"";
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = MAX_PATH;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}

// Waits (up to 60 s) until the initialisation has selected the start folder, named by its last part.
void WaitForSelection(HWND browser, const std::wstring& start) {
  if (start.empty()) return;
  const std::wstring leaf = start.substr(start.find_last_of(L'\\') + 1);
  for (int i = 0; i < 3000 && SelectedItem(browser) != leaf; ++i) Sleep(20);
}

// Runs BrowseFolder on a thread of its own while `answer` works the browser from this one.
template <typename Answer>
std::wstring Browse(const std::wstring& start, Answer answer, std::wstring* titleShown = nullptr) {
  std::wstring result = L"<not returned>";
  std::thread t([&] { result = BrowseFolder(nullptr, start, L"フォルダの参照"); });
  HWND browser = FindBrowser();
  if (browser) {
    WaitForSelection(browser, start);
    if (titleShown) EnumChildWindows(browser, FindTitleProc, reinterpret_cast<LPARAM>(titleShown));
    answer(browser);
  }
  t.join();
  EXPECT_NE(browser, nullptr) << "no folder browser came up";
  return result;
}

void Click(HWND browser, int id) { PostMessageW(GetDlgItem(browser, id), BM_CLICK, 0, 0); }

// Also a folder whose name the ANSI code page cannot hold: it comes back whole.
TEST(FolderDialog, RealBrowserStartsOnTheFolderAndGivesItBack) {
  TempFolder data;
  for (const wchar_t* name : {L"写真", L"♡ 😀 한글"}) {
    const std::wstring start = data / name;
    CreateDirectoryW(start.c_str(), nullptr);
    std::wstring title;
    EXPECT_EQ(Browse(
                  start, [](HWND b) { Click(b, IDOK); }, &title),
              start);
    EXPECT_EQ(title, L"フォルダの参照");
  }
  EXPECT_EQ(Browse(data / L"写真", [](HWND b) { Click(b, IDCANCEL); }), L"");
}

TEST(FolderDialog, AVirtualItemGivesTheEmptyText) {
  LPITEMIDLIST computer = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer), S_OK);
  std::wstring got = Browse(L"", [&](HWND b) {
    SendMessageW(b, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(computer));
    Sleep(200);
    Click(b, IDOK);
  });
  EXPECT_EQ(got, L"");
  CoTaskMemFree(computer);
}

}  // namespace
}  // namespace tool_test
