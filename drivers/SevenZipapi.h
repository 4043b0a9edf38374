// The extraction driver for 7-ZIP32.DLL (ZIP archives and whatever else it opens).
// The path parameter is by reference: a path that made the ANSI round trip is used as it came back.
#pragma once

#include <string>

void SevenZipExtract(std::wstring& archivePath);
