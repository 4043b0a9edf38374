#include "archivers/dll/common/job_runner.h"

#include <commctrl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"

namespace arc::dll {

namespace {

// ---- dialog templates built in memory ----

class DialogTemplate {
 public:
  DialogTemplate(const std::wstring& title, short cx, short cy, DWORD extra_style = 0) {
    Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER | extra_style);
    Dword(0);              // extended style
    count_at_ = buf_.size();
    Word(0);               // number of items, filled in by Add
    Word(0), Word(0);      // x, y
    Word(static_cast<WORD>(cx)), Word(static_cast<WORD>(cy));
    Word(0);               // no menu
    Word(0);               // the standard dialog class
    String(title);
    Word(9);               // point size
    String(L"MS UI Gothic");
  }
  // `cls` is one of the predefined atoms (0x80 button, 0x81 edit, 0x82 static) or 0 with cls_name.
  void Add(WORD cls, const wchar_t* cls_name, const std::wstring& text, DWORD style, short x, short y, short cx,
           short cy, WORD id) {
    Align(4);
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Word(static_cast<WORD>(x)), Word(static_cast<WORD>(y)), Word(static_cast<WORD>(cx)), Word(static_cast<WORD>(cy));
    Word(id);
    if (cls) {
      Word(0xFFFF);
      Word(cls);
    } else {
      String(cls_name);
    }
    String(text);
    Word(0);  // no creation data
    ++buf_[count_at_];
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(buf_.data()); }

 private:
  void Word(WORD w) { buf_.push_back(w); }
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void String(const std::wstring& s) {
    for (wchar_t c : s) Word(static_cast<WORD>(c));
    Word(0);
  }
  void Align(size_t bytes) {
    while ((buf_.size() * 2) % bytes) Word(0);
  }
  std::vector<WORD> buf_;
  size_t count_at_ = 0;
};

constexpr WORD kButton = 0x80, kEdit = 0x81, kStatic = 0x82;

std::wstring Wide(const std::string& utf8) { return arc::PathFromUtf8(utf8).native(); }

HWND UsableOwner(HWND h) { return (h && IsWindow(h)) ? h : nullptr; }

// ---- the host the engine talks to ----

OverwriteAnswer ShowOverwrite(HWND owner, const std::filesystem::path& path);
std::optional<std::string> ShowPassword(HWND owner, const std::string& entry_utf8, bool retry);

enum class Question { kNone, kOverwrite, kPassword };

class WindowHost : public arc::JobHost {
 public:
  std::atomic<uint64_t> total{0}, done{0};
  std::atomic<bool> cancel{false};
  HANDLE request_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE answer_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);

  ~WindowHost() override {
    CloseHandle(request_event);
    CloseHandle(answer_event);
  }

  void SetTotal(uint64_t bytes) override { total = bytes; }
  void SetCurrent(const std::string& name_utf8) override {
    std::lock_guard<std::mutex> lock(name_mu_);
    if (name_ != name_utf8) {
      name_ = name_utf8;
      name_changed_ = true;
    }
  }
  bool Advance(uint64_t bytes) override {
    done += bytes;
    return !cancel;
  }
  bool Cancelled() const override { return cancel; }

  OverwriteAnswer AskOverwrite(const std::filesystem::path& existing) override {
    std::lock_guard<std::mutex> ask(ask_mu_);
    if (cancel) return OverwriteAnswer::kCancel;
    question = Question::kOverwrite;
    path = existing;
    Ask();
    return overwrite_answer;
  }
  std::optional<std::string> AskPassword(const std::string& entry_utf8, bool retry_flag) override {
    std::lock_guard<std::mutex> ask(ask_mu_);
    if (cancel) return std::nullopt;
    question = Question::kPassword;
    entry = entry_utf8;
    retry = retry_flag;
    Ask();
    return password_answer;
  }

