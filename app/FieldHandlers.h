// The handlers that keep the source and destination fields' enabled states in step with the
// option buttons and check boxes, and the key filters of the four text boxes.
#pragma once

void optSelectFile_Click();
void optSelectFolder_Click();
void chkAftFolderPath_Click();
void chkAftFilePath_Click();

// Key filters: a rejected character beeps and is cancelled (key set to 0).
void txtBefFilePath_KeyPress(wchar_t& key);
void txtBefFolderPath_KeyPress(wchar_t& key);
void txtAftFolderPath_KeyPress(wchar_t& key);
void txtAftFilePath_KeyPress(wchar_t& key);
