// Attaches the handlers of every module to the events of the main window's model. The one place
// where a module's handlers meet the controls: a module that adds handlers adds its lines to
// WireEvents (app/Wiring.cpp). The program calls it at start-up and ResetProgram() for each test,
// so tests get the same wiring as the program.
#pragma once

class MainForm;

void WireEvents(MainForm& form);
