/*
 * Enables or disables the source and destination fields to match the options and check boxes, and
 * filters what is typed into the four text boxes. The two option handlers are mirror images, so
 * just one source row is usable after either click.
 */
#include "app/FieldHandlers.h"

#include <cwchar>

#include "form/Main.h"
#include "form/Ui.h"

void optSelectFile_Click() {
  Main.txtBefFilePath.SetEnabled(true);
  Main.cmdBefFilePath.SetEnabled(true);
  Main.txtBefFolderPath.SetEnabled(false);
  Main.cmdBefFolderPath.SetEnabled(false);
}

void optSelectFolder_Click() {
  Main.txtBefFilePath.SetEnabled(false);
  Main.cmdBefFilePath.SetEnabled(false);
  Main.txtBefFolderPath.SetEnabled(true);
  Main.cmdBefFolderPath.SetEnabled(true);
}

void chkAftFolderPath_Click() {
  // Only the value 1 counts as ticked; the box and its browse button are then both disabled.
  bool ticked = Main.chkAftFolderPath.Value() == 1;
  Main.txtAftFolderPath.SetEnabled(!ticked);
  Main.cmdAftFolderPath.SetEnabled(!ticked);
}

void chkAftFilePath_Click() { Main.txtAftFilePath.SetEnabled(Main.chkAftFilePath.Value() != 1); }

namespace {
void Reject(wchar_t& key, const wchar_t* rejected) {
  // The test for 0 is needed because wcschr also finds the terminating null, so an already
  // cancelled key would otherwise beep.
  if (key != 0 && std::wcschr(rejected, key)) {
    CurrentUi().Beep();
    key = 0;
  }
}
// Characters that cannot stand in a path, and, for a bare archive name, the separators too.
const wchar_t kPathRejects[] = L",*?\"<>|";
const wchar_t kNameRejects[] = L"\\/:,*?\"<>|";
}  // namespace

void txtBefFilePath_KeyPress(wchar_t& key) { Reject(key, kPathRejects); }
void txtBefFolderPath_KeyPress(wchar_t& key) { Reject(key, kPathRejects); }
void txtAftFolderPath_KeyPress(wchar_t& key) { Reject(key, kPathRejects); }
void txtAftFilePath_KeyPress(wchar_t& key) { Reject(key, kNameRejects); }
