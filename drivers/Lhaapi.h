// The LZH driver: builds the command strings for UNLHA32.DLL, asks about an existing archive and
// reports failures.
// Path parameters are by reference: a path that made the ANSI round trip is used as it came back.
#pragma once

#include <string>

void LhaCompressFile(std::wstring& sourcePath);
void LhaCompressFolder(std::wstring& sourcePath);
void LhaCompressList(std::wstring& firstPath, std::wstring& listPath);
// Runs a compression command whose archive is archivePath.
void LhaRun(std::wstring& command, std::wstring& archivePath);
void LhaExtract(std::wstring& archivePath);
