// The LZH driver: builds the command strings for UNLHA32.DLL, asks about an existing archive and
// reports failures.
// Path parameters are by reference: a path that made the ANSI round trip is used as it came back.
#pragma once

#include <string>
#include <vector>

void LhaCompressFile(std::wstring& sourcePath);
void LhaCompressFolder(std::wstring& sourcePath);
void LhaCompressList(std::wstring& firstPath, std::wstring& listPath);
// Runs a compression command whose archive is archivePath; `sources` are the files and folders
// the command reads (an archive being replaced is kept outside them while the archiver runs).
void LhaRun(std::wstring& command, std::wstring& archivePath,
            const std::vector<std::wstring>& sources = {});
void LhaExtract(std::wstring& archivePath);
