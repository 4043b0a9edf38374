// The file-system test of the shared state (`Fso`): whether a file exists. Start-up and the mode
// switch ask it about the settings files, the compress drivers about an archive already there.
#pragma once

#include <string>

// Whether a file (not a folder) exists at the path.
bool FileExists(const std::wstring& path);
