/*
 * Mode 0 saves through EmodeSave and any other value through DmodeSave; FormUnload skips saving
 * once Main reports it has ended.
 */
#include "app/Shutdown.h"

#include "form/AppState.h"
#include "form/Main.h"
#include "settings/SRWdmodeInit.h"
#include "settings/SRWemodeInit.h"

namespace {
void SaveActiveMode() {
  if (AppState.Mode == 0)
    EmodeSave();
  else
    DmodeSave();
}
}  // namespace

void FormUnload() {
  if (Main.Ended()) return;  // 終了 has saved already
  SaveActiveMode();
}

void mnuEnd_Click() {
  SaveActiveMode();
  Main.End();
}
