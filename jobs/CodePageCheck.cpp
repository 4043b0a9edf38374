/*
 * Tests, before a path goes to an archiver DLL, whether its conversion to the ANSI code page loses
 * characters, and shows the refusal when it does and no DLL concerned takes UTF-16. FitsCodePage
 * picks the DLLs from AppState and leaves the test to FitsCodePageFor, so its answer holds only
 * for the mode, type and DLL flags of that moment.
 */
#include "jobs/CodePageCheck.h"

#include <windows.h>

#include "drivers/DllText.h"
#include "form/Ansi.h"
#include "form/AppState.h"
#include "form/Ui.h"
#include "jobs/ArcTypes.h"

std::wstring UnrepresentableNameText(const std::wstring& name) {
  return L"次の名前にはシステムのコードページで表せない文字が含まれているため、"
         L"圧縮・解凍DLLに渡せません。\r\n" +
         name;
}

std::optional<ArchiverDll> TypeDll(int arcType) {
  if (const ArcTypeRow* type = ArcTypeRowOf(arcType)) return type->writer;
  return std::nullopt;
}

void RefuseName(const std::wstring& path) {
  CurrentUi().MsgBox(UnrepresentableNameText(path), L"てぶろ～く", MB_OK | MB_ICONERROR);
}

bool FitsCodePageFor(std::optional<ArchiverDll> dll, const std::wstring& path) {
  bool lossless = true;
  ToAnsi(path, &lossless);
  if (lossless || (dll && TakesWide(*dll))) return true;
  RefuseName(path);
  return false;
}

bool FitsCodePage(const std::wstring& path) {
  if (AppState.Mode == 0) return FitsCodePageFor(TypeDll(AppState.ArcType), path);
  const bool extractors[] = {AppState.HasTevDll && TakesWide(ArchiverDll::Tev),
                             AppState.Has7ZipDll && TakesWide(ArchiverDll::SevenZip),
                             AppState.HasLhaDll && TakesWide(ArchiverDll::Unlha)};
  // One wide extractor is enough: Decompress skips a DLL that cannot take the name.
  for (bool wide : extractors)
    if (wide) return true;
  return FitsCodePageFor(std::nullopt, path);
}
