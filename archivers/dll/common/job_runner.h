// Running one archiver job from a DLL entry: the engine works on a worker thread while the calling
// (window) thread keeps pumping messages, so the caller's window stays painted. After about half a
// second a progress window owned by the caller's window shows the current name and the share done,
// with a Cancel button. The engine's questions (overwrite, password) are shown by the calling thread
// as dialogs owned by the caller's window.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "archivers/common/job.h"

namespace arc::dll {

// Runs work(host) and returns its result. `title` is the progress window's caption.
int RunJob(HWND owner, const std::wstring& title, const std::function<int(arc::JobHost&)>& work);

// The ANSI command string as the entry received it, converted to UTF-8.
std::string CommandToUtf8(const char* command);

}  // namespace arc::dll
