// Attaches the handlers of every module to the events of the main window's model. The one place
// where a module's handlers meet the controls: a module that adds handlers adds its lines to
// WireEvents (app/Wiring.cpp). Main.Reset() calls it, so tests get the same wiring as the program.
#pragma once

class MainForm;

void WireEvents(MainForm& form);
