// The extraction driver for 7-ZIP32.DLL (ZIP archives and whatever else it opens).
// The path parameter is by reference: a path that made the ANSI round trip is used as it came back.
#pragma once

#include <string>

// A compressed tar (x.tar.gz) goes into a folder named without the ".tar" as well ("x").
void SevenZipExtract(std::wstring& archivePath);

// The word the switch prompt names the archive's kind with, from the DLL's SevenZipGetArchiveType:
// "7Z", "TAR", "TAR.GZ", "GZ", ...; "ZIP" for a ZIP, a kind it does not know, or a DLL without that
// entry (the prompt of old).
std::wstring SevenZipKindWord(const std::wstring& archivePath);
