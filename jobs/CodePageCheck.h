// A source whose name the system's ANSI code page cannot hold would reach an archiver DLL without
// wide entries with "?" in its place (a wildcard to it) and every check and lookup would see
// another name. Such a source is refused with one message of its own, before any other check or
// question, unless the DLLs the job hands it to take UTF-16 (drivers/DllText.h).
#pragma once

#include <optional>
#include <string>

#include "drivers/ArchiverDlls.h"

// The refusal's text for this name.
std::wstring UnrepresentableNameText(const std::wstring& name);

// The DLL that writes archives of the chosen type (AppState.ArcType: 3 TEV, 1 ZIP, 2 LZH);
// nothing for no type.
std::optional<ArchiverDll> TypeDll(int arcType);

// Whether a job of the current mode can hand the path to a DLL whole: in compress mode the chosen
// type's DLL takes it (with no type chosen: the path fits the code page); in decompress mode at
// least one of the extracting DLLs that are there does. Otherwise shows the refusal (title
// "てぶろ～く", error icon) and returns false.
bool FitsCodePage(const std::wstring& path);
// The same for a job that compresses with this DLL whatever the mode (a drop of several items).
bool FitsCodePageFor(std::optional<ArchiverDll> dll, const std::wstring& path);
// Shows the refusal.
void RefuseName(const std::wstring& path);
