// How much memory the engine may use on this machine.
#pragma once

#include <cstdint>

namespace arc::tev {

// Physical memory of the machine in bytes (0 when unknown).
uint64_t PhysicalMemory();

// What a TEV job may take at most: 1 GiB, less on a machine with under 2 GiB of memory (half of
// it) and in a 32-bit process (whose address space is 2 GiB at most, and fragmented).
uint64_t MemoryBudget();

}  // namespace arc::tev
