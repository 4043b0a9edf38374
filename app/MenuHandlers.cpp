/*
 * Handles the archive type items, which share ChooseType, and the version item.
 */
#include "app/MenuHandlers.h"

#include <string>

#include "form/AppState.h"
#include "form/Main.h"
#include "form/Ui.h"

namespace {

void ChooseType(MenuItem& item, const wchar_t* typeText) {
  // Comparing addresses sets one mark and clears the other two in the same pass.
  Main.mnuTev.SetChecked(&item == &Main.mnuTev);
  Main.mnuLzh.SetChecked(&item == &Main.mnuLzh);
  Main.mnuZip.SetChecked(&item == &Main.mnuZip);
  Main.chkZipPassWord.SetVisible(&item == &Main.mnuZip);
  AppState.ArcTypeText = typeText;
  // The text must be numeric, since stoi throws otherwise; L"3" gives ArcType 3.
  AppState.ArcType = static_cast<int16_t>(std::stoi(AppState.ArcTypeText));
}

}  // namespace

void mnuTev_Click() { ChooseType(Main.mnuTev, L"3"); }
void mnuLzh_Click() { ChooseType(Main.mnuLzh, L"2"); }
void mnuZip_Click() { ChooseType(Main.mnuZip, L"1"); }

void mnuVersion_Click() { CurrentUi().ShowVersion(); }
