// How much memory the engine may use on this machine.
#pragma once

#include <cstdint>

namespace arc {

// Physical memory of the machine and the user address space of this process, in bytes (0 when
// unknown). A 32-bit process has 2 GiB of address space, 4 GiB on 64-bit Windows when its exe is
// marked large-address-aware (as tebroku.exe is).
struct MachineMemory {
  uint64_t physical = 0;
  uint64_t address_space = 0;
};
MachineMemory ThisMachine();

// What a job may take at most on such a machine: a quarter of the physical memory (at least what
// half of it up to 1 GiB gives, so that small machines keep what they had), and in a 32-bit address
// space what is left of it after the program, its DLLs, the thread stacks and the holes between
// them (1408 MiB: 640 MiB in a plain 32-bit process, 2688 MiB in a large-address-aware one).
uint64_t MemoryBudgetFor(const MachineMemory& machine);
uint64_t MemoryBudget();

}  // namespace arc
