// Temporary files of the DLLs: an archive being written and a file being extracted over an existing
// one live beside their target as "<name>.tebroku-<pid>-<n>.tmp" (pid and n in hex). The name only
// tells a person whose file it is: what a job may remove is decided by the records of
// temp_records.h, never by a name.
#pragma once

#include <filesystem>
#include <string>

namespace arc {

// The name a target's temporary files start with: its own name, or "tebroku-archive" for a name too
// long to extend within the 255 characters of one name.
std::filesystem::path TempStemOf(const std::filesystem::path& target);
// A fresh temporary path beside `target` (unique within this process; the caller creates it with
// "create new" and asks again when it exists).
std::filesystem::path NewTempPathFor(const std::filesystem::path& target);

}  // namespace arc
