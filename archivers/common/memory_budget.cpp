#include "archivers/common/memory_budget.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace arc {

MachineMemory ThisMachine() {
  MachineMemory m;
#ifdef _WIN32
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) {
    m.physical = status.ullTotalPhys;
    m.address_space = status.ullTotalVirtual;
  }
#else
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page > 0) m.physical = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
  m.address_space = sizeof(void*) == 4 ? (3ull << 30) : (1ull << 47);
#endif
  return m;
}

uint64_t MemoryBudgetFor(const MachineMemory& machine) {
  constexpr uint64_t kGiB = 1ull << 30;
  // Unknown physical memory: assume a small machine of 4 GiB.
  const uint64_t physical = machine.physical != 0 ? machine.physical : 4 * kGiB;
  uint64_t budget = std::max(physical / 4, std::min(physical / 2, kGiB));
  // A 32-bit address space is full of the program, its DLLs and thread stacks, and fragmented:
  // the large allocations of the encoders fit in what remains after 1408 MiB.
  constexpr uint64_t kSmallSpace = 8 * kGiB, kAddressReserve = 1408ull << 20, kLeast = 256ull << 20;
  const uint64_t space = machine.address_space != 0 ? machine.address_space : 2 * kGiB;
  if (space <= kSmallSpace) {
    budget = std::min(budget, space > kAddressReserve + kLeast ? space - kAddressReserve : kLeast);
  } else {
    budget = std::min(budget, space / 2);
  }
  return budget;
}

uint64_t MemoryBudget() { return MemoryBudgetFor(ThisMachine()); }

}  // namespace arc
