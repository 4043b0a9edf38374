// The program: wires the window model's events, creates the main window, runs the window's load
// (start-up), shows the window in compress mode, hands the paths given on the command line (with
// those of the instances started for the same selection) to the drop action and runs until the
// window is closed.
#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "app/CommandLineDrop.h"
#include "app/MainWindow.h"
#include "app/Program.h"
#include "app/SelectionGather.h"
#include "app/Wiring.h"
#include "drivers/SetAsideRecord.h"
#include "form/Main.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  // Relative paths are taken against the folder the program was started in, before anything
  // can change it.
  std::vector<std::wstring> dropped = CommandLinePaths(GetCommandLineW());
  // One instance of several that Explorer started for one selection takes them all; the others
  // end here.
  if (!dropped.empty()) {
    dropped = GatherSelection(dropped);
    if (dropped.empty()) return 0;
  }
  InitCommonControlsEx(&icc);
  WireEvents(Main);
  HWND window = CreateMainWindow(instance);
  if (!window) return 1;
  MainLoad();  // before the window is first shown; it clears the four text boxes
  ShowWindow(window, show);
  UpdateWindow(window);
  // An old archive that a crash or a kill of an earlier run left hidden under its set-aside name.
  RestoreOrphanedCopiesAndTell();
  DropCommandLine(dropped);
  return RunMessageLoop(window);
}
