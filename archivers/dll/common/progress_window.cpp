/*
 * Builds the modeless dialog that shows a job's progress and keeps it current from the JobProgress
 * it is given. CreateProgressWindow allocates a State and passes it to ProgressProc as the
 * creation parameter; from WM_INITDIALOG on the dialog holds it in DWLP_USER and deletes it with
 * the window. Refresh, run by the timer and by RefreshProgressWindow, reads the counts, feeds the
 * rate estimator and rewrites the controls. The button and the close box set the cancel flag
 * without closing the window. The JobProgress is not owned here and must outlive the window.
 */
#include "archivers/dll/common/progress_window.h"

#include <commctrl.h>

#include <memory>

#include "archivers/common/codepage.h"
#include "archivers/dll/common/dialog_template.h"
#include "archivers/dll/common/window_ids.h"
#include "archivers/dll/common/progress_figures.h"
#include "archivers/dll/common/window_place.h"

namespace arc::dll {

namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr UINT kRefreshMs = 100;

struct State {
  JobProgress* progress;
  ULONGLONG start_ms;
  RateEstimator rate;
};

// Sets a control's text only when it differs: a static repaints on every WM_SETTEXT.
void SetText(HWND dlg, int id, const std::wstring& text) {
  HWND c = GetDlgItem(dlg, id);
  // A text of 512 characters or more is read back cut, so it never compares equal and is set again
  // at every call.
  wchar_t now[512];
  GetWindowTextW(c, now, 512);
  if (text != now) SetWindowTextW(c, text.c_str());
}

std::wstring ShownName(const std::string& utf8) {
  std::wstring name = arc::PathFromUtf8(utf8).native();
  for (wchar_t& c : name)
    if (c == L'/') c = L'\\';
  return name;
}

void Refresh(HWND dlg, State* st) {
  JobProgress& p = *st->progress;
  std::string name;
  if (p.TakeName(&name)) SetText(dlg, kIdProgressName, ShownName(name));

  // Read once, so that the bar, the percentage and the time left of one refresh agree even if the
  // job moves on meanwhile.
  const uint64_t total = p.total, done = p.done;
  const ULONGLONG ms = GetTickCount64() - st->start_ms;
  st->rate.Update(ms, done);
  int permille = 0;
  // A total of 0 leaves the bar empty. Going through double keeps done * 1000 from overflowing,
  // and the cast rounds down: 1999 of 2000 gives 999, shown as 99%.
  if (total) permille = done >= total ? 1000 : static_cast<int>(static_cast<double>(done) * 1000.0 / static_cast<double>(total));
  SendDlgItemMessageW(dlg, kIdProgressBar, PBM_SETPOS, permille, 0);

  std::wstring files = std::to_wstring(p.files_done.load());
  if (p.files_known) files += L" / " + std::to_wstring(p.file_count.load());
  SetText(dlg, kIdProgressFiles, files + L" ファイル");
  std::wstring bytes = total ? FormatBytesOf(done, total) + L"  (" + std::to_wstring(permille / 10) + L"%)"
                             : FormatBytes(done);
  SetText(dlg, kIdProgressBytes, bytes);
  SetText(dlg, kIdProgressElapsed, L"経過時間 " + FormatDuration(ms / 1000));
  std::optional<uint64_t> left = total ? st->rate.SecondsLeft(total) : std::nullopt;
  SetText(dlg, kIdProgressLeft, L"残り時間 " + (left ? FormatDuration(*left) : std::wstring(L"--:--")));
  std::optional<double> rate = st->rate.Rate();
  wchar_t speed[48] = L"速度 -- MB/s";
  if (rate) std::swprintf(speed, 48, L"速度 %.1f MB/s", *rate / (1024.0 * 1024.0));
  SetText(dlg, kIdProgressSpeed, speed);
}

void Cancel(HWND dlg, State* st) {
  st->progress->cancel = true;
  EnableWindow(GetDlgItem(dlg, kIdProgressCancel), FALSE);
}

INT_PTR CALLBACK ProgressProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_INITDIALOG has stored it, which is why that case works from lp.
  auto* st = reinterpret_cast<State*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      // The range must be set before Refresh sends a position: the bar's default range ends at 100
      // and would clip it.
      SendDlgItemMessageW(dlg, kIdProgressBar, PBM_SETRANGE32, 0, 1000);
      Refresh(dlg, reinterpret_cast<State*>(lp));
      SetTimer(dlg, kTimerId, kRefreshMs, nullptr);
      return TRUE;
    case WM_TIMER:
      if (st && wp == kTimerId) Refresh(dlg, st);
      return TRUE;
    case WM_COMMAND:  // キャンセル, or Esc through IsDialogMessage
      if (LOWORD(wp) == kIdProgressCancel && st) Cancel(dlg, st);
      return TRUE;
    case WM_CLOSE:  // the close box: the window goes when the job has ended
      if (st) Cancel(dlg, st);
      return TRUE;
    case WM_DESTROY:
      KillTimer(dlg, kTimerId);
      return FALSE;
    // The last message a window gets, so no later timer tick can reach the freed State.
    case WM_NCDESTROY:
      delete st;
      SetWindowLongPtrW(dlg, DWLP_USER, 0);
      return FALSE;
  }
  return FALSE;
}

}  // namespace

HWND CreateProgressWindow(HWND owner, const std::wstring& title, JobProgress* progress, unsigned long long start_ms) {
  using T = DialogTemplate;
  constexpr DWORD kLine = SS_LEFT | SS_NOPREFIX;
  T t(title, 260, 86);
  t.Add(T::kStatic, nullptr, L"", kLine | SS_PATHELLIPSIS, 8, 7, 244, 11, kIdProgressName);
  t.Add(0, PROGRESS_CLASSW, L"", 0, 8, 20, 244, 11, kIdProgressBar);
  t.Add(T::kStatic, nullptr, L"", kLine, 8, 36, 100, 11, kIdProgressFiles);
  t.Add(T::kStatic, nullptr, L"", SS_RIGHT | SS_NOPREFIX, 108, 36, 144, 11, kIdProgressBytes);
  t.Add(T::kStatic, nullptr, L"", kLine, 8, 49, 80, 11, kIdProgressElapsed);
  t.Add(T::kStatic, nullptr, L"", kLine, 90, 49, 80, 11, kIdProgressLeft);
  t.Add(T::kStatic, nullptr, L"", SS_RIGHT | SS_NOPREFIX, 172, 49, 80, 11, kIdProgressSpeed);
  t.Add(T::kButton, nullptr, L"キャンセル", BS_PUSHBUTTON | WS_TABSTOP, 200, 66, 52, 14, kIdProgressCancel);
  auto* st = new State{progress, start_ms, {}};
  // WM_INITDIALOG runs inside this call, so the controls are filled before the window is placed
  // and shown.
  HWND h = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t.get(), owner, ProgressProc,
                                      reinterpret_cast<LPARAM>(st));
  if (!h) return nullptr;  // st is left: it may have gone with a window that failed half-made
  PlaceOverOwner(h);
  ShowWindow(h, SW_SHOWNORMAL);
  UpdateWindow(h);
  return h;
}

void RefreshProgressWindow(HWND window) {
  if (auto* st = reinterpret_cast<State*>(GetWindowLongPtrW(window, DWLP_USER))) Refresh(window, st);
}

}  // namespace arc::dll
