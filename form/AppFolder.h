// The program folder (AppState.AppPath) as the process's current folder: the start button makes it
// current before every job, the file browse button after its dialog.
#pragma once

// Makes the program folder the current folder; on failure tells the user and returns normally.
void EnterAppFolder();