  // The name to show, when it changed since the last call.
  bool TakeName(std::wstring* out) {
    std::lock_guard<std::mutex> lock(name_mu_);
    if (!name_changed_) return false;
    name_changed_ = false;
    *out = Wide(name_);
    return true;
  }

  // Shows the pending question (on the calling thread) and stores the answer.
  void Answer(HWND dlg_owner) {
    if (question == Question::kOverwrite)
      overwrite_answer = ShowOverwrite(dlg_owner, path);
    else if (question == Question::kPassword)
      password_answer = ShowPassword(dlg_owner, entry, retry);
    question = Question::kNone;
  }

  // Set when the work runs on the calling thread itself (no worker thread could be made).
  bool direct = false;
  HWND direct_owner = nullptr;

  // Filled by the worker before request_event, read and answered by the calling thread.
  Question question = Question::kNone;
  std::filesystem::path path;
  std::string entry;
  bool retry = false;
  OverwriteAnswer overwrite_answer = OverwriteAnswer::kCancel;
  std::optional<std::string> password_answer;

 private:
  void Ask() {
    if (direct) {
      Answer(direct_owner);
      return;
    }
    SetEvent(request_event);
    WaitForSingleObject(answer_event, INFINITE);
  }
  std::mutex ask_mu_;
  std::mutex name_mu_;
  std::string name_;
  bool name_changed_ = false;
};

// ---- the progress window ----

constexpr UINT_PTR kTimerId = 1;

struct ProgressState {
  WindowHost* host;
  std::wstring shown_name;
};

INT_PTR CALLBACK ProgressProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = reinterpret_cast<ProgressState*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      SendDlgItemMessageW(dlg, kIdProgressBar, PBM_SETRANGE32, 0, 1000);
      SetTimer(dlg, kTimerId, 100, nullptr);
      return TRUE;
    case WM_TIMER:
      if (st && wp == kTimerId) {
        std::wstring name;
        if (st->host->TakeName(&name)) SetDlgItemTextW(dlg, kIdProgressName, name.c_str());
        uint64_t total = st->host->total, done = st->host->done;
        int pos = 0;
        if (total) pos = done >= total ? 1000 : static_cast<int>(done * 1000.0 / static_cast<double>(total));
        SendDlgItemMessageW(dlg, kIdProgressBar, PBM_SETPOS, pos, 0);
      }
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == kIdProgressCancel && st) {
        st->host->cancel = true;
        EnableWindow(GetDlgItem(dlg, kIdProgressCancel), FALSE);
      }
      return TRUE;
    case WM_CLOSE:  // the close box: the same as Cancel, the window goes when the job has ended
      if (st) {
        st->host->cancel = true;
        EnableWindow(GetDlgItem(dlg, kIdProgressCancel), FALSE);
      }
      return TRUE;
    case WM_DESTROY:
      KillTimer(dlg, kTimerId);
      return FALSE;
  }
  return FALSE;
}

HWND CreateProgressWindow(HWND owner, const std::wstring& title, ProgressState* st) {
  DialogTemplate t(title, 240, 64);
  t.Add(kStatic, nullptr, L"", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, 8, 8, 224, 10, kIdProgressName);
  t.Add(0, PROGRESS_CLASSW, L"", 0, 8, 22, 224, 10, kIdProgressBar);
  t.Add(kButton, nullptr, L"キャンセル", BS_PUSHBUTTON | WS_TABSTOP, 180, 42, 52, 14, kIdProgressCancel);
  HWND h = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t.get(), owner, ProgressProc,
                                      reinterpret_cast<LPARAM>(st));
  if (h) {
    std::wstring name;
    if (st->host->TakeName(&name)) SetDlgItemTextW(h, kIdProgressName, name.c_str());
    ShowWindow(h, SW_SHOWNORMAL);
    UpdateWindow(h);
  }
  return h;
}

// ---- the two questions ----

