#include "drivers/Lhaapi.h"

#include <windows.h>

#include "drivers/Ansi.h"
#include "drivers/ArchiverDlls.h"
#include "drivers/CommonApi.h"
#include "drivers/DriverReport.h"
#include "drivers/ReplacedArchive.h"
#include "drivers/SetAsideRecord.h"
#include "form/AppState.h"
#include "form/Fso.h"
#include "form/Main.h"
#include "form/Ui.h"

void LhaCompressFile(std::wstring& sourcePath) {
  sourcePath = AsAnsiSees(sourcePath);
  std::wstring baseName, fileName;
  const std::wstring sourceFolder = SplitFilePath(sourcePath, baseName, fileName);
  std::wstring stem = ArchiveStemFromFields(sourceFolder, CutExtension(fileName));
  // Double compression: the new archive must not take the source archive's name.
  if (AppState.DoubleFlag == 1) stem += L"lzh";
  AppState.DoubleFlag = 0;
  std::wstring archivePath = stem + L".lzh";
  std::wstring command = L"a -y1 -h2 -jm2 \"" + archivePath + L"\" \"" + sourceFolder + L"\" \"" +
                         fileName + L"\"";
  LhaRun(command, archivePath, {sourcePath});
}

void LhaCompressFolder(std::wstring& sourcePath) {
  sourcePath = AsAnsiSees(sourcePath);
  std::wstring baseName, fileName;
  std::wstring sourceFolder = SplitFilePath(sourcePath, baseName, fileName);
  DriveRootSource(sourcePath, sourceFolder, baseName);
  std::wstring archivePath = ArchiveStemFromFields(sourceFolder, baseName) + L".lzh";
  std::wstring command = L"a -d1 -y1 -h2 -jm2 \"" + archivePath + L"\" \"" + sourcePath +
                         PathSep(sourcePath) + L"\" *.*";
  LhaRun(command, archivePath, {sourcePath});
}

void LhaCompressList(std::wstring& firstPath, std::wstring& listPath) {
  firstPath = AsAnsiSees(firstPath);
  listPath = AsAnsiSees(listPath);
  std::wstring baseName, fileName;
  const std::wstring sourceFolder = SplitFilePath(firstPath, baseName, fileName);
  std::wstring archivePath = ArchiveStemFromFields(sourceFolder, CutExtension(fileName)) + L".lzh";
  std::wstring command = L"a -y1 -h2 -jm2 \"" + archivePath + L"\" @\"" + listPath + L"\"";
  LhaRun(command, archivePath, ListedItems(listPath, sourceFolder));
}

void LhaRun(std::wstring& command, std::wstring& archivePath,
            const std::vector<std::wstring>& sources) {
  command = AsAnsiSees(command);
  archivePath = AsAnsiSees(archivePath);
  // An earlier job's copy left hidden by a crash or a kill is back before the archive is looked at.
  RestoreOrphanedCopiesAndTell();
  bool replace = false;
  if (FileExists(archivePath)) {
    switch (AskOverwrite(archivePath)) {
      case IDYES:
        replace = true;
        break;
      case IDNO:
        // Add to the archive: "a" becomes "u".
        if (!command.empty()) command[0] = L'u';
        break;
      default:
        CurrentUi().MsgBox(L"圧縮をキャンセルしました。", L"Failed", MB_OK | MB_ICONERROR);
        return;
    }
  }
  const std::string ansi = ToAnsi(command);
  command = FromAnsi(ansi);
  int32_t result = 0;
  const auto call = [&] { return Dlls().Unlha(Main.hWnd(), ansi, nullptr, 0); };
  const CallOutcome outcome = CallReplacing(replace, archivePath, sources, call, result);
  if (outcome == CallOutcome::Failed)
    ReportFailure(L"圧縮に失敗しました。Error Code:0x", result, L"Failed");
}

void LhaExtract(std::wstring& archivePath) {
  archivePath = AsAnsiSees(archivePath);
  std::wstring baseName, fileName;
  const std::wstring archiveFolder = SplitFilePath(archivePath, baseName, fileName);
  std::wstring target = ExtractFolderFromFields(archiveFolder);
  if (Main.chkMakeFolder.Value() != 0) target += baseName + PathSep(archiveFolder + baseName);
  const std::string command =
      ToAnsi(L"e -x1 -d1 -u3 -jyc \"" + archivePath + L"\" \"" + target + L"\" *.*");
  // Extraction hands the archiver an empty string as its output, size 0.
  char output[1] = {0};
  const int32_t result = Dlls().Unlha(Main.hWnd(), command, output, 0);
  if (result != 0) ReportFailure(L"解凍に失敗しました。Error Code:0x", result, L"Failed");
}
