// The command language of UNLHA32.DLL (see README.md beside this file): `a`, `u`, `e`, `x`, `t`, their
// switches, list files. RunCommand is declared with the engine's other entries in lzh.h.
#pragma once

#include "archivers/lzh/lzh.h"
