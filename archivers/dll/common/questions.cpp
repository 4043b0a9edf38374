/*
 * Asks the user the engine's two questions, overwrite and password, each in a modal dialog built
 * from a template in memory. The Show function puts a state struct on its own stack and passes its
 * address to the dialog procedure, which fills the controls from it in WM_INITDIALOG. A button
 * ends the dialog with its control id, and the Show function turns that id into the answer. The
 * password dialog also writes the typed text back into its state before it ends. A result that is
 * no button's id means that the dialog could not be made.
 */
#include "archivers/dll/common/questions.h"

#include "archivers/common/codepage.h"
#include "archivers/dll/common/dialog_template.h"
#include "archivers/dll/common/window_ids.h"
#include "archivers/dll/common/progress_figures.h"
#include "archivers/dll/common/text_fit.h"

namespace arc::dll {

namespace {

using T = DialogTemplate;
// Every text of these dialogs is shown as it is: "&" and "_" are no markup.
constexpr DWORD kText = SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL;

// Read during WM_INITDIALOG and not needed after it, so OverwriteProc does not keep the pointer in
// DWLP_USER as PasswordProc does.
struct OverwriteState {
  std::wstring path;
  FileFacts existing, incoming;
};

// Size and time can be unknown separately: FormatFileTime gives "" for a time of 0 or one it
// cannot convert, so a known file of 1234567 bytes with modified 0 shows "1,234,567 バイト" and "不明".
void SetFacts(HWND dlg, int size_id, int time_id, const FileFacts& f) {
  std::wstring time = f.known ? FormatFileTime(f.modified) : L"";
  SetDlgItemTextW(dlg, size_id, f.known ? FormatByteCount(f.size).c_str() : kUnknownFact);
  SetDlgItemTextW(dlg, time_id, time.empty() ? kUnknownFact : time.c_str());
}

INT_PTR CALLBACK OverwriteProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto* st = reinterpret_cast<OverwriteState*>(lp);
      SetFacts(dlg, kIdOverwriteExistingSize, kIdOverwriteExistingTime, st->existing);
      SetFacts(dlg, kIdOverwriteIncomingSize, kIdOverwriteIncomingTime, st->incoming);
      FitPathDialog(dlg, kIdOverwriteText, st->path, std::wstring(L"\r\n") + kOverwriteQuestion);
      // Focus goes to スキップ, so that Enter pressed at once overwrites nothing. Returning FALSE
      // keeps this choice; TRUE would let Windows focus the first tab stop, 上書き.
      SetFocus(GetDlgItem(dlg, kIdOverwriteNo));
      return FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kIdOverwriteYes:
        case kIdOverwriteNo:
        case kIdOverwriteYesAll:
        case kIdOverwriteNoAll:
        case kIdOverwriteCancel:
          EndDialog(dlg, LOWORD(wp));
          return TRUE;
      }
      break;
    case WM_CLOSE:
      EndDialog(dlg, kIdOverwriteCancel);
      return TRUE;
  }
  return FALSE;
}

// Carries entry and retry into the dialog and typed out of it; typed is filled only when the
// dialog ends with IDOK.
struct PasswordState {
  std::wstring entry;
  std::wstring typed;
  bool retry = false;
};

