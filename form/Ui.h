// Everything a person answers goes through Ui: message boxes, the masked input box, the beep, the
// Open File dialog, the folder picker and the version dialog. The program calls CurrentUi(); the
// real one (Win32Ui) shows the system's windows, and tests install a ScriptedUi (form/ScriptedUi.h)
// that records every box and gives the answers the test queued.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

struct CommonDialog;

// What an Open File dialog gave back.
struct OpenFileAnswer {
  bool cancelled = true;
  std::wstring fileName;      // the full path chosen
  int16_t filterIndex = 0;    // the filter the user left selected (1-based)
  std::wstring currentFolder; // the process's current folder after the dialog closed
};

class Ui {
 public:
  virtual ~Ui() = default;

  // A modal message box owned by the main window. flags are MB_ values (buttons | icon); the
  // result is IDOK, IDYES, IDNO or IDCANCEL.
  virtual int MsgBox(const std::wstring& text, const std::wstring& title, UINT flags) = 0;

  // A modal input box whose entry field masks what is typed (the password question). Returns the
  // text entered; Cancel gives "".
  virtual std::wstring InputBox(const std::wstring& prompt, const std::wstring& title,
                                const std::wstring& defaultText) = 0;

  // The system beep.
  virtual void Beep() = 0;

  // Shows the Open File dialog with the dialog's properties (Flags, Filter, FilterIndex, InitDir,
  // DialogTitle). On OK it sets dialog.FileName and dialog.FilterIndex; the real dialog leaves the
  // process's current folder where the user ended (OFN_NOCHANGEDIR is not set unless in Flags).
  // A cancel leaves the dialog's properties untouched. The caller decides what CancelError means.
  virtual OpenFileAnswer ShowOpen(CommonDialog& dialog, HWND owner) = 0;

  // The folder picker: owner, start folder ("" for none), title. Returns the chosen folder, or
  // "" on cancel or for an item without a file-system path.
  virtual std::wstring BrowseFolder(HWND owner, const std::wstring& startFolder,
                                    const std::wstring& title) = 0;

  // Shows the version dialog modally and returns when it was closed.
  virtual void ShowVersion() = 0;
};

// The Ui in use: the real one unless a test installed another.
Ui& CurrentUi();
// Installs ui (not owned) as the current one; nullptr puts the real one back.
void InstallUi(Ui* ui);

// The real folder picker and version dialog live with the dialogs; they plug into the real Ui
// here (app/Wiring.cpp does it). Until then the real Ui's BrowseFolder returns "" and ShowVersion
// does nothing.
using BrowseFolderProc = std::wstring (*)(HWND owner, const std::wstring& startFolder,
                                          const std::wstring& title);
using ShowVersionProc = void (*)();
void SetDialogProcs(BrowseFolderProc browseFolder, ShowVersionProc showVersion);
