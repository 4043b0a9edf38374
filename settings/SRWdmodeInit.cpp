// The decompress-mode settings file. Same line form, splitting and code page as the compress-mode
// file (settings/SRWemodeInit.h), with its own seven keys.
#include "settings/SRWdmodeInit.h"

#include <string>
#include <utility>
#include <vector>

#include "form/AppState.h"
#include "form/Main.h"
#include "settings/SRWemodeInit.h"

namespace {

// A key that is not listed is ignored, and a key absent from the file leaves its control
// untouched, so the state before the load shows through. If a key occurs twice, the later line
// wins.
void ApplyLine(const std::wstring& key, const std::wstring& value) {
  if (key == L"[File path]") {
    Main.txtBefFilePath.SetText(value);
  } else if (key == L"[File filter]") {
    // The decompress-mode file dialog has four filters.
    if (value.size() == 1 && value[0] >= L'1' && value[0] <= L'4')
      AppState.DmodeFileFilter = static_cast<int16_t>(value[0] - L'0');
  } else if (key == L"[After folder path]") {
    Main.txtAftFolderPath.SetText(value);
  } else if (key == L"[After folder dialogbox path]") {
    AppState.DmodeAfterFolderDialogboxPath = value;
  } else if (key == L"[After check box]") {
    SetCheckFrom(Main.chkAftFolderPath, value);
  } else if (key == L"[Folder make check box]") {
    SetCheckFrom(Main.chkMakeFolder, value);
  } else if (key == L"[Commondialog file path]") {
    AppState.DmodeCommondialogPath = value;
  }
}

}  // namespace

std::wstring DmodeFilePath() { return AppState.AppPath + L"\\TevDmodeInit.ini"; }

void DmodeDefaults() {
  Main.txtBefFilePath.SetText(L"");
  AppState.DmodeCommondialogPath = AppState.AppPath;
  // Copied from the field, so the field has to be set first.
  Main.DmodeCommonDialog.InitDir = AppState.DmodeCommondialogPath;
  AppState.DmodeFileFilter = 1;
  Main.txtAftFolderPath.SetText(L"");
  AppState.DmodeAfterFolderDialogboxPath = L"";
  // Ticked, the start action does not ask for a destination, which fits the empty folder box
  // above.
  Main.chkAftFolderPath.SetValue(1);
  Main.chkMakeFolder.SetValue(0);
  AppState.Mode = 1;
  Main.optSelectFile.SetValue(true);
  Main.mnuDmode.SetChecked(true);
}

void DmodeLoad() {
  // Lines take effect as they are read. If the fifth is malformed, four have already changed the
  // window, so the defaults are put back as a whole rather than leaving a mixture.
  if (!ForEachSettingsLine(DmodeFilePath(), ApplyLine)) {
    DmodeDefaults();
    return;
  }
  // No key in the file stores the mode, so a successful load sets it here.
  AppState.Mode = 1;
  Main.mnuDmode.SetChecked(true);
}

void DmodeSave() {
  // The dialog's starting folder follows the destination box at each save, so both lines are
  // written with the same text. Update the field before the list is built, as the list copies it.
  AppState.DmodeAfterFolderDialogboxPath = Main.txtAftFolderPath.Text();
  const std::vector<std::pair<std::wstring, std::wstring>> lines = {
      {L"[File path]", Main.txtBefFilePath.Text()},
      {L"[File filter]", std::to_wstring(AppState.DmodeFileFilter)},
      {L"[After folder path]", Main.txtAftFolderPath.Text()},
      {L"[After folder dialogbox path]", AppState.DmodeAfterFolderDialogboxPath},
      {L"[After check box]", CheckText(Main.chkAftFolderPath)},
      {L"[Folder make check box]", CheckText(Main.chkMakeFolder)},
      {L"[Commondialog file path]", AppState.DmodeCommondialogPath},
  };
  if (!WriteSettingsFile(DmodeFilePath(), lines)) DmodeDefaults();
}
