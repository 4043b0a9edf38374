// The start action: one source path and the window's settings become exactly one archiver job, or
// one message. The drop action runs a single dropped item through the same ExecuteJob.
#pragma once

#include <string>

#include "drivers/ArchiverDlls.h"
#include "jobs/ArcTypes.h"

// Checks the source and the destination (creating a missing destination folder, one level),
// recognises a source that already is an archive and offers to extract it instead, and hands the
// path to the driver of the chosen type (compress mode) or of the archive's kind (decompress
// mode). sourcePath loses one trailing "\" and holds the text as the DLL sees it: itself for a DLL
// with wide entries, else as the ANSI conversion gave it back.
void ExecuteJob(std::wstring& sourcePath);

// The start button: the program folder becomes current again, then ExecuteJob with a copy of the
// source box that belongs to the selected option button.
void cmdStart_Click();

// Pieces the drop action shares. Paths are given as the DLLs see them (drivers/DllText.h).
// The DLL that extracts (and checks) archives of the kind.
ArchiverDll KindDll(ArchiveKind kind);
// SearchPathW as the start action calls it (no search path, no extension, a 255-character
// buffer). A name found only along the system's search path (a bare name in a system folder) does
// not count: the attribute query and the drivers look for it where it was typed, where it is not.
bool FoundAsStartFinds(const std::wstring& path);
// The kind's archive check: TevCheckArchive, or SevenZipCheckArchive or UnlhaCheckArchive with
// mode 1 (their wide twins for a DLL that has them).
bool RecognisedAs(ArchiveKind kind, const std::wstring& path);
