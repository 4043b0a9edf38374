// The ZIP driver: builds the command strings for ZIP32J.DLL, asks about an existing archive and
// the password, and reports failures.
// Path parameters are by reference: a path that made the ANSI round trip is used as it came back.
#pragma once

#include <string>

void ZipCompressFile(std::wstring& sourcePath);
void ZipCompressFolder(std::wstring& sourcePath);
void ZipCompressList(std::wstring& firstPath, std::wstring& listPath);
// Runs a compression command whose archive is archivePath.
void ZipRun(std::wstring& command, std::wstring& archivePath);
