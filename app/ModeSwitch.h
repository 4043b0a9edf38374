// Switching the window between compress mode (Mode 0) and decompress mode (Mode 1). Each switch
// writes the settings file of the mode being left, puts the defaults of the mode entered into the
// controls and, when its file exists, loads it over them, then relabels the window and shows or
// hides the controls that only one mode uses. Callers call a switch only from the other mode.
#pragma once

void EnterEmode();
void EnterDmode();

// The mode menu: a click on the item of the other mode switches; a click on the checked item,
// the current mode's, does nothing.
void mnuEmode_Click();
void mnuDmode_Click();
