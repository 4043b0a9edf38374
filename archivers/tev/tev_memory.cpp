/*
 * Sets a memory budget of half the machine's RAM, up to a ceiling chosen by pointer size.
 */
#include "archivers/tev/tev_memory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace arc::tev {

uint64_t PhysicalMemory() {
#ifdef _WIN32
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless the size is set first.
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : 0;
#endif
}

uint64_t MemoryBudget() {
  uint64_t budget = sizeof(void*) == 4 ? (640ull << 20) : (1ull << 30);
  const uint64_t physical = PhysicalMemory();
  // 0 means the RAM size is unknown and leaves the ceiling; 1 GiB gives 512 MiB.
  if (physical != 0 && physical / 2 < budget) budget = physical / 2;
  return budget;
}

}  // namespace arc::tev
