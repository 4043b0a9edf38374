// Start-up, and where the program-wide objects live:
//   AppState (form/AppState.h)  the shared state record
//   Main     (form/Main.h)      the main window's model; the real window attaches itself to it
//   CurrentUi() (form/Ui.h)     message boxes and dialogs; tests InstallUi(&scripted)
//   Dlls()   (drivers/ArchiverDlls.h)  the archiver DLL entries; tests InstallDlls(&recording)
//   CurrentDllSearch()          the start-up search; tests InstallDllSearch(&fake)
// A test begins with ResetProgram() and installs what it scripts. Shut-down is app/Shutdown.h.
#pragma once

#include <string>

// The window's load: the start-up sequence (search for the DLLs, flags and greyed menu items,
// ProbeDllVersions, AppPath, EmodeDefaults, EmodeLoad when the file exists). Runs before the
// window is first shown, after the events were wired.
void MainLoad();

// Calls the version entry of every DLL found, in the order ZIP32J, 7-ZIP32, UNLHA32, TEV.
void ProbeDllVersions();

// The folder of the program file as the platform reports it: no trailing "\" except at a drive
// root. Tests may set another (SetProgramFolder); "" goes back to the real one.
std::wstring ProgramFolder();
void SetProgramFolder(const std::wstring& folder);

// For tests: AppState zeroed, Main back at its design-time state with the events wired anew, the
// real Ui, binding and search installed again, the real program folder.
void ResetProgram();
