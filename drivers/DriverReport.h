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

// A drive's root as the source of a new archive ("D:\\" or "D:"): true, with the folder and the
// name that stand in for the root's parent and its own name. An archive inside the drive it holds
// would be found by its own compression and be hard to find afterwards: it goes to the user's
// desktop (else the drive's root as before), named after the drive's label, else its letter (the
// desktop and the label only where `dll` can be given them whole).
bool DriveRootSource(ArchiverDll dll, const std::wstring& sourcePath, std::wstring& folder,
                     std::wstring& name);
