// The writer's thread count follows the machine: a share of its physical memory, within the
// address space of the process (2 GiB for a plain 32-bit caller, 4 GiB for a large-address-aware
// one under 64-bit Windows), and never more threads than cores.
#include <gtest/gtest.h>

#include "archivers/common/memory_budget.h"
#include "archivers/tev/tev_writer.h"

namespace {

constexpr uint64_t kMiB = 1ull << 20, kGiB = 1ull << 30, k64BitSpace = 128ull << 40;

TEST(TevBudget, ThreadsFromMemoryAddressSpaceAndCores) {
  struct Case {
    uint64_t physical, address_space;
    unsigned cores, threads;
    uint64_t block = 32 * kMiB;
  } cases[] = {
      {16 * kGiB, k64BitSpace, 16, 16},  // a quarter of 16 GiB holds more encoders than there are cores
      {64 * kGiB, k64BitSpace, 6, 6},
      {4 * kGiB, k64BitSpace, 8, 4},     // 1 GiB, as before
      {1 * kGiB, k64BitSpace, 4, 1},     // half of a small machine's memory: one encoder
      {32 * kGiB, 2 * kGiB, 16, 2},      // a 32-bit caller without the mark: 640 MiB, as before
      {32 * kGiB, 4 * kGiB, 16, 11},     // the tool, large-address-aware: 2688 MiB
      {8 * kGiB, 4 * kGiB, 16, 8},       // ... but no more than a quarter of the machine
      {2 * kGiB, 4 * kGiB, 8, 4},        // half of a 2 GiB machine, as before
      {0, 0, 4, 2},                      // nothing known: a small 32-bit machine
      // The 64 MiB blocks of many small files take 290 MiB a thread.
      {32 * kGiB, 2 * kGiB, 16, 1, 64 * kMiB},
      {32 * kGiB, 4 * kGiB, 16, 8, 64 * kMiB},
      {16 * kGiB, k64BitSpace, 16, 13, 64 * kMiB},
  };
  arc::tev::BlockCodec lzma;  // the default: LZMA with a 16 MiB dictionary
  for (const Case& c : cases) {
    const uint64_t budget = arc::MemoryBudgetFor({c.physical, c.address_space});
    EXPECT_EQ(arc::tev::WriterThreads(c.cores, lzma, static_cast<uint32_t>(c.block), budget), c.threads)
        << "physical " << c.physical / kMiB << " MiB, address space " << c.address_space / kMiB << " MiB, "
        << c.cores << " cores, " << c.block / kMiB << " MiB blocks: budget " << budget / kMiB << " MiB";
  }
}

}  // namespace
