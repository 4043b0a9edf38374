// Placeholder bodies: the decompress-mode settings file is built here.
#include "settings/SRWdmodeInit.h"

void DmodeDefaults() {}
void DmodeLoad() {}
void DmodeSave() {}
