// The three browse buttons: the file dialog for the source file, the folder picker for the
// source folder and for the destination folder. Each mode remembers where its dialogs were last
// opened (AppState), and the settings files keep that across runs.
#pragma once

// 参照 beside txtBefFilePath: the Open File dialog of the current mode (by mnuEmode's check
// mark), opened on that mode's last folder with its last filter. A cancel changes nothing; a
// choice fills txtBefFilePath, keeps the filter and the current folder the dialog left, and
// makes the program folder current again.
void cmdBefFilePath_Click();

// 参照 beside txtBefFolderPath: the folder picker on EmodeFolderDialogboxPath; a choice fills the
// box, and either way the box's text becomes the picker's next start folder.
void cmdBefFolderPath_Click();

// 参照 beside txtAftFolderPath: the folder picker on the current mode's destination start folder;
// a choice fills the box and becomes that start folder; a cancel changes nothing.
void cmdAftFolderPath_Click();
