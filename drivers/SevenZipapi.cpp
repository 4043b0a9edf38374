#include "drivers/SevenZipapi.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>

#include "drivers/ArchiverDlls.h"
#include "drivers/CommonApi.h"
#include "drivers/DllText.h"
#include "drivers/DriverReport.h"
#include "form/Ansi.h"
#include "form/AppState.h"
#include "form/Main.h"
#include "form/Ui.h"

namespace {

bool IsDriveRoot(const std::wstring& folder) {
  return (folder.size() == 2 || (folder.size() == 3 && folder[2] == L'\\')) && folder[1] == L':';
}

// Whether listing the folder, folders included, yields any entry. An existing folder always
// yields its "." entry; a drive root has none of its own, so it yields one only when it holds
// something; a missing folder yields none.
// The folder is given as the DLL sees it.
bool ListingYieldsEntry(const std::wstring& folder) {
  const std::wstring pattern = folder + PathSep(folder) + L"*";
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  const bool root = IsDriveRoot(folder);
  bool any = false;
  do {
    const bool dots = std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0;
    if (!root || !dots) any = true;
  } while (!any && FindNextFileW(find, &found));
  FindClose(find);
  return any;
}

// Creates one folder level; an existing folder counts as made.
bool MakeFolder(const std::wstring& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// SevenZipGetArchiveType's numbers (archivers/zip/README.md).
enum : int32_t { kZip = 1, k7z, kTar, kGz, kBz2, kXz, kSplitZip, kTarGz, kTarBz2, kTarXz };

// Through the twin when the DLL takes UTF-16 and has it, so that a path outside the ANSI code
// page is asked about whole.
int32_t ArchiveType(const std::wstring& archivePath) {
  if (!AppState.Has7ZipTypeEntry) return 0;
  if (TakesWide(ArchiverDll::SevenZip) && Dlls().HasSevenZipGetArchiveTypeW())
    return Dlls().SevenZipGetArchiveTypeW(archivePath);
  return Dlls().SevenZipGetArchiveType(ToAnsi(archivePath));
}

bool EndsWithTar(const std::wstring& name) {
  if (name.size() <= 4) return false;
  std::wstring end = name.substr(name.size() - 4);
  for (wchar_t& c : end) c = static_cast<wchar_t>(towlower(c));
  return end == L".tar";
}

}  // namespace

std::wstring SevenZipKindWord(const std::wstring& archivePath) {
  switch (ArchiveType(archivePath)) {
    case k7z: return L"7Z";
    case kTar: return L"TAR";
    case kGz: return L"GZ";
    case kBz2: return L"BZ2";
    case kXz: return L"XZ";
    case kSplitZip: return L"分割ZIP";
    case kTarGz: return L"TAR.GZ";
    case kTarBz2: return L"TAR.BZ2";
    case kTarXz: return L"TAR.XZ";
    default: return L"ZIP";
  }
}

void SevenZipExtract(std::wstring& archivePath) {
  archivePath = AsDllSees(ArchiverDll::SevenZip, archivePath);
  std::wstring baseName, fileName;
  const std::wstring archiveFolder = SplitFilePath(archivePath, baseName, fileName);
  const int32_t type = ArchiveType(archivePath);
  if ((type == kTarGz || type == kTarBz2 || type == kTarXz) && EndsWithTar(baseName))
    baseName.resize(baseName.size() - 4);
  const std::wstring destination = ExtractFolderFromFields(ArchiverDll::SevenZip, archiveFolder);

  std::wstring output;
  if (Main.chkMakeFolder.Value() != 0) {
    // The archiver makes this folder itself.
    output = destination + baseName;
  } else if (ListingYieldsEntry(destination)) {
    output = destination;
  } else {
    // Nothing there (an empty drive root): extract into a new folder named after the archive.
    output = destination + baseName;
    if (!MakeFolder(output)) {
      CurrentUi().MsgBox(output + L"\r\n" + L"解凍先フォルダを作成できませんでした。",
                         L"てぶろ～く", MB_OK | MB_ICONERROR);
      return;
    }
  }

  const std::wstring command = L"x \"" + archivePath + L"\" \"-o" + output + L"\" *.*";
  const int32_t result = CallCommand(ArchiverDll::SevenZip, command, DllOutput::Buffer);
  if (result != 0) ReportFailure(L"解凍に失敗しました。Error Code:0x", result, L"てぶろ～く");
}
