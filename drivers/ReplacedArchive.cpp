#include "drivers/ReplacedArchive.h"

#include <windows.h>

#include "form/Ui.h"

namespace {

// The message of an archive that cannot be taken out of the way.
void TellCannotRemove(const std::wstring& archivePath) {
  CurrentUi().MsgBox(archivePath + L"を削除できませんでした。" + L"\r\n" +
                         L"ファイルが読み取り専用か、他のプログラムが使用中です。圧縮を中止しました。",
                     L"Failed", MB_OK | MB_ICONERROR);
}

// Moves the archive to the first free set-aside name; "" when it cannot be moved. A read-only
// archive stays where it is: its moved copy could not be removed after the new one is written.
std::wstring MoveAside(const std::wstring& archivePath, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) return L"";
  for (int n = 1; n < 100; ++n) {
    const std::wstring aside = SetAsideName(archivePath, n);
    if (MoveFileW(archivePath.c_str(), aside.c_str())) {
      SetFileAttributesW(aside.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
      return aside;
    }
    // Another copy (an earlier crash's) has this name: never touch it, take the next one.
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return L"";
  }
  return L"";
}

}  // namespace

std::wstring SetAsideName(const std::wstring& archivePath, int n) {
  return archivePath + L".~" + std::to_wstring(n);
}

bool CallReplacing(bool replace, const std::wstring& archivePath,
                   const std::function<int32_t()>& call, int32_t& result) {
  std::wstring aside;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  if (replace) {
    attributes = GetFileAttributesW(archivePath.c_str());
    // Gone since the question: there is nothing to keep.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      aside = MoveAside(archivePath, attributes);
      if (aside.empty()) {
        TellCannotRemove(archivePath);
        return false;
      }
    }
  }
  result = call();
  if (aside.empty()) return true;
  if (result == 0) {
    SetFileAttributesW(aside.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(aside.c_str());
  } else if (MoveFileExW(aside.c_str(), archivePath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // Whatever the archiver left at the name (a part-written archive) gave way to the old one.
    SetFileAttributesW(archivePath.c_str(), attributes);
  }
  return true;
}
