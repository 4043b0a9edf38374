// The progress window of a job: the current file, a bar by bytes, files and bytes done of their
// totals, the time taken, the time left and the speed, and キャンセル (Esc and the close box cancel
// too). A modeless dialog owned by the caller's window; it refreshes itself on a timer from the
// JobProgress it is given. Control ids: job_runner.h.
#pragma once

#include <windows.h>

#include <string>

#include "archivers/dll/common/job_progress.h"

namespace arc::dll {

// Shows the window; NULL when it cannot be made (the job goes on without one). `start_ms` is the
// GetTickCount64 of the job's start. The window is destroyed by DestroyWindow.
HWND CreateProgressWindow(HWND owner, const std::wstring& title, JobProgress* progress, unsigned long long start_ms);

// Brings the window's texts up to date at once (the timer does it ten times a second).
void RefreshProgressWindow(HWND window);

}  // namespace arc::dll
