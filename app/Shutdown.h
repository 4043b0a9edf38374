// The two ways the program ends, both saving the settings of the active mode.
#pragma once

// The window is closing (close box, system menu, Alt+F4): saves the active mode's settings.
void FormUnload();

// 終了: saves the active mode's settings, then ends the program at once.
void mnuEnd_Click();
