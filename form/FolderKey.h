// A short name standing for a folder in the names of the tool's mutexes and windows, which other
// instances meet: the same however the folder's path is written in case or ends.
#pragma once

#include <string>

// 16 hexadecimal digits (a hash of the path in upper case, without trailing separators).
std::wstring FolderKey(const std::wstring& folder);
