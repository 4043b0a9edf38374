/*
 * Keeps two function pointers, null until set, and forwards each mode request to the matching one
 * if present.
 */
#include "form/ModeSeam.h"

namespace {
ModeSwitchProc g_enterEmode = nullptr;
ModeSwitchProc g_enterDmode = nullptr;
}  // namespace

void SetModeSwitchProcs(ModeSwitchProc enterEmode, ModeSwitchProc enterDmode) {
  g_enterEmode = enterEmode;
  g_enterDmode = enterDmode;
}

void CallEnterEmode() {
  if (g_enterEmode) g_enterEmode();
}

void CallEnterDmode() {
  if (g_enterDmode) g_enterDmode();
}
