// The Win32 window that shows the model `Main`: the main window with its controls, fonts and
// menu bar, placed in twips converted with the screen's DPI. It follows every change of the model
// and feeds the user's clicks, typing, keys, drops and closing back into it.
#pragma once

#include <windows.h>

// Creates the window (hidden) with all controls and attaches it to Main. Returns null on failure.
HWND CreateMainWindow(HINSTANCE instance);

// Runs the message loop (with the menu's accelerators Ctrl+X, Ctrl+E, Ctrl+D and the keyboard
// navigation between the controls) until the window is gone; returns the exit code.
int RunMessageLoop(HWND window);
