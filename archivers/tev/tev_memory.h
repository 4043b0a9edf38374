// How much memory the engine may use on this machine (shared with the other engines).
#pragma once

#include "archivers/common/memory_budget.h"

namespace arc::tev {

using arc::MachineMemory;
using arc::MemoryBudget;
using arc::MemoryBudgetFor;
using arc::ThisMachine;

}  // namespace arc::tev
