// Turning an entry name from an archive into a path below the destination folder, or refusing it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace arc {

// What became of an entry name on its way to a path below the destination (MapEntryName).
enum class NameFate {
  kKept,     // used as stored ("." components dropped, "\" and "/" alike)
  kChanged,  // made into a name Windows can hold: extract it under the new name and say so
  kOutside,  // would leave the destination (absolute, drive, UNC, a ".." component) or is empty:
             // skip this entry, never the others
  kItself,   // ".", "./", ".\": the destination folder itself, skipped without a word
};

// The one rule every reader follows to turn an entry name (UTF-8, "/" or "\" as separators, after
// any composing) into a relative path below the destination, on every system the engines run on:
// - absolute names ("/x", "\x", "\\server\share", "\\?\C:\x"), drive names ("C:", "C:\x",
//   "C:/x") and any ".." component are kOutside; nothing of them is written;
// - ":" "*" "?" "<" ">" "|" '"' and control characters (C0, DEL, C1) become "_", so that a ":" never
//   names an alternate data stream ("a:b.txt" is "a_b.txt", "C:x" is "C_x");
// - each component loses its trailing dots and blanks, as Windows would drop them when it opens the
//   file, so the name is the same in every path form; one made only of dots and blanks is "_";
// - a device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, COM¹-³, LPT¹-³, CONIN$, CONOUT$, CLOCK$), with or
//   without an extension, in any case, gets a "_" in front ("CON.txt" is "_CON.txt");
// - empty components ("a//b") are dropped, and so is one trailing separator (a folder entry "dir/").
// For kKept and kChanged, *out is the relative path and *mapped_utf8 (when given) the name it stands
// for, "/"-separated; both are left untouched otherwise. Two entries mapped to one name land on one
// file (SameFileKey) and meet the overwrite question as entries of one name do.
NameFate MapEntryName(std::string_view name, std::filesystem::path* out, std::string* mapped_utf8 = nullptr);

// The caller's line about an entry MapEntryName did not keep: "renamed: <stored> -> <mapped>" for
// kChanged, "skipped: <stored>" for kOutside (control characters shown as "?", so that a line stays
// one line), empty otherwise. Readers hand it to JobHost::Note.
std::string NameNote(NameFate fate, std::string_view stored, std::string_view mapped);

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
