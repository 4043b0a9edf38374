// Turning an entry name from an archive into a path below the destination folder, or refusing it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace arc {

// `name` is UTF-8 with "/" or "\" as separators. On success *out is a relative path (no root, no
// drive, no "..", no "." components, no empty components, no device names such as CON, NUL, COM1
// or LPT1 with or without an extension, no ":" that would name an alternate data stream, no
// component made only of dots and blanks, no control characters) and the result is true. Every "."
// component ("./a", "a/./b", "a/.") is dropped. Otherwise false, with a reason in *why when given.
bool MakeSafeRelativePath(std::string_view name, std::filesystem::path* out, std::string* why = nullptr);

// True for a name made only of "." components and separators (".", "./", ".\", "./."): such an
// entry is the destination folder itself, which readers skip without error (bsdtar writes "./" for
// the folder it was given).
bool IsDestinationItself(std::string_view name);

// The key under which Windows sees two names as one file: every component loses its trailing dots
// and blanks ("t.txt", "t.txt." and "t.txt " are one file) and the case is folded ("/" and "\"
// alike). `utf8_path` is UTF-8. Case is folded for every script on Windows, for ASCII elsewhere.
std::string WindowsNameKey(std::string_view utf8_path);

// The key under which the file system the DLLs run on sees two paths as one file: WindowsNameKey
// on Windows, the path itself elsewhere (a Linux folder holds "t.txt" and "T.TXT." side by side).
std::string SameFileKey(const std::filesystem::path& p);

// The same rule for a name inside an archive (UTF-8, "/" or "\\"): the key under which an added item
// replaces an entry (TEV a, ZIP -u, LZH u) and under which two entries land on one file when they
// are extracted. Names that differ in case, in trailing dots or blanks, or in "/" and "\\" have one
// key on Windows; elsewhere only "\\" and "/" are one.
std::string SameNameKey(std::string_view utf8_name);

}  // namespace arc
