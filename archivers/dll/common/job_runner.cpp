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
#include "archivers/common/file_io.h"
#include "archivers/dll/common/job_progress.h"
#include "archivers/dll/common/progress_window.h"
#include "archivers/dll/common/questions.h"

namespace arc::dll {

namespace {

HWND UsableOwner(HWND h) { return (h && IsWindow(h)) ? h : nullptr; }

// ---- the host the engine talks to ----

enum class Question { kNone, kOverwrite, kPassword };

class WindowHost : public arc::JobHost {
 public:
  JobProgress progress;
  HANDLE request_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE answer_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);

  ~WindowHost() override {
    CloseHandle(request_event);
    CloseHandle(answer_event);
  }

  void Note(const std::string& line_utf8) override {
    std::lock_guard<std::mutex> lock(notes_mu);
    notes.push_back(line_utf8);
  }
  std::mutex notes_mu;
  std::vector<std::string> notes;  // every Note, in order

  void SetTotal(uint64_t bytes) override { progress.total = bytes; }
  void SetCurrent(const std::string& name_utf8) override { progress.Begin(name_utf8); }
  void SetFileCount(uint64_t files) override {
    progress.file_count = files;
    progress.files_known = true;
  }
  void FileDone(const std::string& name_utf8) override { progress.End(name_utf8); }
  bool Advance(uint64_t bytes) override {
    progress.done += bytes;
    return !progress.cancel;
  }
  bool Cancelled() const override { return progress.cancel; }

  OverwriteAnswer AskOverwrite(const std::filesystem::path& existing) override {
    return AskOverwrite(existing, arc::FileFacts{}, arc::FileFacts{});
  }
  OverwriteAnswer AskOverwrite(const std::filesystem::path& existing, const arc::FileFacts& incoming_facts,
                               const arc::FileFacts& earlier) override {
    std::lock_guard<std::mutex> ask(ask_mu_);
    if (progress.cancel) return OverwriteAnswer::kCancel;
    question = Question::kOverwrite;
    path = existing;
    incoming = incoming_facts;
    existing_facts = earlier;
    if (!existing_facts.known) {
      // Read here, on the engine's thread: the window thread does no file calls.
      const arc::FileInfo st = arc::LinkStat(existing);
      if (st.exists) existing_facts = arc::FileFacts{st.size, st.times.modified, true};
    }
    Ask();
    return overwrite_answer;
  }
  std::optional<std::string> AskPassword(const std::string& entry_utf8, bool retry_flag) override {
    std::lock_guard<std::mutex> ask(ask_mu_);
    if (progress.cancel) return std::nullopt;
    question = Question::kPassword;
    entry = entry_utf8;
    retry = retry_flag;
    Ask();
    return password_answer;
  }

  // Shows the pending question (on the calling thread) and stores the answer. Closing a modal
  // dialog enables its owner whatever state it found it in, so the window the job keeps disabled
  // is disabled again before any message of the user's can reach it.
  void Answer(HWND dlg_owner) {
    bool not_shown = false;
    if (question == Question::kOverwrite) {
      std::optional<OverwriteAnswer> a = ShowOverwrite(dlg_owner, path, existing_facts, incoming);
      not_shown = !a;
      overwrite_answer = a.value_or(OverwriteAnswer::kCancel);
    } else if (question == Question::kPassword) {
      password_answer = ShowPassword(dlg_owner, entry, retry, &not_shown);
    }
    if (not_shown) {
      // The engine stops as at a cancel; the job's result says what happened.
      no_dialog = true;
      progress.cancel = true;
    }
    question = Question::kNone;
    if (locked) EnableWindow(locked, FALSE);
  }

  // The caller's window while the job keeps it disabled.
  HWND locked = nullptr;
  // Set when the work runs on the calling thread itself (no worker thread could be made).
  bool direct = false;
  HWND direct_owner = nullptr;

  // Filled by the worker before request_event, read and answered by the calling thread.
  Question question = Question::kNone;
  std::filesystem::path path;
  arc::FileFacts incoming, existing_facts;
  std::string entry;
  bool retry = false;
  OverwriteAnswer overwrite_answer = OverwriteAnswer::kCancel;
  std::optional<std::string> password_answer;
  // Set by the calling thread when a question's dialog could not be made.
  std::atomic<bool> no_dialog{false};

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
};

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

int RunJob(HWND owner_in, const std::wstring& title, const std::function<int(arc::JobHost&)>& work,
           std::vector<std::string>* notes) {
  InitControls();
  HWND owner = UsableOwner(owner_in);
  WindowHost host;
  WorkerArgs args{&work, &host};
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, &args, 0, nullptr);
  if (!thread) {
    // No thread: run here (no progress window, the questions are still asked).
    host.direct = true;
    host.direct_owner = owner;
    int rc;
    try {
      rc = work(host);
    } catch (...) {
      rc = arc::kErrInternal;
    }
    if (notes) notes->insert(notes->end(), host.notes.begin(), host.notes.end());
    return host.no_dialog && rc != arc::kOk ? static_cast<int>(arc::kErrNoDialog) : rc;
  }

  // Like a modal dialog: the owner gets no input while the job runs, whatever comes and goes.
  const bool disabled_owner = owner && IsWindowEnabled(owner);
  if (disabled_owner) {
    EnableWindow(owner, FALSE);
    host.locked = owner;
  }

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
      progress = CreateProgressWindow(owner, title, &host.progress, start);
      if (!progress) progress = reinterpret_cast<HWND>(-1);  // no window: go on without one
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The application is closing: cancel the job, and hand the quit on once it has ended.
        quit = true;
        quit_code = msg.wParam;
        host.progress.cancel = true;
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
  // The last figures (the end of the bar, every file) for the moment the window is still up.
  if (progress && progress != reinterpret_cast<HWND>(-1)) RefreshProgressWindow(progress);
  // Enable the owner before the progress window goes, so that activation returns to it.
  if (disabled_owner) EnableWindow(owner, TRUE);
  if (progress && progress != reinterpret_cast<HWND>(-1)) DestroyWindow(progress);
  if (quit) PostQuitMessage(static_cast<int>(quit_code));
  if (notes) notes->insert(notes->end(), host.notes.begin(), host.notes.end());
  if (host.no_dialog && args.result != arc::kOk) return arc::kErrNoDialog;
  return args.result;
}

std::string CommandToUtf8(const char* command) { return arc::AnsiToUtf8(command ? command : ""); }

std::string WideCommandToUtf8(const wchar_t* command) {
  if (!command) return "";
  return arc::PathToUtf8(std::filesystem::path(std::wstring(command)));
}

void WriteOutput(LPSTR out, DWORD size, const char* text) {
  if (!out || size == 0) return;
  size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

void WriteOutputW(LPWSTR out, DWORD size, const char* utf8) {
  if (!out || size == 0) return;
  const std::wstring text = arc::PathFromUtf8(utf8 ? utf8 : "").native();
  size_t n = text.size();
  if (n >= size) {
    n = size - 1;
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  }
  std::memcpy(out, text.data(), n * sizeof(wchar_t));
  out[n] = L'\0';
}

BOOL CheckArchivePathW(LPCWSTR path, bool (*check)(const std::filesystem::path&)) {
  if (!path) return FALSE;
  try {
    return check(std::filesystem::path(path)) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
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
