// The TEV driver: builds the command strings for TEV.DLL and reports its failures.
// Path parameters are by reference: a path that made the ANSI round trip is used as it came back.
#pragma once

#include <string>

void TevCompressFile(std::wstring& sourcePath);
void TevCompressFolder(std::wstring& sourcePath);
void TevCompressList(std::wstring& firstPath, std::wstring& listPath);
void TevExtract(std::wstring& archivePath);
