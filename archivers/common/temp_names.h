// Temporary files of the DLLs: an archive being written and a file being extracted over an existing
// one live beside their target as "<name>.tebroku-<pid>-<n>.tmp" (pid and n in hex), so the name
// says whose file it is and which job made it. A job killed in its work (power cut, task manager)
// leaves such a file behind; a later job on the same target removes it once no job can hold it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace arc {

// The name a target's temporary files start with: its own name, or "tebroku-archive" for a name too
// long to extend within the 255 characters of one name.
std::filesystem::path TempStemOf(const std::filesystem::path& target);
// A fresh temporary path beside `target` (unique within this process; the caller creates it with
// "create new" and asks again when it exists).
std::filesystem::path NewTempPathFor(const std::filesystem::path& target);
// The pid in `file_name` when it is exactly "<stem>.tebroku-<pid>-<n>.tmp" (hex digits only);
// anything else, however alike, is not ours.
bool ParseTempName(const std::filesystem::path& file_name, const std::filesystem::path& stem, uint32_t* pid);
// Whether a process of this pid runs now (this process counts as running; so does one that cannot
// be asked).
bool ProcessRunning(uint32_t pid);
// Removes the temporary files of `target` whose process has ended and which nobody has open without
// delete sharing. Nothing else is touched. Returns how many were removed.
int RemoveStaleTemps(const std::filesystem::path& target);

}  // namespace arc
