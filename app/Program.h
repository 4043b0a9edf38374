// Start-up and shut-down, and where the program-wide objects live:
//   AppState (app/AppState.h)   the shared state record
//   Main     (app/Main.h)       the main window's model; the real window attaches itself to it
//   CurrentUi() (app/Ui.h)      message boxes and dialogs; tests InstallUi(&scripted)
//   Dlls()   (drivers/ArchiverDlls.h)  the archiver DLL entries; tests InstallDlls(&recording)
//   CurrentDllSearch()          the start-up search; tests InstallDllSearch(&fake)
// A test begins with ResetProgram() and installs what it scripts.
#pragma once

#include <string>

// The window's load: the start-up sequence (search for the DLLs, flags and greyed menu items,
// ProbeDllVersions, AppPath, EmodeDefaults, EmodeLoad when the file exists). Runs before the
// window is first shown.
void MainLoad();

// Calls the version entry of every DLL found, in the order ZIP32J, 7-ZIP32, UNLHA32, TEV.
void ProbeDllVersions();

// Makes the program folder the current folder; on failure tells the user and returns normally.
void EnterAppFolder();

// The window is closing (close box, system menu, Alt+F4): saves the active mode's settings.
void FormUnload();

// 終了: saves the active mode's settings, then ends the program at once.
void mnuEnd_Click();

// The folder of the program file as the platform reports it: no trailing "\" except at a drive
// root. Tests may set another (SetProgramFolder); "" goes back to the real one.
std::wstring ProgramFolder();
void SetProgramFolder(const std::wstring& folder);

// Whether a file (not a folder) exists at the path: the settings files' existence test.
bool FileExists(const std::wstring& path);

// The settings files of the two modes: AppPath + "\TevEmodeInit.ini" / "\TevDmodeInit.ini".
std::wstring EmodeFilePath();
std::wstring DmodeFilePath();

// For tests: AppState zeroed, Main back at its design-time state with the events wired, the real
// Ui, binding and search installed again, the real program folder.
void ResetProgram();
