#include "form/AppFolder.h"

#include <windows.h>

#include "form/AppState.h"
#include "form/Ui.h"

void EnterAppFolder() {
  // Setting the current folder to a full path makes its drive the current drive as well.
  if (!AppState.AppPath.empty() && SetCurrentDirectoryW(AppState.AppPath.c_str())) return;
  CurrentUi().MsgBox(L"本ソフト実行中に実行ファイルをを移動しないで下さい！！\r\n"
                     L"今すぐ元の場所へ戻してください！！",
                     L"てぶろ～く", MB_OK | MB_ICONERROR);
}
