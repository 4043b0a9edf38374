/*
 * Four threads repeatedly take buffers, fill them and read them back, counting every mismatch in
 * one atomic that must end at zero.
 */
#include "archivers/common/scratch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Buffers kept for reuse are never handed to two holders at once, whatever the threads.
TEST(Scratch, ALiveBufferIsNobodyElses) {
  std::vector<std::thread> pool;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        arc::Scratch a(256 * 1024), b(256 * 1024), c(1000 + t);
        if (a.get() == b.get() || a.size() != 256 * 1024 || c.size() != 1000u + t) ++bad;
        // Fills are 0 to 3 here and 8 to 11 for b, so another holder's write can't pass for this
        // thread's own.
        std::memset(a.get(), t, a.size());
        std::memset(b.get(), t + 8, b.size());
        std::this_thread::yield();
        if (a.get()[a.size() - 1] != t || b.get()[0] != t + 8) ++bad;
        c.Reset(0);
        if (c || c.get() != nullptr) ++bad;
      }
    });
  }
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