INT_PTR CALLBACK OverwriteProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(dlg, kIdOverwriteNo));
      return FALSE;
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

OverwriteAnswer ShowOverwrite(HWND owner, const std::filesystem::path& path) {
  DialogTemplate t(kOverwriteTitle, 290, 62);
  const std::wstring text = path.native() + L"\r\nは既に存在します。上書きしますか？";
  t.Add(kStatic, nullptr, text, SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 8, 8, 274, 26, kIdOverwriteText);
  t.Add(kButton, nullptr, L"上書き", BS_PUSHBUTTON | WS_TABSTOP, 8, 40, 48, 14, kIdOverwriteYes);
  t.Add(kButton, nullptr, L"スキップ", BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 40, 48, 14, kIdOverwriteNo);
  t.Add(kButton, nullptr, L"すべて上書き", BS_PUSHBUTTON | WS_TABSTOP, 112, 40, 60, 14, kIdOverwriteYesAll);
  t.Add(kButton, nullptr, L"すべてスキップ", BS_PUSHBUTTON | WS_TABSTOP, 176, 40, 60, 14, kIdOverwriteNoAll);
  t.Add(kButton, nullptr, L"中止", BS_PUSHBUTTON | WS_TABSTOP, 240, 40, 42, 14, kIdOverwriteCancel);
  INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.get(), owner, OverwriteProc, 0);
  switch (r) {
    case kIdOverwriteYes: return OverwriteAnswer::kYes;
    case kIdOverwriteNo: return OverwriteAnswer::kNo;
    case kIdOverwriteYesAll: return OverwriteAnswer::kYesToAll;
    case kIdOverwriteNoAll: return OverwriteAnswer::kNoToAll;
    default: return OverwriteAnswer::kCancel;  // 中止, the close box, or the dialog could not be made
  }
}

struct PasswordState {
  std::wstring typed;
  bool retry = false;
};

INT_PTR CALLBACK PasswordProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      auto* st = reinterpret_cast<PasswordState*>(lp);
      ShowWindow(GetDlgItem(dlg, kIdPasswordRetry), st->retry ? SW_SHOW : SW_HIDE);
      SetFocus(GetDlgItem(dlg, kIdPasswordEdit));
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        auto* st = reinterpret_cast<PasswordState*>(GetWindowLongPtrW(dlg, DWLP_USER));
        HWND edit = GetDlgItem(dlg, kIdPasswordEdit);
        int n = GetWindowTextLengthW(edit);
        std::wstring s(static_cast<size_t>(n) + 1, L'\0');
        n = GetWindowTextW(edit, s.data(), n + 1);
        s.resize(n > 0 ? static_cast<size_t>(n) : 0);
        st->typed = s;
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

std::optional<std::string> ShowPassword(HWND owner, const std::string& entry_utf8, bool retry) {
  DialogTemplate t(kPasswordTitle, 240, 86);
  t.Add(kStatic, nullptr, Wide(entry_utf8), SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, 8, 8, 224, 10,
        kIdPasswordEntry);
  t.Add(kStatic, nullptr, L"パスワードが違います。もう一度入力してください。", SS_LEFT | SS_NOPREFIX, 8, 20, 224,
        10, kIdPasswordRetry);
  t.Add(kStatic, nullptr, L"パスワード:", SS_LEFT, 8, 36, 44, 10, 0xFFFF);
  t.Add(kEdit, nullptr, L"", ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 54, 34, 178, 13,
        kIdPasswordEdit);
  t.Add(kButton, nullptr, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 124, 64, 52, 14, kIdPasswordOk);
  t.Add(kButton, nullptr, L"キャンセル", BS_PUSHBUTTON | WS_TABSTOP, 180, 64, 52, 14, kIdPasswordCancel);
  PasswordState st;
  st.retry = retry;
  INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.get(), owner, PasswordProc,
                                      reinterpret_cast<LPARAM>(&st));
  if (r != IDOK) return std::nullopt;
  // Archive passwords are bytes; what other Windows tools put there in practice is the ANSI code
  // page (code page 932 on a Japanese system).
  std::string pw = arc::Utf8ToAnsi(arc::PathToUtf8(std::filesystem::path(st.typed)));
  SecureZeroMemory(st.typed.data(), st.typed.size() * sizeof(wchar_t));
  return pw;
}

