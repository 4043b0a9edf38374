#include "drivers/Zipapi.h"

#include <windows.h>

#include <algorithm>

#include "drivers/ArchiverDlls.h"
#include "drivers/CommonApi.h"
#include "drivers/DllText.h"
#include "drivers/DriverReport.h"
#include "drivers/ReplacedArchive.h"
#include "drivers/SetAsideRecord.h"
#include "form/Ansi.h"
#include "form/AppState.h"
#include "form/Fso.h"
#include "form/Main.h"
#include "form/Ui.h"

namespace {

// The password as one argument: in double quotes, each " in it doubled, so blanks and quotes
// stay part of the password.
std::wstring QuotedPassword(const std::wstring& password) {
  std::wstring out = L"\"";
  for (wchar_t c : password) {
    out += c;
    if (c == L'"') out += L'"';
  }
  return out + L"\"";
}

// The short form of the list file's path; "" when it cannot be had.
std::wstring ShortListPath(std::wstring& listPath) {
  listPath = AsDllSees(ArchiverDll::Zip, listPath);
  wchar_t buffer[512];
  const DWORD n = GetShortPathNameW(listPath.c_str(), buffer, 512);
  // 0: no short form; n >= the buffer: it did not fit and the buffer holds nothing usable.
  if (n == 0 || n >= 512) return L"";
  return AsDllSees(ArchiverDll::Zip, std::wstring(buffer, n));
}

}  // namespace

void ZipCompressFile(std::wstring& sourcePath) {
  sourcePath = AsDllSees(ArchiverDll::Zip, sourcePath);
  std::wstring baseName, fileName;
  const std::wstring sourceFolder = SplitFilePath(sourcePath, baseName, fileName);
  std::wstring stem = ArchiveStemFromFields(ArchiverDll::Zip, sourceFolder, CutExtension(fileName));
  // Double compression: the new archive must not take the source archive's name.
  if (AppState.DoubleFlag == 1) stem += L"zip";
  AppState.DoubleFlag = 0;
  std::wstring archivePath = stem + L".zip";
  std::wstring command =
      L"-r -9 \"" + archivePath + L"\" \"" + sourceFolder + L"\" \"" + fileName + L"\"";
  ZipRun(command, archivePath, {sourcePath});
}

void ZipCompressFolder(std::wstring& sourcePath) {
  sourcePath = AsDllSees(ArchiverDll::Zip, sourcePath);
  std::wstring lastName;
  std::wstring parent = SplitFolderPath(sourcePath, lastName);
  DriveRootSource(ArchiverDll::Zip, sourcePath, parent, lastName);
  // A folder keeps its whole name (draft.old gives draft.old.zip), and a typed name is taken as
  // it stands.
  const std::wstring name =
      Main.chkAftFilePath.Value() != 0 ? lastName : AsDllSees(ArchiverDll::Zip, Main.txtAftFilePath.Text());
  std::wstring archivePath = ArchiveFolderFromFields(ArchiverDll::Zip, parent) + name + L".zip";
  std::wstring command =
      L"-r -9 \"" + archivePath + L"\" \"" + sourcePath + PathSep(sourcePath) + L"\" *.*";
  ZipRun(command, archivePath, {sourcePath});
}

void ZipCompressList(std::wstring& firstPath, std::wstring& listPath) {
  firstPath = AsDllSees(ArchiverDll::Zip, firstPath);
  std::wstring baseName, fileName;
  const std::wstring sourceFolder = SplitFilePath(firstPath, baseName, fileName);
  std::wstring archivePath = ArchiveStemFromFields(ArchiverDll::Zip, sourceFolder, CutExtension(fileName)) + L".zip";
  std::wstring command = L"-r -9 \"" + archivePath + L"\" \"" + sourceFolder + L"\" @\"" +
                         ShortListPath(listPath) + L"\"";
  ZipRun(command, archivePath, ListedItems(listPath, sourceFolder));
}

void ZipRun(std::wstring& command, std::wstring& archivePath,
            const std::vector<std::wstring>& sources) {
  command = AsDllSees(ArchiverDll::Zip, command);
  archivePath = AsDllSees(ArchiverDll::Zip, archivePath);
  if (!AppState.HasZipDll) {
    CurrentUi().MsgBox(std::wstring(L"ZIP32J.DLL+ZIP32.DLL(もしくはZIP32J.DLL+IZIP32J.DLL)が") +
                           L"\r\n" + L"導入されていないため、圧縮が行えません。",
                       L"Error", MB_OK | MB_ICONERROR);
    return;
  }

  // An earlier job's copy left hidden by a crash or a kill is back before the archive is looked at.
  RestoreOrphanedCopiesAndTell();
  bool replace = false;
  if (FileExists(archivePath)) {
    switch (AskOverwrite(archivePath)) {
      case IDYES:
        // The old archive is moved aside only once nothing but the archiver can stop the job.
        replace = true;
        break;
      case IDNO:
        // "-u" in place of "-r" alone would add a folder's top level only: its subfolders' new and
        // changed files would be left out without a word. The add recurses as the new archive does.
        command = L"-u -r" + command.substr(2);
        break;
      default:
        CurrentUi().MsgBox(L"圧縮をキャンセルしました。", L"てぶろ～く", MB_OK | MB_ICONERROR);
        return;
    }
  }

  if (Main.chkZipPassWord.Value() == 1) {
    const std::wstring prompt = std::wstring(L"パスワードを入力してくだい。") + L"\r\n" +
                                L"キャンセルまたは空白値を入力すると圧縮は中止されます。";
    const std::wstring typed = CurrentUi().InputBox(prompt, L"パスワード入力", L"");
    if (typed.empty()) return;
    bool lossless = true;
    ToAnsi(typed, &lossless);
    if (!lossless) {
      // The archiver would get "?" for such characters: an archive locked with a password other
      // than the one typed.
      CurrentUi().MsgBox(std::wstring(L"パスワードに使用できない文字が含まれています。") + L"\r\n" +
                             L"圧縮を中止しました。",
                         L"てぶろ～く", MB_OK | MB_ICONERROR);
      return;
    }
    command = command.substr(0, 2) + L" -P " + QuotedPassword(typed) + L" " +
              command.substr(std::min<size_t>(3, command.size()));
  }

  command = AsDllSees(ArchiverDll::Zip, command);
  int32_t result = 0;
  const auto call = [&] { return CallCommand(ArchiverDll::Zip, command); };
  const CallOutcome outcome = CallReplacing(replace, archivePath, sources, call, result);
  if (outcome == CallOutcome::Failed)
    ReportFailure(L"圧縮に失敗しました。Error Code:0x", result, L"Failed");
}
