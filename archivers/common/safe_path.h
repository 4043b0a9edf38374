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

}  // namespace arc