// ---- the worker ----

struct WorkerArgs {
  const std::function<int(arc::JobHost&)>* work;
  WindowHost* host;
  int result = arc::kErrInternal;
};

DWORD WINAPI WorkerMain(void* p) {
  auto* a = static_cast<WorkerArgs*>(p);
  try {
    a->result = (*a->work)(*a->host);
  } catch (...) {
    a->result = arc::kErrInternal;
  }
  return 0;
}

void InitControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
  });
}

}  // namespace

int RunJob(HWND owner_in, const std::wstring& title, const std::function<int(arc::JobHost&)>& work) {
  InitControls();
  HWND owner = UsableOwner(owner_in);
  WindowHost host;
  WorkerArgs args{&work, &host};
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, &args, 0, nullptr);
  if (!thread) {
    // No thread: run here (no progress window, the questions are still asked).
    host.direct = true;
    host.direct_owner = owner;
    try {
      return work(host);
    } catch (...) {
      return arc::kErrInternal;
    }
  }

  // Like a modal dialog: the owner gets no input while the job runs.
  const bool disabled_owner = owner && IsWindowEnabled(owner);
  if (disabled_owner) EnableWindow(owner, FALSE);

  ProgressState pstate{&host, {}};
  HWND progress = nullptr;
  const ULONGLONG start = GetTickCount64();
  bool quit = false;
  WPARAM quit_code = 0;
  HANDLE handles[2] = {thread, host.request_event};

  while (true) {
    DWORD timeout = INFINITE;
    if (!progress) {
      ULONGLONG elapsed = GetTickCount64() - start;
      timeout = elapsed >= kProgressDelayMs ? 0 : static_cast<DWORD>(kProgressDelayMs - elapsed);
    }
    DWORD r = MsgWaitForMultipleObjectsEx(2, handles, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0) break;  // the worker has ended
    if (r == WAIT_OBJECT_0 + 1) {
      HWND pw = progress == reinterpret_cast<HWND>(-1) ? nullptr : progress;
      host.Answer(pw ? pw : owner);
      SetEvent(host.answer_event);
      continue;
    }
    if (!progress && GetTickCount64() - start >= kProgressDelayMs) {
      progress = CreateProgressWindow(owner, title, &pstate);
      if (!progress) progress = reinterpret_cast<HWND>(-1);  // no window: go on without one
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The application is closing: cancel the job, and hand the quit on once it has ended.
        quit = true;
        quit_code = msg.wParam;
        host.cancel = true;
        continue;
      }
      HWND pw = progress == reinterpret_cast<HWND>(-1) ? nullptr : progress;
      if (pw && IsDialogMessageW(pw, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  // Enable the owner before the progress window goes, so that activation returns to it.
  if (disabled_owner) EnableWindow(owner, TRUE);
  if (progress && progress != reinterpret_cast<HWND>(-1)) DestroyWindow(progress);
  if (quit) PostQuitMessage(static_cast<int>(quit_code));
  return args.result;
}

std::string CommandToUtf8(const char* command) { return arc::AnsiToUtf8(command ? command : ""); }

void WriteOutput(LPSTR out, DWORD size, const char* text) {
  if (!out || size == 0) return;
  size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

BOOL CheckArchivePath(LPCSTR path, bool (*check)(const std::filesystem::path&)) {
  if (!path) return FALSE;
  try {
    return check(arc::PathFromUtf8(arc::AnsiToUtf8(path))) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

}  // namespace arc::dll
