// Running one archiver job from a DLL entry: the engine works on a worker thread while the calling
// (window) thread keeps pumping messages, so the caller's window stays painted. The caller's window
// stays disabled from the call to the return, whatever questions and windows come and go. After
// about half a second a progress window owned by the caller's window shows how far the job is
// (progress_window.h). The engine's questions (overwrite, password) are shown by the calling thread
// as dialogs owned by the caller's window, or by the progress window once it is up (questions.h).
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archivers/common/job.h"
#include "archivers/dll/common/window_ids.h"

namespace arc::dll {

inline constexpr unsigned kProgressDelayMs = 500;

// A question that cannot be shown (the system could not make its dialog) stops the job as a cancel
// would, and the job then returns kErrNoDialog rather than the engine's code.
//
// Runs work(host) and returns its result. `title` is the progress window's caption. `owner` may be
// NULL or not a window: the windows then have no owner. The calling thread disables `owner` for the
// whole job (as a modal dialog does) and pumps messages; a WM_QUIT it meets cancels the job and is
// posted again afterwards. An exception out of `work` becomes kErrInternal. The password typed into
// the password dialog is returned to the engine in the ANSI code page. With `notes`, the engine's
// JobHost::Note lines (UTF-8) are added to it once the job has ended, for the entry's output buffer.
int RunJob(HWND owner, const std::wstring& title, const std::function<int(arc::JobHost&)>& work,
           std::vector<std::string>* notes = nullptr);

// The ANSI command string as the entry received it, converted to UTF-8.
std::string CommandToUtf8(const char* command);

// The UTF-16 command a wide entry (the ...W twin of an entry) received, converted to UTF-8. An
// unpaired surrogate becomes U+FFFD.
std::string WideCommandToUtf8(const wchar_t* command);

// Puts text into an entry's output buffer of `size` bytes, cut to fit and always ended by a NUL;
// nothing when the buffer is NULL or its size 0.
void WriteOutput(LPSTR out, DWORD size, const char* text);
// The same for a wide entry: `utf8` goes in as UTF-16 into `size` characters, cut to fit (never
// between the two halves of a surrogate pair) and ended by a NUL.
void WriteOutputW(LPWSTR out, DWORD size, const char* utf8);

// An archive check entry's answer: TRUE when `check` accepts the ANSI path; FALSE for a NULL path
// and when the check throws (an exception never leaves an entry).
BOOL CheckArchivePath(LPCSTR path, bool (*check)(const std::filesystem::path&));
// The same for a UTF-16 path.
BOOL CheckArchivePathW(LPCWSTR path, bool (*check)(const std::filesystem::path&));

}  // namespace arc::dll
