/*
 * Converts a path to the ANSI code page purely for the lossless flag, and on a loss shows the
 * refusal naming that path.
 */
#include "jobs/CodePageCheck.h"

#include <windows.h>

#include "drivers/Ansi.h"
#include "form/Ui.h"

std::wstring UnrepresentableNameText(const std::wstring& name) {
  return L"次の名前にはシステムのコードページで表せない文字が含まれているため、"
         L"圧縮・解凍DLLに渡せません。\r\n" +
         name;
}

bool FitsCodePage(const std::wstring& path) {
  bool lossless = true;
  ToAnsi(path, &lossless);
  if (lossless) return true;
  CurrentUi().MsgBox(UnrepresentableNameText(path), L"てぶろ～く", MB_OK | MB_ICONERROR);
  return false;
}
