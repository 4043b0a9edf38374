// The jobs switch the window's mode after a question (the start action, the drop action), but the
// switch itself (app/ModeSwitch) stands above them and reads the settings files. They reach it
// here; the program plugs the switch in when it wires the window (app/Wiring.cpp). Unplugged, a
// request does nothing.
#pragma once

using ModeSwitchProc = void (*)();
void SetModeSwitchProcs(ModeSwitchProc enterEmode, ModeSwitchProc enterDmode);

// EnterEmode and EnterDmode, for the rooms below the program.
void CallEnterEmode();
void CallEnterDmode();
