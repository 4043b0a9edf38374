// Reading a list file (the tool's drop list): text, CR LF or LF, one item a line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace arc {

// How the list file's text is read. An ANSI entry's list is in the system's ANSI code page; a wide
// entry's is Unicode: UTF-16LE with its byte-order mark, or UTF-8 with or without one. A wide
// entry's file that is neither (no mark, not valid UTF-8) is taken as ANSI, so that a list written
// for an ANSI entry still works there.
enum class ListText { kAnsi, kUnicode };

// The lines converted to UTF-8, without line ends; blank lines are dropped. False when the file
// cannot be read.
bool ReadListFile(const std::filesystem::path& path, std::vector<std::string>* lines_utf8,
                  ListText text = ListText::kAnsi);

// UTF-16LE bytes (no mark) to UTF-8; an unpaired surrogate or a trailing odd byte becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);

}  // namespace arc
