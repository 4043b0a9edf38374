// The two questions an engine may ask: whether to overwrite an existing file, and a password.
// Modal dialogs owned by `owner` (NULL: none), sized to their text (text_fit.h). Titles and
// control ids: job_runner.h.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "archivers/common/job.h"

namespace arc::dll {

inline constexpr wchar_t kOverwriteQuestion[] = L"は既に存在します。上書きしますか？";

OverwriteAnswer ShowOverwrite(HWND owner, const std::filesystem::path& path);

// The password typed, in the ANSI code page; nullopt when the user cancelled.
std::optional<std::string> ShowPassword(HWND owner, const std::string& entry_utf8, bool retry);

}  // namespace arc::dll
