/*
 * Moves the window between its two modes, using the check marks of mnuEmode and mnuDmode as the
 * record of which one is current. Both switches set the same group of controls to opposite states,
 * so a control that one of them changes generally needs its counterpart in the other.
 */
#include "app/ModeSwitch.h"

#include "form/AppState.h"
#include "form/Fso.h"
#include "form/Main.h"
#include "settings/SRWdmodeInit.h"
#include "settings/SRWemodeInit.h"

void EnterEmode() {
  // The save must come first, because the defaults and the loaded file then replace what the
  // controls hold.
  DmodeSave();

  EmodeDefaults();
  if (FileExists(EmodeFilePath())) EmodeLoad();

  Main.mnuEmode.SetChecked(true);
  Main.mnuDmode.SetChecked(false);
  Main.mnuEType.SetEnabled(true);
  Main.lblMode.SetCaption(L"圧縮モ～ド");
  Main.Frame1.SetCaption(L"圧縮元");
  Main.Frame2.SetCaption(L"圧縮先");
  Main.optSelectFile.SetCaption(L"ファイルで圧縮する");
  Main.optSelectFolder.SetVisible(true);
  Main.txtBefFolderPath.SetVisible(true);
  Main.cmdBefFolderPath.SetVisible(true);
  Main.txtAftFilePath.SetVisible(true);
  Main.chkAftFilePath.SetVisible(true);
  Main.chkDouble.SetVisible(true);
  Main.chkMakeFolder.SetVisible(false);
  Main.cmdAftFolderPath.SetVisible(true);
  Main.cmdStart.SetCaption(L"圧縮開始");
  Main.chkAftFolderPath.SetCaption(L"圧縮元と同じ場所へ圧縮する");

  // cmdAftFolderPath_Click reads this to choose which destination start folder it uses and
  // updates.
  AppState.Mode = 0;
  // The password box belongs to ZIP alone.
  Main.chkZipPassWord.SetVisible(Main.mnuZip.Checked());
}

void EnterDmode() {
  EmodeSave();

  DmodeDefaults();
  if (FileExists(DmodeFilePath())) DmodeLoad();

  Main.mnuEmode.SetChecked(false);
  Main.mnuDmode.SetChecked(true);
  // The archive type is read from the archive itself in this mode.
  Main.mnuEType.SetEnabled(false);
  Main.lblMode.SetCaption(L"解凍モ～ド");
  Main.Frame1.SetCaption(L"解凍元");
  Main.Frame2.SetCaption(L"解凍先");
  Main.optSelectFile.SetCaption(L"解凍ファイルを指定する");
  // Only files are extracted: the file row is the source, enabled by the option's click.
  Main.optSelectFile.SetValue(true);
  Main.optSelectFolder.SetValue(false);
  Main.optSelectFolder.SetVisible(false);
  Main.txtBefFolderPath.SetVisible(false);
  Main.cmdBefFolderPath.SetVisible(false);
  Main.cmdBefFolderPath.SetEnabled(false);
  Main.cmdBefFilePath.SetEnabled(true);
  Main.txtAftFilePath.SetVisible(false);
  Main.chkAftFilePath.SetVisible(false);
  Main.chkDouble.SetVisible(false);
  Main.chkMakeFolder.SetVisible(true);
  Main.chkZipPassWord.SetVisible(false);
  Main.cmdStart.SetCaption(L"解凍開始");
  Main.chkAftFolderPath.SetCaption(L"解凍元と同じ場所へ解凍する");

  AppState.Mode = 1;
}

void mnuEmode_Click() {
  // Without this test a click in the current mode would save the other mode's settings and reset
  // this mode's controls.
  if (!Main.mnuEmode.Checked()) EnterEmode();
}

void mnuDmode_Click() {
  if (!Main.mnuDmode.Checked()) EnterDmode();
}
