/*
 * Turns one compress or extract job into a single TEV command string and runs it. Each entry point
 * first passes its paths through AsDllSees and stores the result back in the caller's variable, so
 * the folder, the name and the command all derive from the same text. The destination comes from
 * the form's fields through the shared helpers, and Run makes the call and reports a failure.
 */
#include "drivers/Tevapi.h"

#include "drivers/ArchiverDlls.h"
#include "drivers/CommonApi.h"
#include "drivers/DllText.h"
#include "drivers/DriverReport.h"
#include "form/AppState.h"
#include "form/Main.h"

namespace {

const wchar_t kCompressFailed[] = L"圧縮に失敗しました。Error Code:0x";
const wchar_t kExtractFailed[] = L"解凍に失敗しました。Error Code:0x";

// One call of Tevmain: 0 is a failure, anything else a success.
void Run(const std::wstring& command, const wchar_t* failureLead) {
  const int32_t result = CallCommand(ArchiverDll::Tev, command);
  if (result == 0) ReportFailure(failureLead, result, L"Failed");
}

}  // namespace

void TevCompressFile(std::wstring& sourcePath) {
  sourcePath = AsDllSees(ArchiverDll::Tev, sourcePath);
  std::wstring baseName, fileName;
  const std::wstring sourceFolder = SplitFilePath(sourcePath, baseName, fileName);
  std::wstring stem = ArchiveStemFromFields(ArchiverDll::Tev, sourceFolder, CutExtension(fileName));
  // Double compression: the new archive must not take the source archive's name.
  if (AppState.DoubleFlag == 1) stem += L"tev";
  // Cleared whether or not it was set, so the changed name applies to one job only. With the flag
  // at 1, a stem of x gives xtev.tev instead of x.tev.
  AppState.DoubleFlag = 0;
  Run(L"a \"" + stem + L".tev\" \"" + sourceFolder + L"\" \"" + fileName + L"\"", kCompressFailed);
}

void TevCompressFolder(std::wstring& sourcePath) {
  sourcePath = AsDllSees(ArchiverDll::Tev, sourcePath);
  std::wstring baseName, fileName;
  std::wstring sourceFolder = SplitFilePath(sourcePath, baseName, fileName);
  DriveRootSource(ArchiverDll::Tev, sourcePath, sourceFolder, baseName);
  const std::wstring stem = ArchiveStemFromFields(ArchiverDll::Tev, sourceFolder, baseName);
  // The folder itself is the base and *.* the selection, whereas a single file goes in as its
  // parent folder plus its name.
  Run(L"a \"" + stem + L".tev\" \"" + sourcePath + PathSep(sourcePath) + L"\" *.*",
      kCompressFailed);
}

void TevCompressList(std::wstring& firstPath, std::wstring& listPath) {
  firstPath = AsDllSees(ArchiverDll::Tev, firstPath);
  listPath = AsDllSees(ArchiverDll::Tev, listPath);
  std::wstring baseName, fileName;
  const std::wstring sourceFolder = SplitFilePath(firstPath, baseName, fileName);
  const std::wstring stem = ArchiveStemFromFields(ArchiverDll::Tev, sourceFolder, CutExtension(fileName));
  Run(L"a \"" + stem + L".tev\" \"" + sourceFolder + L"\" @" + listPath, kCompressFailed);
}

void TevExtract(std::wstring& archivePath) {
  archivePath = AsDllSees(ArchiverDll::Tev, archivePath);
  std::wstring baseName, fileName;
  const std::wstring archiveFolder = SplitFilePath(archivePath, baseName, fileName);
  std::wstring target = ExtractFolderFromFields(ArchiverDll::Tev, archiveFolder);
  if (Main.chkMakeFolder.Value() != 0) target += baseName + PathSep(archiveFolder + baseName);
  Run(L"x \"" + archivePath + L"\" \"" + target + L"\" *.*", kExtractFailed);
}
