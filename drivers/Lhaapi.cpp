/*
 * Each compress function passes its paths through AsDllSees before splitting them, so the names it
 * quotes are the ones the archiver will get. The window's fields then give the archive path, and
 * LhaRun deals with an archive already there before the command runs. Extraction replaces no
 * archive, so it goes straight to CallCommand. AppState.DoubleFlag is read and used up by the
 * single-file path alone.
 */
#include "drivers/Lhaapi.h"

#include <windows.h>

#include "drivers/ArchiverDlls.h"
#include "drivers/CommonApi.h"
#include "drivers/DllText.h"
#include "drivers/DriverReport.h"
#include "drivers/ReplacedArchive.h"
#include "drivers/SetAsideRecord.h"
#include "form/AppState.h"
#include "form/Fso.h"
#include "form/Main.h"
#include "form/Ui.h"

void LhaCompressFile(std::wstring& sourcePath) {
  sourcePath = AsDllSees(ArchiverDll::Unlha, sourcePath);
  std::wstring baseName, fileName;
  const std::wstring sourceFolder = SplitFilePath(sourcePath, baseName, fileName);
  // The source's extension is dropped: D:\a\b.lzh can give the stem D:\a\b, which double
  // compression turns into D:\a\blzh.lzh, clear of the source.
  std::wstring stem = ArchiveStemFromFields(ArchiverDll::Unlha, sourceFolder, CutExtension(fileName));
  // Double compression: the new archive must not take the source archive's name.
  if (AppState.DoubleFlag == 1) stem += L"lzh";
  // Cleared before LhaRun, so a cancelled or failed run does not leave the flag on for the next
  // file.
  AppState.DoubleFlag = 0;
  std::wstring archivePath = stem + L".lzh";
  std::wstring command = L"a -y1 -h2 -jm2 \"" + archivePath + L"\" \"" + sourceFolder + L"\" \"" +
                         fileName + L"\"";
  LhaRun(command, archivePath, {sourcePath});
}

void LhaCompressFolder(std::wstring& sourcePath) {
  sourcePath = AsDllSees(ArchiverDll::Unlha, sourcePath);
  std::wstring baseName, fileName;
  std::wstring sourceFolder = SplitFilePath(sourcePath, baseName, fileName);
  // For a drive root this swaps in another folder and name, so it has to come before the stem is
  // built from them.
  DriveRootSource(ArchiverDll::Unlha, sourcePath, sourceFolder, baseName);
  std::wstring archivePath = ArchiveStemFromFields(ArchiverDll::Unlha, sourceFolder, baseName) + L".lzh";
  std::wstring command = L"a -d1 -y1 -h2 -jm2 \"" + archivePath + L"\" \"" + sourcePath +
                         PathSep(sourcePath) + L"\" *.*";
  LhaRun(command, archivePath, {sourcePath});
}

void LhaCompressList(std::wstring& firstPath, std::wstring& listPath) {
  firstPath = AsDllSees(ArchiverDll::Unlha, firstPath);
  listPath = AsDllSees(ArchiverDll::Unlha, listPath);
  std::wstring baseName, fileName;
  const std::wstring sourceFolder = SplitFilePath(firstPath, baseName, fileName);
  std::wstring archivePath = ArchiveStemFromFields(ArchiverDll::Unlha, sourceFolder, CutExtension(fileName)) + L".lzh";
  std::wstring command = L"a -y1 -h2 -jm2 \"" + archivePath + L"\" @\"" + listPath + L"\"";
  // The command names only the list file, so the items are read back from it; CallReplacing needs
  // them to keep a replaced archive out of the sources.
  LhaRun(command, archivePath, ListedItems(listPath, sourceFolder));
}

void LhaRun(std::wstring& command, std::wstring& archivePath,
            const std::vector<std::wstring>& sources) {
  command = AsDllSees(ArchiverDll::Unlha, command);
  archivePath = AsDllSees(ArchiverDll::Unlha, archivePath);
  // An earlier job's copy left hidden by a crash or a kill is back before the archive is looked at.
  RestoreOrphanedCopiesAndTell();
  // Stays false for a new archive and for adding to one; CallReplacing then moves nothing aside.
  bool replace = false;
  if (FileExists(archivePath)) {
    switch (AskOverwrite(archivePath)) {
      case IDYES:
        replace = true;
        break;
      // Relies on the command letter coming first: "a -y1 ..." becomes "u -y1 ...".
      case IDNO:
        // Add to the archive: "a" becomes "u".
        if (!command.empty()) command[0] = L'u';
        break;
      default:
        CurrentUi().MsgBox(L"圧縮をキャンセルしました。", L"Failed", MB_OK | MB_ICONERROR);
        return;
    }
  }
  command = AsDllSees(ArchiverDll::Unlha, command);
  int32_t result = 0;
  const auto call = [&] { return CallCommand(ArchiverDll::Unlha, command); };
  const CallOutcome outcome = CallReplacing(replace, archivePath, sources, call, result);
  // NotRun gets no box here, because CallReplacing has already told the user why.
  if (outcome == CallOutcome::Failed)
    ReportFailure(L"圧縮に失敗しました。Error Code:0x", result, L"Failed");
}

void LhaExtract(std::wstring& archivePath) {
  archivePath = AsDllSees(ArchiverDll::Unlha, archivePath);
  std::wstring baseName, fileName;
  const std::wstring archiveFolder = SplitFilePath(archivePath, baseName, fileName);
  std::wstring target = ExtractFolderFromFields(ArchiverDll::Unlha, archiveFolder);
  if (Main.chkMakeFolder.Value() != 0) target += baseName + PathSep(archiveFolder + baseName);
  const std::wstring command = L"e -x1 -d1 -u3 -jyc \"" + archivePath + L"\" \"" + target + L"\" *.*";
  // Extraction hands the archiver an empty string as its output, size 0.
  const int32_t result = CallCommand(ArchiverDll::Unlha, command, DllOutput::Empty);
  if (result != 0) ReportFailure(L"解凍に失敗しました。Error Code:0x", result, L"Failed");
}
