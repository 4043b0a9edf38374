// The program: wires the window model's events, creates the main window, runs the window's load
// (start-up), shows the window in compress mode and runs until it is closed. It takes no arguments.
#include <windows.h>

#include <commctrl.h>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "app/Wiring.h"
#include "form/Main.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  WireEvents(Main);
  HWND window = CreateMainWindow(instance);
  if (!window) return 1;
  MainLoad();  // before the window is first shown; it clears the four text boxes
  ShowWindow(window, show);
  UpdateWindow(window);
  return RunMessageLoop(window);
}
