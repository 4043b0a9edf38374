// What the drivers share: the failure message with the archiver's result code, the overwrite
// question, the calls to the file system they need, and the places and
// names the window's destination fields give.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/ArchiverDlls.h"

// The result as the failure messages show it: upper-case hexadecimal without leading zeros, a
// negative result as its eight-digit two's-complement form (-1 gives FFFFFFFF, 0 gives 0).
std::wstring ErrorCodeHex(int32_t result);

// A failure box: lead + ErrorCodeHex(result), the given title, OK button, error icon.
void ReportFailure(const std::wstring& lead, int32_t result, const std::wstring& title);

// The overwrite question about an existing archive (Yes, No, Cancel; information icon).
// Returns IDYES, IDNO or IDCANCEL (anything else counts as IDCANCEL).
int AskOverwrite(const std::wstring& archivePath);

// The folder a new archive goes to, from chkAftFolderPath and txtAftFolderPath (as the archiver
// `dll` will see it, drivers/DllText.h): the typed folder, or the source's own folder.
std::wstring ArchiveFolderFromFields(ArchiverDll dll, const std::wstring& sourceFolder);
// That folder and the archive's name without its extension: nameIfSame when chkAftFilePath is on,
// else txtAftFilePath without its extension.
std::wstring ArchiveStemFromFields(ArchiverDll dll, const std::wstring& sourceFolder,
                                   const std::wstring& nameIfSame);
// The folder an archive is extracted to, from chkAftFolderPath and txtAftFolderPath.
std::wstring ExtractFolderFromFields(ArchiverDll dll, const std::wstring& archiveFolder);
