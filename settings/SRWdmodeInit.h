// The decompress-mode settings file "TevDmodeInit.ini" in the program folder.
// (Placeholder bodies in SRWdmodeInit.cpp until the decompress-mode settings are built.)
#pragma once

void DmodeDefaults();
void DmodeLoad();
void DmodeSave();
