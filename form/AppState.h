// The shared state of the program: one record, alive for the whole run, read and written
// directly by every module (there is one window and one thread). Every field starts zeroed.
#pragma once

#include <cstdint>
#include <string>

// The archive types of compress mode by the numbers AppState.ArcType, the type menu and the
// compress-mode settings file use (jobs/ArcTypes holds what each one means to a job).
enum ArcTypeNumber : int16_t { ArcTypeNone = 0, ArcTypeZip = 1, ArcTypeLzh = 2, ArcTypeTev = 3 };

struct AppStateRecord {
  int16_t Mode = 0;              // 0 compress mode, 1 decompress mode
  int16_t ArcType = 0;           // an ArcTypeNumber: 1 ZIP, 2 LZH, 3 TEV, 0 none chosen
  std::wstring ArcTypeText;      // ArcType as "1", "2" or "3", as the compress-mode file stores it
  std::wstring AppPath;          // the program's folder, no trailing "\" except at a drive root
  bool HasTevDll = false;        // TEV.DLL found (and loadable)
  bool HasZipDll = false;        // ZIP32J.DLL and ZIP32.DLL or IZIP32J.DLL found
  bool Has7ZipDll = false;       // 7-ZIP32.DLL found
  bool HasLhaDll = false;        // UNLHA32.DLL found
  bool Has7ZipTypeEntry = false; // the 7-ZIP32.DLL loaded has SevenZipGetArchiveType (names the kind in prompts)
  int16_t DoubleFlag = 0;        // 1: the compress-file driver must give the archive a new name
  std::wstring PickedFolder;     // last result of the folder picker, "" when nothing was chosen
  int16_t EmodeFileFilter = 0;   // 1-based filter index of the compress-mode file dialog
  std::wstring EmodeCommondialogPath;          // start folder of the compress-mode file dialog
  std::wstring EmodeFolderDialogboxPath;       // start folder of the source-folder picker
  std::wstring EmodeAfterFolderDialogboxPath;  // start folder of the destination picker, compress mode
  int16_t DmodeFileFilter = 0;   // 1-based filter index of the decompress-mode file dialog
  std::wstring DmodeCommondialogPath;          // start folder of the decompress-mode file dialog
  std::wstring DmodeAfterFolderDialogboxPath;  // start folder of the destination picker, decompress mode
};

// The one instance. Tests reset it with `AppState = {};` (ResetProgram in app/Program.h does that).
extern AppStateRecord AppState;
