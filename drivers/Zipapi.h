// The ZIP driver: builds the command strings for ZIP32J.DLL, asks about an existing archive and
// the password, and reports failures.
// Path parameters are by reference: a path that made the ANSI round trip is used as it came back.
#pragma once

#include <string>
#include <vector>

void ZipCompressFile(std::wstring& sourcePath);
void ZipCompressFolder(std::wstring& sourcePath);
void ZipCompressList(std::wstring& firstPath, std::wstring& listPath);
// Runs a compression command whose archive is archivePath; `sources` are the files and folders
// the command reads (an archive being replaced is kept outside them while the archiver runs).
void ZipRun(std::wstring& command, std::wstring& archivePath,
            const std::vector<std::wstring>& sources = {});
