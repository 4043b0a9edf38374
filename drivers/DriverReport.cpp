#include "drivers/DriverReport.h"

#include <windows.h>

#include "drivers/DllText.h"
#include "drivers/CommonApi.h"
#include "form/Main.h"
#include "form/Ui.h"

std::wstring ErrorCodeHex(int32_t result) {
  static const wchar_t digits[] = L"0123456789ABCDEF";
  uint32_t v = static_cast<uint32_t>(result);
  std::wstring out;
  do {
    out.insert(out.begin(), digits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return out;
}

void ReportFailure(const std::wstring& lead, int32_t result, const std::wstring& title) {
  CurrentUi().MsgBox(lead + ErrorCodeHex(result), title, MB_OK | MB_ICONERROR);
}

int AskOverwrite(const std::wstring& archivePath) {
  const std::wstring text = archivePath + L"はすでに存在しています。" + L"\r\n" +
                            L"ファイルを上書きしますか?" + L"\r\n" +
                            L"(はいで上書き,いいえで追加圧縮,キャンセルで圧縮中止)";
  int answer = CurrentUi().MsgBox(text, L"上書き確認", MB_YESNOCANCEL | MB_ICONINFORMATION);
  return answer == IDYES || answer == IDNO ? answer : IDCANCEL;
}

std::wstring ArchiveFolderFromFields(ArchiverDll dll, const std::wstring& sourceFolder) {
  return OutputFolder(Main.chkAftFolderPath.Value() != 0, AsDllSees(dll, Main.txtAftFolderPath.Text()),
                      sourceFolder);
}

std::wstring ArchiveStemFromFields(ArchiverDll dll, const std::wstring& sourceFolder,
                                   const std::wstring& nameIfSame) {
  const std::wstring name = Main.chkAftFilePath.Value() != 0
                                ? nameIfSame
                                : CutExtension(AsDllSees(dll, Main.txtAftFilePath.Text()));
  return ArchiveFolderFromFields(dll, sourceFolder) + name;
}

std::wstring ExtractFolderFromFields(ArchiverDll dll, const std::wstring& archiveFolder) {
  return ExtractFolder(Main.chkAftFolderPath.Value() != 0, AsDllSees(dll, Main.txtAftFolderPath.Text()),
                       archiveFolder);
}
