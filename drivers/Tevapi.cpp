#include "drivers/Tevapi.h"

#include "app/AppState.h"
#include "app/Main.h"
#include "drivers/Ansi.h"
#include "drivers/ArchiverDlls.h"
#include "drivers/CommonApi.h"
#include "drivers/DriverReport.h"

namespace {

const wchar_t kCompressFailed[] = L"圧縮に失敗しました。Error Code:0x";
const wchar_t kExtractFailed[] = L"解凍に失敗しました。Error Code:0x";

// The archive's stem (folder and name, no ".tev") from the window's fields. nameIfSame is the
// output name used when the archive is named after the source.
std::wstring Stem(const std::wstring& sourceFolder, const std::wstring& nameIfSame) {
  const std::wstring name = Main.chkAftFilePath.Value() != 0
                                ? nameIfSame
                                : CutExtension(AsAnsiSees(Main.txtAftFilePath.Text()));
  const std::wstring folder = OutputFolder(Main.chkAftFolderPath.Value() != 0,
                                           AsAnsiSees(Main.txtAftFolderPath.Text()), sourceFolder);
  return folder + name;
}

// One call of Tevmain: 0 is a failure, anything else a success.
void Run(const std::wstring& command, const wchar_t* failureLead) {
  const int32_t result = Dlls().Tevmain(ToAnsi(command), Main.hWnd());
  if (result == 0) ReportFailure(failureLead, result, L"Failed");
}

}  // namespace

void TevCompressFile(std::wstring& sourcePath) {
  sourcePath = AsAnsiSees(sourcePath);
  std::wstring baseName, fileName;
  const std::wstring sourceFolder = SplitFilePath(sourcePath, baseName, fileName);
  std::wstring stem = Stem(sourceFolder, CutExtension(fileName));
  // Double compression: the new archive must not take the source archive's name.
  if (AppState.DoubleFlag == 1) stem += L"tev";
  AppState.DoubleFlag = 0;
  Run(L"a \"" + stem + L".tev\" \"" + sourceFolder + L"\" \"" + fileName + L"\"", kCompressFailed);
}

void TevCompressFolder(std::wstring& sourcePath) {
  sourcePath = AsAnsiSees(sourcePath);
  std::wstring baseName, fileName;
  const std::wstring sourceFolder = SplitFilePath(sourcePath, baseName, fileName);
  const std::wstring stem = Stem(sourceFolder, baseName);
  Run(L"a \"" + stem + L".tev\" \"" + sourcePath + PathSep(sourcePath) + L"\" *.*",
      kCompressFailed);
}

void TevCompressList(std::wstring& firstPath, std::wstring& listPath) {
  firstPath = AsAnsiSees(firstPath);
  listPath = AsAnsiSees(listPath);
  std::wstring baseName, fileName;
  const std::wstring sourceFolder = SplitFilePath(firstPath, baseName, fileName);
  const std::wstring stem = Stem(sourceFolder, CutExtension(fileName));
  Run(L"a \"" + stem + L".tev\" \"" + sourceFolder + L"\" @" + listPath, kCompressFailed);
}

void TevExtract(std::wstring& archivePath) {
  archivePath = AsAnsiSees(archivePath);
  std::wstring baseName, fileName;
  const std::wstring archiveFolder = SplitFilePath(archivePath, baseName, fileName);
  std::wstring target = ExtractFolder(Main.chkAftFolderPath.Value() != 0,
                                      AsAnsiSees(Main.txtAftFolderPath.Text()), archiveFolder);
  if (Main.chkMakeFolder.Value() != 0) target += baseName + PathSep(archiveFolder + baseName);
  Run(L"x \"" + archivePath + L"\" \"" + target + L"\" *.*", kExtractFailed);
}
