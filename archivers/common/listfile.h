// Reading a list file (the tool's drop list): ANSI code page text, CR LF or LF, one item a line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace arc {

// The lines converted to UTF-8, without line ends; blank lines are dropped. False when the file
// cannot be read.
bool ReadListFile(const std::filesystem::path& path, std::vector<std::string>* lines_utf8);

}  // namespace arc