INT_PTR CALLBACK PasswordProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // Kept for the later WM_COMMAND, which has no other way to the state.
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      auto* st = reinterpret_cast<PasswordState*>(lp);
      FitPathDialog(dlg, kIdPasswordEntry, st->entry, L"");
      ShowWindow(GetDlgItem(dlg, kIdPasswordRetry), st->retry ? SW_SHOW : SW_HIDE);
      SetFocus(GetDlgItem(dlg, kIdPasswordEdit));
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        auto* st = reinterpret_cast<PasswordState*>(GetWindowLongPtrW(dlg, DWLP_USER));
        HWND edit = GetDlgItem(dlg, kIdPasswordEdit);
        int n = GetWindowTextLengthW(edit);
        // One character more than the text, for the NUL that GetWindowTextW writes and counts in
        // its limit. With 5 characters typed the buffer is 6, the call returns 5 and resize drops
        // the NUL. An empty field gives "", which is still an answer and not a cancel.
        std::wstring s(static_cast<size_t>(n) + 1, L'\0');
        n = GetWindowTextW(edit, s.data(), n + 1);
        s.resize(n > 0 ? static_cast<size_t>(n) : 0);
        st->typed = s;
        // The text is already copied into st->typed, so this buffer is wiped before it is freed.
        // SecureZeroMemory is used because the compiler may drop a plain memset of memory that is
        // not read again.
        SecureZeroMemory(s.data(), s.size() * sizeof(wchar_t));
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      break;
    case WM_CLOSE:
      EndDialog(dlg, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

std::optional<OverwriteAnswer> ShowOverwrite(HWND owner, const std::filesystem::path& path, const FileFacts& existing,
                                             const FileFacts& incoming) {
  // Two rows, name | size (right-aligned, so that the digits line up) | time, under the question.
  T t(kOverwriteTitle, 290, 90);
  t.Add(T::kStatic, nullptr, L"", kText, 8, 8, 274, 24, kIdOverwriteText);
  t.Add(T::kStatic, nullptr, L"既存のファイル", kText, 8, 38, 64, 10, kIdOverwriteExistingLabel);
  t.Add(T::kStatic, nullptr, L"", SS_RIGHT | SS_NOPREFIX, 72, 38, 92, 10, kIdOverwriteExistingSize);
  t.Add(T::kStatic, nullptr, L"", kText, 176, 38, 106, 10, kIdOverwriteExistingTime);
  t.Add(T::kStatic, nullptr, L"書庫内のファイル", kText, 8, 50, 64, 10, kIdOverwriteIncomingLabel);
  t.Add(T::kStatic, nullptr, L"", SS_RIGHT | SS_NOPREFIX, 72, 50, 92, 10, kIdOverwriteIncomingSize);
  t.Add(T::kStatic, nullptr, L"", kText, 176, 50, 106, 10, kIdOverwriteIncomingTime);
  t.Add(T::kButton, nullptr, L"上書き", BS_PUSHBUTTON | WS_TABSTOP, 8, 68, 48, 14, kIdOverwriteYes);
  t.Add(T::kButton, nullptr, L"スキップ", BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 68, 48, 14, kIdOverwriteNo);
  t.Add(T::kButton, nullptr, L"すべて上書き", BS_PUSHBUTTON | WS_TABSTOP, 112, 68, 60, 14, kIdOverwriteYesAll);
  t.Add(T::kButton, nullptr, L"すべてスキップ", BS_PUSHBUTTON | WS_TABSTOP, 176, 68, 60, 14, kIdOverwriteNoAll);
  t.Add(T::kButton, nullptr, L"中止", BS_PUSHBUTTON | WS_TABSTOP, 240, 68, 42, 14, kIdOverwriteCancel);
  OverwriteState st{BackslashPath(path.native()), existing, incoming};
  // Returns only after EndDialog or a failure, so st stays valid for as long as the dialog can use
  // it.
  INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.get(), owner, OverwriteProc,
                                      reinterpret_cast<LPARAM>(&st));
  switch (r) {
    case kIdOverwriteYes: return OverwriteAnswer::kYes;
    case kIdOverwriteNo: return OverwriteAnswer::kNo;
    case kIdOverwriteYesAll: return OverwriteAnswer::kYesToAll;
    case kIdOverwriteNoAll: return OverwriteAnswer::kNoToAll;
    case kIdOverwriteCancel: return OverwriteAnswer::kCancel;  // 中止, Esc or the close box
    default: return std::nullopt;  // 0 or -1: the dialog could not be made
  }
}

// *not_shown is set on failure but never cleared here, so the caller must start it as false; it
// may be null. It is what tells a failed dialog from a cancelled one, as both return nullopt.
std::optional<std::string> ShowPassword(HWND owner, const std::string& entry_utf8, bool retry, bool* not_shown) {
  T t(kPasswordTitle, 240, 86);
  t.Add(T::kStatic, nullptr, L"", kText, 8, 8, 224, 11, kIdPasswordEntry);
  t.Add(T::kStatic, nullptr, L"パスワードが違います。もう一度入力してください。", kText, 8, 21, 224, 11,
        kIdPasswordRetry);
  t.Add(T::kStatic, nullptr, L"パスワード:", SS_LEFT | SS_NOPREFIX, 8, 37, 44, 11, 0xFFFF);
  // ES_AUTOHSCROLL lets a password longer than the box be typed.
  t.Add(T::kEdit, nullptr, L"", ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 54, 35, 178, 13,
        kIdPasswordEdit);
  t.Add(T::kButton, nullptr, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 124, 64, 52, 14, kIdPasswordOk);
  t.Add(T::kButton, nullptr, L"キャンセル", BS_PUSHBUTTON | WS_TABSTOP, 180, 64, 52, 14, kIdPasswordCancel);
  PasswordState st;
  st.entry = BackslashPath(arc::PathFromUtf8(entry_utf8).native());
  st.retry = retry;
  INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.get(), owner, PasswordProc,
                                      reinterpret_cast<LPARAM>(&st));
  if (r != IDOK) {
    if (r != IDCANCEL && not_shown) *not_shown = true;  // 0 or -1: the dialog could not be made
    return std::nullopt;
  }
  // Archive passwords are bytes; what other Windows tools put there in practice is the ANSI code
  // page (code page 932 on a Japanese system).
  std::string pw = arc::Utf8ToAnsi(arc::PathToUtf8(std::filesystem::path(st.typed)));
  // Wiped only now, because the conversion above still reads it.
  SecureZeroMemory(st.typed.data(), st.typed.size() * sizeof(wchar_t));
  return pw;
}

}  // namespace arc::dll
