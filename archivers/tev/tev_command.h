// The commands of TEV.DLL, portable: the DLL entry converts the ANSI command to UTF-8, runs this on
// its worker thread and maps the result to its own 0 / non-zero. RunCommand and its options are
// declared with the engine's other entries in tev.h.
#pragma once

#include "archivers/tev/tev.h"
