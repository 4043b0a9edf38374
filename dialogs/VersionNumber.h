// The program's version: the one place it is written. The version dialog shows it, every exe's and
// DLL's VERSIONINFO resource and the tool's manifest carry it, and the release package is named
// after it. Plain #defines only: the resource compiler and CMake read this file too.
#pragma once

#define TEBROKU_VERSION_MAJOR 1
#define TEBROKU_VERSION_MINOR 1
#define TEBROKU_VERSION_TEXT "1.1"
