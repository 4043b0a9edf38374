// Paths for the Windows file functions. Without help they refuse a path of MAX_PATH characters or
// more; the "\\?\" form of a full path has no such limit. Every Win32 call of the engines that takes
// a path takes it through Win32Path, so deep trees compress and extract on any Windows.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace arc {

// The length of a full path from which it is handed over in its "\\?\" form: MAX_PATH (260) less the
// 12 characters CreateDirectoryW keeps free for an 8.3 name inside the new folder.
constexpr size_t kLongPathFrom = 248;

// `path` as the file functions should get it. When its full form is shorter than kLongPathFrom,
// `path` itself. Otherwise the full form behind "\\?\" (a drive path) or "\\?\UNC\" (in place of the
// "\\" of a share path), made the way Windows makes it, since a "\\?\" path is taken literally:
// relative paths resolved against `cwd` ("\x" against its root, "D:x" against D:\ unless `cwd` is on
// D:), "/" turned into "\", empty and "." components dropped, ".." taking off one component (never the
// drive or the share), trailing separators and the trailing dots and blanks of the last name dropped.
// Paths that begin with "\\?\" or "\\.\" are returned as they are. `cwd` is a drive or share path
// (also in its "\\?\" form).
std::wstring LongPathFor(std::wstring_view path, std::wstring_view cwd);

// `path` without a leading "\\?\" ("\\?\C:\x" -> "C:\x", "\\?\UNC\srv\share" -> "\\srv\share").
std::wstring WithoutLongPrefix(std::wstring_view path);

#ifdef _WIN32
// LongPathFor against the current folder of the process.
std::wstring Win32Path(const std::filesystem::path& path);
#endif

// std::filesystem::absolute, except that a "\\?\" or "\\.\" path is already full and stays as it
// is (libstdc++ puts the current drive in front of it). `path` itself when it cannot be made full.
std::filesystem::path AbsolutePath(const std::filesystem::path& path);

}  // namespace arc
