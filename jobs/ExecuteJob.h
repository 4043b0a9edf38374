// The start action: one source path and the window's settings become exactly one archiver job, or
// one message. The drop action runs a single dropped item through the same ExecuteJob.
#pragma once

#include <string>

// Checks the source and the destination (creating a missing destination folder, one level),
// recognises a source that already is an archive and offers to extract it instead, and hands the
// path to the driver of the chosen type (compress mode) or of the archive's kind (decompress
// mode). sourcePath loses one trailing "\" and holds the text as the ANSI conversion gave it back.
void ExecuteJob(std::wstring& sourcePath);

// The start button: the program folder becomes current again, then ExecuteJob with a copy of the
// source box that belongs to the selected option button.
void cmdStart_Click();
