// How a text of the program reaches one archiver DLL: in UTF-16 through the DLL's wide twins when
// start-up found them (ArchiverDlls::Wide), else through the system's ANSI code page as before.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/ArchiverDlls.h"

// The DLL is loaded and has its wide twins.
bool TakesWide(ArchiverDll dll);
// The text as the DLL will see it: itself for a wide DLL, else its ANSI round trip.
std::wstring AsDllSees(ArchiverDll dll, const std::wstring& text);
// The DLL gets the text whole: it is wide, or the text fits the ANSI code page.
bool DllTakes(ArchiverDll dll, const std::wstring& text);

// The output buffer a command entry is handed: none (null, size 0), an empty one of size 0, or
// one of 32767 characters (bytes for an ANSI entry) that the DLL may fill and nobody reads.
enum class DllOutput { None, Empty, Buffer };

// The DLL's command entry with this command, through its wide twin when it has one (Tevmain's
// window and result as always).
int32_t CallCommand(ArchiverDll dll, const std::wstring& command, DllOutput output = DllOutput::None);
// The DLL's check entry (mode ignored for TEV).
int32_t CallCheck(ArchiverDll dll, const std::wstring& path, int32_t mode);
