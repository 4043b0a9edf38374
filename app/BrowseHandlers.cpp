/*
 * Runs the three browse buttons against the shared Main controls and AppState. Each handler picks
 * the remembered start folder, asks the current Ui for a choice, and writes the answer to a text
 * box and back into AppState for the next time. AppState.PickedFolder holds the last folder
 * picker's answer, which is empty when nothing was chosen.
 */
#include "app/BrowseHandlers.h"

#include "form/AppFolder.h"
#include "form/AppState.h"
#include "form/Main.h"
#include "form/Ui.h"

namespace {

const wchar_t kFolderTitle[] = L"フォルダの参照";
const long kHideReadOnly = 4;  // OFN_HIDEREADONLY, and no other flag

// clang-format off
const wchar_t kEmodeFilter[] = L"すべてのファイル (*.*)|*.*|"
                               L"テキスト ファイル (*.txt)|*.txt|"
                               L"ビットマップファイル (*.bmp)|*.bmp";
// A remembered filter number counts the description and pattern pairs in this order, so reordering
// them changes what a kept number selects.
const wchar_t kDmodeFilter[] = L"すべてのファイル (*.*)|*.*|"
                               L"TEVファイル (*.tev)|*.tev|"
                               L"ZIPファイル (*.zip)|*.zip|"
                               L"LZHファイル (*.lzh)|*.lzh";
// clang-format on

}  // namespace

void cmdBefFilePath_Click() {
  Main.EmodeCommonDialog.CancelError = true;
  Main.DmodeCommonDialog.CancelError = true;
  Main.EmodeCommonDialog.Flags = kHideReadOnly;
  Main.DmodeCommonDialog.Flags = kHideReadOnly;

  const bool emode = Main.mnuEmode.Checked();
  // These are references, so the writes after the dialog land in the state of the mode that was
  // current when it opened.
  CommonDialog& dialog = emode ? Main.EmodeCommonDialog : Main.DmodeCommonDialog;
  int16_t& filter = emode ? AppState.EmodeFileFilter : AppState.DmodeFileFilter;
  std::wstring& folder = emode ? AppState.EmodeCommondialogPath : AppState.DmodeCommondialogPath;
  dialog.FilterIndex = filter;
  dialog.InitDir = folder;
  dialog.Filter = emode ? kEmodeFilter : kDmodeFilter;

  OpenFileAnswer answer = CurrentUi().ShowOpen(dialog, Main.hWnd());
  // The dialogs raise an error on cancel: the handler ends before anything is changed.
  if (answer.cancelled) return;

  Main.txtBefFilePath.SetText(dialog.FileName);
  filter = dialog.FilterIndex;
  folder = answer.currentFolder;
  EnterAppFolder();
}

void cmdBefFolderPath_Click() {
  AppState.PickedFolder =
      CurrentUi().BrowseFolder(Main.hWnd(), AppState.EmodeFolderDialogboxPath, kFolderTitle);
  // An empty answer leaves the box alone, so the next line then keeps whatever text the box
  // already had, typed text included.
  if (!AppState.PickedFolder.empty()) Main.txtBefFolderPath.SetText(AppState.PickedFolder);
  AppState.EmodeFolderDialogboxPath = Main.txtBefFolderPath.Text();
}

void cmdAftFolderPath_Click() {
  std::wstring& start = AppState.Mode == 0 ? AppState.EmodeAfterFolderDialogboxPath
                                           : AppState.DmodeAfterFolderDialogboxPath;
  AppState.PickedFolder = CurrentUi().BrowseFolder(Main.hWnd(), start, kFolderTitle);
  if (AppState.PickedFolder.empty()) return;
  Main.txtAftFolderPath.SetText(AppState.PickedFolder);
  start = AppState.PickedFolder;
}
