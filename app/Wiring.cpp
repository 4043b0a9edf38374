// Every module's handlers attached to the window model's events. A module that builds handlers
// adds its lines here.
#include "app/Wiring.h"

#include "app/BrowseHandlers.h"
#include "app/FieldHandlers.h"
#include "app/MenuHandlers.h"
#include "app/ModeSwitch.h"
#include "app/Shutdown.h"
#include "dialogs/FolderDialog.h"
#include "dialogs/Version.h"
#include "form/Main.h"
#include "form/ModeSeam.h"
#include "form/Ui.h"
#include "jobs/ExecuteDrop.h"
#include "jobs/ExecuteJob.h"

void WireEvents(MainForm& form) {
  // Source and destination fields, key filters.
  form.optSelectFile.Click = optSelectFile_Click;
  form.optSelectFolder.Click = optSelectFolder_Click;
  form.chkAftFolderPath.Click = chkAftFolderPath_Click;
  form.chkAftFilePath.Click = chkAftFilePath_Click;
  form.txtBefFilePath.KeyPress = txtBefFilePath_KeyPress;
  form.txtBefFolderPath.KeyPress = txtBefFolderPath_KeyPress;
  form.txtAftFolderPath.KeyPress = txtAftFolderPath_KeyPress;
  form.txtAftFilePath.KeyPress = txtAftFilePath_KeyPress;

  // Shut-down.
  form.mnuEnd.Click = mnuEnd_Click;

  // Mode menu.
  form.mnuEmode.Click = mnuEmode_Click;
  form.mnuDmode.Click = mnuDmode_Click;

  // Start button.
  form.cmdStart.Click = cmdStart_Click;

  // Archive-type and version menus, browse buttons, drops.
  form.mnuTev.Click = mnuTev_Click;
  form.mnuLzh.Click = mnuLzh_Click;
  form.mnuZip.Click = mnuZip_Click;
  form.mnuVersion.Click = mnuVersion_Click;
  form.cmdBefFilePath.Click = cmdBefFilePath_Click;
  form.cmdBefFolderPath.Click = cmdBefFolderPath_Click;
  form.cmdAftFolderPath.Click = cmdAftFolderPath_Click;
  form.DragDrop = ExecuteDrop;

  // The mode switch, for the jobs' questions that offer it.
  SetModeSwitchProcs(EnterEmode, EnterDmode);

  // The real Ui's folder picker and version dialog.
  SetDialogProcs(BrowseFolder, [] { ShowVersionDialog(Main.hWnd()); });
}
