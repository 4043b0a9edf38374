// Turning an entry name from an archive into a path below the destination folder, or refusing it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace arc {

// `name` is UTF-8 with "/" or "\" as separators. On success *out is a relative path (no root, no
// drive, no "..", no "." components, no empty components, no device names such as CON, NUL, COM1
// or LPT1 with or without an extension, no ":" that would name an alternate data stream, no
// component made only of dots and blanks, no control characters) and the result is true. A leading
// "./" is dropped. Otherwise false, with a reason in *why when given.
bool MakeSafeRelativePath(std::string_view name, std::filesystem::path* out, std::string* why = nullptr);

// The key under which Windows sees two names as one file: every component loses its trailing dots
// and blanks ("t.txt", "t.txt." and "t.txt " are one file) and the case is folded ("/" and "\"
// alike). `utf8_path` is UTF-8. Case is folded for every script on Windows, for ASCII elsewhere.
std::string WindowsNameKey(std::string_view utf8_path);

// The key under which the file system the DLLs run on sees two paths as one file: WindowsNameKey
// on Windows, the path itself elsewhere (a Linux folder holds "t.txt" and "T.TXT." side by side).
std::string SameFileKey(const std::filesystem::path& p);

}  // namespace arc
