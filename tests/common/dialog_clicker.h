// Driving the archiver DLLs' windows from a test in the same process (header-only, Windows only).
//
// A DLL entry blocks the calling thread while its progress window and dialogs are up, so a test
// answers them from a second thread:
//
//   arc_test::DialogClicker clicker([] {
//     HWND dlg = arc_test::WaitForDialog(arc::dll::kOverwriteTitle);
//     arc_test::ClickButton(dlg, arc::dll::kIdOverwriteYesAll);
//   });
//   int r = Zip(hwnd, "...", nullptr, 0);   // or RunJob(...)
//   clicker.Join();
//
// or, for the common case of one click, arc_test::ClickWhenShown(title, button_id).
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>
#include <thread>

namespace arc_test {

struct DialogQuery {
  const wchar_t* title;
  DWORD pid;
  HWND found;
};

inline BOOL CALLBACK FindDialogProc(HWND h, LPARAM lp) {
  auto* q = reinterpret_cast<DialogQuery*>(lp);
  wchar_t cls[16] = {}, text[256] = {};
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid != q->pid || !IsWindowVisible(h)) return TRUE;
  GetClassNameW(h, cls, 16);
  if (lstrcmpW(cls, L"#32770") != 0) return TRUE;
  GetWindowTextW(h, text, 256);
  if (lstrcmpW(text, q->title) != 0) return TRUE;
  q->found = h;
  return FALSE;
}

// The visible #32770 window with this exact caption in process `pid` (this one by default), or NULL.
inline HWND FindDialog(const wchar_t* title, DWORD pid = GetCurrentProcessId()) {
  DialogQuery q{title, pid, nullptr};
  EnumWindows(FindDialogProc, reinterpret_cast<LPARAM>(&q));
  return q.found;
}

// Polls every 20 ms until the dialog is up and enabled (a modal dialog above it disables it); NULL
// after timeout_ms.
inline HWND WaitForDialog(const wchar_t* title, DWORD timeout_ms = 10000, DWORD pid = GetCurrentProcessId()) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (GetTickCount64() < end) {
    HWND h = FindDialog(title, pid);
    if (h && IsWindowEnabled(h)) return h;
    Sleep(20);
  }
  return nullptr;
}

// Polls every 10 ms until `state()` holds: a wait on the state a step must reach, however loaded the
// machine; false after timeout_ms.
inline bool WaitUntil(const std::function<bool()>& state, DWORD timeout_ms = 15000) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  for (;;) {
    if (state()) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(10);
  }
}

// The position of a progress bar control of the dialog (msctls_progress32).
inline int ProgressPos(HWND dlg, int id) {
  DWORD_PTR pos = 0;
  SendMessageTimeoutW(GetDlgItem(dlg, id), PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &pos);
  return static_cast<int>(pos);
}

// True once the window is gone or hidden (within timeout_ms).
inline bool WaitUntilClosed(HWND h, DWORD timeout_ms = 10000) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (GetTickCount64() < end) {
    if (!IsWindow(h) || !IsWindowVisible(h)) return true;
    Sleep(20);
  }
  return false;
}

inline std::wstring ControlText(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return L"<no control>";
  DWORD_PTR n = 0;
  SendMessageTimeoutW(c, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &n);
  std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
  SendMessageTimeoutW(c, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG, 5000, &n);
  buf.resize(static_cast<size_t>(n));
  return buf;
}

inline bool ControlVisible(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c && IsWindowVisible(c);
}

inline bool SetControlText(HWND dlg, int id, const std::wstring& text) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return false;
  DWORD_PTR r = 0;
  return SendMessageTimeoutW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000, &r) != 0;
}

// Posts a click (a sent one would block while the button's handler runs a modal dialog).
inline bool ClickButton(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c && PostMessageW(c, BM_CLICK, 0, 0);
}

// Runs a script on its own thread; Join (or the destructor) waits for it.
class DialogClicker {
 public:
  explicit DialogClicker(std::function<void()> script) : thread_(std::move(script)) {}
  ~DialogClicker() { Join(); }
  DialogClicker(const DialogClicker&) = delete;
  DialogClicker& operator=(const DialogClicker&) = delete;
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// Waits for the dialog titled `title` and clicks `button_id` in it; *ok (when given) tells whether
// the dialog was found.
inline void ClickWhenShown(const wchar_t* title, int button_id, bool* ok = nullptr, DWORD timeout_ms = 10000) {
  HWND h = WaitForDialog(title, timeout_ms);
  if (ok) *ok = h != nullptr;
  if (h) ClickButton(h, button_id);
}

}  // namespace arc_test
