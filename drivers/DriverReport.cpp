/*
 * Builds archive and extraction paths from the main window's fields and shows the failure and
 * overwrite boxes. Typed folders and names pass through AsDllSees before they are joined, so the
 * paths match the text the chosen DLL will receive. DriveRootSource supplies a folder and a name
 * when the source is a whole drive.
 */
#include "drivers/DriverReport.h"

#include <windows.h>
#include <shlobj.h>

#include "drivers/DllText.h"
#include "drivers/CommonApi.h"
#include "form/Main.h"
#include "form/Ui.h"

std::wstring ErrorCodeHex(int32_t result) {
  static const wchar_t digits[] = L"0123456789ABCDEF";
  // Unsigned, so that the shift brings in zeros and the loop ends for negative results too: -1
  // gives FFFFFFFF. The do loop runs once for 0 and gives 0.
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
  // Every answer other than yes or no counts as cancel.
  return answer == IDYES || answer == IDNO ? answer : IDCANCEL;
}

std::wstring ArchiveFolderFromFields(ArchiverDll dll, const std::wstring& sourceFolder) {
  return OutputFolder(Main.chkAftFolderPath.Value() != 0, AsDllSees(dll, Main.txtAftFolderPath.Text()),
                      sourceFolder);
}

std::wstring ArchiveStemFromFields(ArchiverDll dll, const std::wstring& sourceFolder,
                                   const std::wstring& nameIfSame) {
  // Only the typed name loses its extension, from the last dot on: a.b.zip becomes a.b. nameIfSame
  // is used as it stands.
  const std::wstring name = Main.chkAftFilePath.Value() != 0
                                ? nameIfSame
                                : CutExtension(AsDllSees(dll, Main.txtAftFilePath.Text()));
  return ArchiveFolderFromFields(dll, sourceFolder) + name;
}

std::wstring ExtractFolderFromFields(ArchiverDll dll, const std::wstring& archiveFolder) {
  return ExtractFolder(Main.chkAftFolderPath.Value() != 0, AsDllSees(dll, Main.txtAftFolderPath.Text()),
                       archiveFolder);
}

bool DriveRootSource(ArchiverDll dll, const std::wstring& sourcePath, std::wstring& folder,
                     std::wstring& name) {
  const bool root = (sourcePath.size() == 2 || (sourcePath.size() == 3 && sourcePath[2] == L'\\')) &&
                    sourcePath[1] == L':' && iswalpha(sourcePath[0]);
  if (!root) return false;
  const std::wstring drive = sourcePath.substr(0, 2) + L"\\";
  // The drive letter remains the name when the volume cannot be read, has no label, or has one the
  // DLL cannot take whole.
  name = std::wstring(1, static_cast<wchar_t>(towupper(sourcePath[0])));
  wchar_t label[MAX_PATH + 1] = {};
  if (GetVolumeInformationW(drive.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr,
                            0) &&
      label[0] != L'\0') {
    std::wstring named = label;
    for (wchar_t& c : named)
      if (c < L' ' || wcschr(L"\\/:*?\"<>|", c)) c = L'_';
    if (DllTakes(dll, named)) name = named;
  }
  wchar_t desktop[MAX_PATH] = {};
  folder = drive;
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT,
                                 desktop)) &&
      desktop[0] != L'\0') {
    // PathSep returns just the separator to add, empty if desktop already ends in one. If the DLL
    // cannot take this path whole, folder stays the drive root.
    const std::wstring place = std::wstring(desktop) + PathSep(desktop);
    if (DllTakes(dll, place)) folder = place;
  }
  return true;
}
