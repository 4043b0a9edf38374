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

using arc::FileFacts;
using arc::OverwriteAnswer;

inline constexpr wchar_t kOverwriteQuestion[] = L"は既に存在します。上書きしますか？";
inline constexpr wchar_t kUnknownFact[] = L"不明";

// The size and time of the existing file and of the one in the archive stand in two aligned rows
// ("不明" for what is not known). nullopt when the dialog could not be made.
std::optional<OverwriteAnswer> ShowOverwrite(HWND owner, const std::filesystem::path& path, const FileFacts& existing,
                                             const FileFacts& incoming);

// The password typed, in the ANSI code page; nullopt when the user cancelled or when the dialog
// could not be made (then *not_shown is set).
std::optional<std::string> ShowPassword(HWND owner, const std::string& entry_utf8, bool retry, bool* not_shown);

}  // namespace arc::dll
